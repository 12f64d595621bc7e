// Opening links: a scheme Windows has no handler for fails with the
// system's text instead of silently doing nothing.
#include <gtest/gtest.h>

#include "platform/windows/url_opener.h"
#include "windows_test_support.h"

namespace tovira::platform::windows {
namespace {

TEST(ShellUrlOpener, ALinkWithoutHandlerFailsWithTheSystemsText) {
  ShellUrlOpener opener;
  const std::string url = windows_test::unique_name("tovira-no-handler") + ":x";
  try {
    opener.open(url);
    FAIL() << "opened " << url;
  } catch (const PlatformError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(url), std::string::npos) << text;
    EXPECT_GT(text.size(), url.size() + 2) << "the system's reason comes first";
  }
}

}  // namespace
}  // namespace tovira::platform::windows
