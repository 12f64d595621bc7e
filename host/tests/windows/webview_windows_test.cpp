// The parts of the WebView2 view that need no WebView2 runtime: which URLs
// count as the app's own, which asset a URL names, the content types, and
// the bridge script's window label.
#include <gtest/gtest.h>

#include "platform/windows/webview.h"

namespace tovira::platform::windows {
namespace {

// Only https with exactly this host and no port counts as the app: a longer host, an added port,
// http, or the origin inside another URL's path all fail.
TEST(WebView, OnlyTheAppsExactOriginCountsAsTheApp) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://app.tovira.invalid", true},
      {"https://app.tovira.invalid/", true},
      {"https://app.tovira.invalid/index.html?window=dock#top", true},
      {"https://app.tovira.invalid.example.com/", false},
      {"https://app.tovira.invalid:8443/", false},
      {"https://app.tovira.invalidx/", false},
      {"http://app.tovira.invalid/", false},
      {"https://evil.example/https://app.tovira.invalid/", false},
      {"about:blank", false},
      {"", false}};
  for (const auto& [url, app] : cases) EXPECT_EQ(is_app_url(url), app) << url;
}

// An empty or root path names index.html. A query and a fragment are dropped, and extra leading
// slashes are collapsed.
TEST(WebView, AnAppUrlNamesItsAssetWithoutQueryOrFragment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://app.tovira.invalid", "index.html"},
      {"https://app.tovira.invalid/", "index.html"},
      {"https://app.tovira.invalid/index.html?window=panel", "index.html"},
      {"https://app.tovira.invalid/assets/app-1a2b.js#x", "assets/app-1a2b.js"},
      {"https://app.tovira.invalid//assets/a.css", "assets/a.css"}};
  for (const auto& [url, path] : cases) EXPECT_EQ(asset_path(url), path) << url;
  // The content type follows the extension, with UTF-8 charset for text types. A name without a
  // known extension falls back to application/octet-stream.
  EXPECT_EQ(content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type("assets/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("assets/geist.woff2"), "font/woff2");
  EXPECT_EQ(content_type("assets/icon.svg"), "image/svg+xml");
  EXPECT_EQ(content_type("LICENSE"), "application/octet-stream");
}

// The script does nothing inside frames or when already installed. The label must replace the
// placeholder as a quoted string literal.
TEST(WebView, TheBridgeCarriesTheWindowLabelAsAStringAndActsInTheTopFrameOnly) {
  const std::string script = bridge_script("dock");
  EXPECT_NE(script.find("var label = \"dock\";"), std::string::npos);
  EXPECT_NE(script.find("if (window !== window.top || window.__TOVIRA__) return;"), std::string::npos);
  // None of the placeholder may be left in the script.
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
  // A label is data, never code.
  EXPECT_NE(bridge_script("a\";alert(1);\"").find("var label = \"a\\\";alert(1);\\\"\";"), std::string::npos);
}

}  // namespace
}  // namespace tovira::platform::windows
