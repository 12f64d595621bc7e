// Installing an update on linux: the verified package replaces the
// installed program tree (updater/program_tree.h), then the program starts
// itself again from the new tree with the arguments it was started with.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tovira::platform::linux_desktop {

// The command line to restart with; set once at start.
void remember_start_arguments(const std::vector<std::string>& argv);

class LinuxUpdateInstaller : public UpdateInstaller {
 public:
  // Does not return when the restart succeeds.
  void install_update(const UpdateInstall& request) override;
};

}  // namespace tovira::platform::linux_desktop
