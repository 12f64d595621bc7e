// The sim's update installer: records what the real platform would run
// instead of running it, so tests can check that exactly the verified
// package reached the installer, in a private folder.
#pragma once

#include <mutex>
#include <string>

#include "app/json.h"
#include "platform/platform.h"

namespace tovira::platform::sim {

class SimUpdateInstaller : public UpdateInstaller {
 public:
  // Records {package, version, mode, sha256, folderMode, fileMode, restart}
  // with the package's digest and permissions read at install time.
  void install_update(const UpdateInstall& request) override;

  // Harness verbs: "update_installs" answers the records (and clears them);
  // "update_install_failure" {"text"} makes later installs fail with it
  // (empty text: succeed again).
  Json take_records();
  void set_failure(std::string text);

 private:
  std::mutex mutex_;
  Json records_ = Json::array();
  std::string failure_;
};

}  // namespace tovira::platform::sim
