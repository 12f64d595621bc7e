// The WebView2 view inside a host window.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/windows/window.h"

namespace tovira::platform::windows {

struct WebViewSettings {
  std::string content_security_policy;
  // WebView2's profile folder (cache, local storage): under the local
  // application data of the program, never beside the executable.
  std::filesystem::path user_data_folder;
  // A bridge message from the top frame of the app's own origin.
  std::function<void(const std::string& label, const std::string& message)> page_message;
  // A link the user followed out of the app (the view refused it).
  std::function<void(const std::string& url)> external_link;
  // The host takes file drops on this window; the page never sees them.
  bool file_drop = false;
};

// Starts creating the view of `window` (asynchronously, on the loop
// thread); once the runtime has made it, it is attached to the window and
// loads the entry page. Answers false with the reason when it cannot even
// start (no WebView2 loader or runtime on this system).
bool start_webview(Win32Window& window, const WebViewSettings& settings, std::string& reason);

}  // namespace tovira::platform::windows
