// The WebView2 view inside a host window.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// The app's own origin in the view: a host name that never resolves; every
// request to it is answered from the embedded assets.
inline constexpr std::string_view kAppOrigin = "https://app.tovira.invalid";

// Whether `url` is on the app's origin: the origin exactly, then the end or
// a "/" (so neither "https://app.tovira.invalid.example" nor a port counts).
bool is_app_url(std::string_view url);

// The embedded asset an app URL names: the path without origin, query and
// fragment, "index.html" for the root.
std::string asset_path(std::string_view url);

// The Content-Type of an asset, by its extension.
std::string content_type(std::string_view path);

// The bridge script for window `label` (added at document start; it acts in
// the top frame only).
std::string bridge_script(const std::string& label);

}  // namespace tovira::platform::windows
