/*
 * Hands a UTF-8 URL to the shell's open verb and turns a failure into PlatformError with the
 * system text and the URL.
 */
#include "platform/windows/url_opener.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/windows/text.h"

namespace tovira::platform::windows {

void ShellUrlOpener::open(const std::string& url) {
  const std::wstring target = widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NO_UI keeps the shell's own error dialog away, so a failure shows only through the throw.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) throw PlatformError(error_text(GetLastError()) + ": " + url);
}

}  // namespace tovira::platform::windows
