/*
 * Manages the desktop entry that starts the program at logon. enable writes the whole entry to a
 * temporary file beside the target and renames it into place, is_enabled treats an existing file
 * without a Hidden=true line as on, and disable deletes the file. Every file-system failure
 * becomes a PlatformError.
 */
#include "platform/linux/autostart.h"

#include "platform/os_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tovira::platform::linux_desktop {

XdgAutostart::XdgAutostart(std::filesystem::path config_home, std::string executable, std::string name)
    : path_(config_home / "autostart" / "at.qelt.widget.desktop"),
      executable_(std::move(executable)),
      name_(std::move(name)) {}

// Example: "/opt/app 50%" becomes "\"/opt/app 50%%\"", since a lone % would start an Exec field
// code.
std::string desktop_exec_quote(const std::string& arg) {
  // Desktop entry Exec rules: quote with "..." and escape ", `, $ and \ inside
  // (and, the file being a key file, a backslash is written twice).
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool XdgAutostart::is_enabled() {
  std::error_code ec;
  // exists reports false on failure too, so ec tells a missing file apart from one that cannot be
  // checked.
  if (!std::filesystem::exists(path_, ec)) {
    if (ec) throw PlatformError(locale_to_utf8(ec.message()));
    return false;
  }
  std::ifstream in(path_);
  if (!in) throw PlatformError(utf8_repaired("cannot read " + path_.string()) + ": " + os_error_text(errno));
  std::string line;
  while (std::getline(in, line)) {
    // Only an exact whole line matches; "Hidden = true" or trailing spaces count as enabled.
    if (line == "Hidden=true") return false;
  }
  return true;
}

void XdgAutostart::enable() {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) throw PlatformError(locale_to_utf8(ec.message()));
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name_ << "\n"
        << "Exec=" << desktop_exec_quote(executable_) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
  const std::filesystem::path temp = path_.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << entry.str();
    // Checked while the stream is still open; the block then closes the file before the rename.
    if (!out) throw PlatformError(utf8_repaired("cannot write " + temp.string()) + ": " + os_error_text(errno));
  }
  std::filesystem::rename(temp, path_, ec);
  if (ec) throw PlatformError(locale_to_utf8(ec.message()));
}

void XdgAutostart::disable() {
  std::error_code ec;
  // Removing a missing entry is not an error, so disabling twice succeeds.
  std::filesystem::remove(path_, ec);
  if (ec) throw PlatformError(locale_to_utf8(ec.message()));
}

}  // namespace tovira::platform::linux_desktop
