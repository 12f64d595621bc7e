// Helpers shared by the Windows platform tests (run under Wine).
#pragma once

#include <windows.h>

#include <random>
#include <string>

namespace tovira::windows_test {

// A name no other test run uses: `prefix` and a random number.
inline std::string unique_name(const std::string& prefix) {
  std::random_device rd;
  return prefix + "-" + std::to_string(rd()) + std::to_string(rd());
}

// The same as UTF-16; `prefix` is UTF-8.
inline std::wstring unique_wname(const std::string& prefix) {
  const std::string n = unique_name(prefix);
  const int size = MultiByteToWideChar(CP_UTF8, 0, n.data(), int(n.size()), nullptr, 0);
  std::wstring out(size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, n.data(), int(n.size()), out.data(), size);
  return out;
}

// The value of an environment variable, empty when unset.
inline std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace tovira::windows_test
