// The Windows install step: the update package is tovira-setup.exe itself.
// It is started detached with the switches below; it waits until the
// running program has ended, replaces the program files and, with
// /RELAUNCH, starts the new program. The caller ends the program once the
// installer has started.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "updater/program_tree.h"

namespace tovira::updater {

// "passive": progress shown, no questions asked (/PASSIVE); any other mode
// installs without a window (/S). Both relaunch the program.
std::vector<std::string> setup_switches(const std::string& install_mode);

#ifdef _WIN32
// Starts `setup` with the switches of `install_mode`. Throws InstallError
// with the system's message (UTF-8) when it cannot be started.
void start_setup(const std::filesystem::path& setup, const std::string& install_mode);

// The platform's update installer on Windows: starts the verified setup,
// then ends the program through `end_program` (the loop's quit), so that the
// setup can replace it and start the new one. A setup that cannot be started
// fails with PlatformError and the program keeps running.
class SetupUpdateInstaller : public platform::UpdateInstaller {
 public:
  explicit SetupUpdateInstaller(std::function<void()> end_program) : end_program_(std::move(end_program)) {}
  void install_update(const platform::UpdateInstall& request) override;

 private:
  std::function<void()> end_program_;
};
#endif

}  // namespace tovira::updater
