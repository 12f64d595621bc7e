// Start at logon: the user's Run list and Explorer's start-up approval list.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tovira::platform::windows {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kStartupApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A value `name` under HKCU\...\Run holding the quoted executable path, and
// the value of the same name in the start-up approval list, which the
// Settings app and Task Manager write when the user switches the entry off
// there (first byte odd: off).
//
// Enabled: the Run value exists and the approval list does not mark it off.
// Enabling writes the Run value with the current executable path (so it also
// refreshes a registration after the program moved) and marks the entry on
// in the approval list. Disabling removes both values. Registry failures
// throw PlatformError with the system's text.
class RegistryAutostart : public Autostart {
 public:
  RegistryAutostart(std::wstring value_name, std::wstring executable);
  bool is_enabled() override;
  void enable() override;
  void disable() override;

  // The Run value's text for `executable`: the path in double quotes.
  static std::wstring command_line(const std::wstring& executable);

 private:
  std::wstring name_;
  std::wstring executable_;
};

}  // namespace tovira::platform::windows
