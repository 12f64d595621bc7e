// Start at logon: an XDG autostart entry.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace tovira::platform::linux_desktop {

// Keeps <config home>/autostart/at.qelt.widget.desktop. Enabled means the
// file exists and does not say Hidden=true (the way desktops switch an entry
// off). Enabling (re)writes the entry with the current executable path, so it
// also refreshes a registration after the program moved. Errors of the file
// system throw PlatformError with the system's text.
class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::filesystem::path config_home, std::string executable, std::string name);
  bool is_enabled() override;
  void enable() override;
  void disable() override;
  const std::filesystem::path& entry_path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string executable_;
  std::string name_;
};

// `arg` quoted for an Exec= line of a desktop entry.
std::string desktop_exec_quote(const std::string& arg);

}  // namespace tovira::platform::linux_desktop
