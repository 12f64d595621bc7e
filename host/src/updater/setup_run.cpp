/*
 * Turns an install mode into the installer's command-line switches; only the exact text "passive"
 * selects the visible variant.
 */
#include "updater/setup_run.h"

namespace tovira::updater {

std::vector<std::string> setup_switches(const std::string& install_mode) {
  if (install_mode == "passive") return {"/PASSIVE", "/RELAUNCH"};
  return {"/S", "/RELAUNCH"};
}

}  // namespace tovira::updater
