/*
 * Converts between UTF-8 and UTF-16 with the two-pass Win32 pattern: one call measures the output,
 * a second fills a buffer of exactly that size.
 */
#include "platform/windows/text.h"

#include <windows.h>

#include "platform/os_text.h"

namespace tovira::platform::windows {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // A null output buffer makes the call return the needed length in UTF-16 units; a zero from a
  // failed call leaves an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string error_text(unsigned long code) {
  std::string text = os_error_text(code);
  return text.empty() ? "Windows error code " + std::to_string(code) : text;
}

}  // namespace tovira::platform::windows
