#include "platform/windows/webview.h"

namespace tovira::platform::windows {

bool start_webview(Win32Window&, const WebViewSettings&, std::string& reason) {
  reason = "the WebView2 view is not built yet";
  return false;
}

}  // namespace tovira::platform::windows
