#include "platform/windows/autostart.h"

#include <vector>

#include "platform/windows/registry.h"

namespace tovira::platform::windows {

namespace {

// The approval list's value: a 32-bit state (2 on, 3 off) and the FILETIME
// of the last change (zero for "never switched off").
std::vector<uint8_t> approved_on() { return {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace

RegistryAutostart::RegistryAutostart(std::wstring value_name, std::wstring executable)
    : name_(std::move(value_name)), executable_(std::move(executable)) {}

std::wstring RegistryAutostart::command_line(const std::wstring& executable) { return quoted(executable); }

bool RegistryAutostart::is_enabled() {
  if (!read_string(HKEY_CURRENT_USER, kRunKey, name_)) return false;
  const auto approval = read_binary(HKEY_CURRENT_USER, kStartupApprovedKey, name_);
  return !approval || approval->empty() || ((*approval)[0] & 1) == 0;
}

void RegistryAutostart::enable() {
  write_string(HKEY_CURRENT_USER, kRunKey, name_, command_line(executable_));
  write_binary(HKEY_CURRENT_USER, kStartupApprovedKey, name_, approved_on());
}

void RegistryAutostart::disable() {
  delete_value(HKEY_CURRENT_USER, kRunKey, name_);
  delete_value(HKEY_CURRENT_USER, kStartupApprovedKey, name_);
}

}  // namespace tovira::platform::windows
