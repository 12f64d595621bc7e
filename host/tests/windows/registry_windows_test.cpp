// Autostart through the Run key and the start-up approval list, and the
// per-user URL protocol of deep links, read back from the registry.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/windows/autostart.h"
#include "platform/windows/registry.h"
#include "platform/windows/url_scheme.h"
#include "windows_test_support.h"

namespace tovira::platform::windows {
namespace {

// An executable path with spaces and characters outside the ANSI code page.
const std::wstring kExe = L"C:\\Users\\J\u00fcrgen \u0141\u00f3d\u017a\\AppData\\Local\\Programs\\Tovira \u6771\u4eac\\tovira.exe";

class Autostart : public ::testing::Test {
 protected:
  std::wstring name = windows_test::unique_wname("Tovira test");
  RegistryAutostart autostart{name, kExe};
  void TearDown() override { autostart.disable(); }
};

TEST_F(Autostart, EnablingWritesTheQuotedPathAndMarksTheEntryOn) {
  EXPECT_FALSE(autostart.is_enabled());
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, kRunKey, name), L"\"" + kExe + L"\"");
  const auto approval = read_binary(HKEY_CURRENT_USER, kStartupApprovedKey, name);
  ASSERT_TRUE(approval);
  ASSERT_EQ(approval->size(), 12u);
  EXPECT_EQ((*approval)[0], 2);
}

TEST_F(Autostart, AnEntrySwitchedOffInTheSettingsAppCountsAsOffUntilEnabledAgain) {
  autostart.enable();
  // What the Settings app and Task Manager write when the user switches it off.
  write_binary(HKEY_CURRENT_USER, kStartupApprovedKey, name, {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4});
  EXPECT_FALSE(autostart.is_enabled());
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
}

TEST_F(Autostart, ARunValueWithoutApprovalEntryIsOnAndDisablingRemovesBoth) {
  write_string(HKEY_CURRENT_USER, kRunKey, name, L"\"C:\\old place\\tovira.exe\"");
  EXPECT_TRUE(autostart.is_enabled());
  autostart.enable();  // refreshes the path after the program moved
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, kRunKey, name), L"\"" + kExe + L"\"");
  autostart.disable();
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, kRunKey, name), std::nullopt);
  EXPECT_EQ(read_binary(HKEY_CURRENT_USER, kStartupApprovedKey, name), std::nullopt);
  autostart.disable();  // twice is no error
}

TEST(UrlScheme, TheSchemeIsRegisteredPerUserWithTheLinkAsTheOneArgument) {
  const std::wstring scheme = windows_test::unique_wname("qelt-widget-test");
  const std::wstring key = L"Software\\Classes\\" + scheme;
  EXPECT_FALSE(url_scheme_registered(scheme, kExe));
  register_url_scheme(scheme, kExe, L"Tovira");
  EXPECT_TRUE(url_scheme_registered(scheme, kExe));
  EXPECT_FALSE(url_scheme_registered(scheme, L"C:\\elsewhere\\tovira.exe"));
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, key, L""), L"URL:Tovira");
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, key, L"URL Protocol"), L"");
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", L""),
            L"\"" + kExe + L"\" \"%1\"");
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, key + L"\\DefaultIcon", L""), L"\"" + kExe + L"\",0");

  EXPECT_TRUE(unregister_url_scheme(scheme));
  EXPECT_FALSE(url_scheme_registered(scheme, kExe));
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, key, L""), std::nullopt);
  EXPECT_FALSE(unregister_url_scheme(scheme));
}

}  // namespace
}  // namespace tovira::platform::windows
