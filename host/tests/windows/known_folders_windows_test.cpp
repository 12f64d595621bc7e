// Known folders in a profile whose name is not ASCII: the folders the
// system names arrive as UTF-8 and give back the same path, and the host's
// settings file lands in it.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>

#include "platform/os_text.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/registry.h"
#include "windows_test_support.h"

namespace tovira::platform::windows {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kUserShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Points the user's shell folders into a profile folder named like
// C:\Users\Jürgen Łódź 東京 for the test, and puts the old values back.
class NonAsciiProfile : public ::testing::Test {
 protected:
  fs::path profile;
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;

  void SetUp() override {
    profile = fs::temp_directory_path() / windows_test::unique_wname("J\u00fcrgen \u0141\u00f3d\u017a \u6771\u4eac");
    for (const auto& [value, sub] : folders()) {
      saved.emplace_back(value, read_string(HKEY_CURRENT_USER, kUserShellFolders, value));
      const fs::path dir = profile / sub;
      fs::create_directories(dir);
      write_string(HKEY_CURRENT_USER, kUserShellFolders, value, dir.wstring());
    }
  }
  void TearDown() override {
    for (const auto& [value, old] : saved) {
      if (old) {
        write_string(HKEY_CURRENT_USER, kUserShellFolders, value, *old);
      } else {
        delete_value(HKEY_CURRENT_USER, kUserShellFolders, value);
      }
    }
    std::error_code ec;
    fs::remove_all(profile, ec);
  }
  static std::vector<std::pair<std::wstring, std::wstring>> folders() {
    return {{L"AppData", L"AppData\\Roaming"},
            {L"Local AppData", L"AppData\\Local"},
            {L"{374DE290-123F-4565-9164-39C4925E467B}", L"Downloads"}};
  }
};

TEST_F(NonAsciiProfile, EachFolderComesBackAsUtf8ThatNamesTheSamePath) {
  const KnownFolders f = shell_known_folders();
  EXPECT_EQ(utf8_to_path(f.roaming_app_data), profile / L"AppData\\Roaming");
  EXPECT_EQ(utf8_to_path(f.local_app_data), profile / L"AppData\\Local");
  EXPECT_EQ(utf8_to_path(f.downloads), profile / L"Downloads");
  // The text is UTF-8 of the whole name, "ü" as C3 BC.
  EXPECT_NE(f.roaming_app_data.find("J\xC3\xBCrgen \xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC"), std::string::npos);
}

TEST_F(NonAsciiProfile, TheSettingsDirectoryBuiltFromTheFolderHoldsAFileThatReadsBack) {
  const KnownFolders f = shell_known_folders();
  // As the host builds its settings directory.
  const fs::path settings = utf8_to_path(f.roaming_app_data) / "at.qelt.widget";
  fs::create_directories(settings);
  { std::ofstream(settings / "dock.json") << "{\"side\":\"left\"}"; }
  std::ifstream in(profile / L"AppData\\Roaming\\at.qelt.widget\\dock.json");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "{\"side\":\"left\"}");
}

TEST(KnownFolders, TheRealProfileFoldersAreAbsolutePaths) {
  const KnownFolders f = shell_known_folders();
  for (const auto& text : {f.roaming_app_data, f.local_app_data, f.downloads}) {
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(utf8_to_path(text).is_absolute()) << text;
  }
  EXPECT_EQ(known_folder(FOLDERID_RoamingAppData), utf8_to_path(f.roaming_app_data));
}

}  // namespace
}  // namespace tovira::platform::windows
