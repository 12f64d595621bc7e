// Where a verified update is written on Windows, in a folder whose name the
// ANSI code page cannot spell.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os_text.h"
#include "updater/fetch.h"
#include "updater/setup_run.h"
#include "updater/staging.h"

namespace {

namespace fs = std::filesystem;
namespace updater = tovira::updater;
using tovira::platform::utf8_to_path;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(UpdateStagingWindows, FreshFolderAndExclusiveFile) {
  const fs::path parent = fs::temp_directory_path() / utf8_to_path("tovira-staging-Jürgen Łódź 東京");
  fs::remove_all(parent);
  fs::create_directories(parent);

  const fs::path a = updater::make_private_dir(parent, "tovira-update-");
  const fs::path b = updater::make_private_dir(parent, "tovira-update-");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_EQ(tovira::platform::path_to_utf8(a.filename()).rfind("tovira-update-", 0), 0u);

  const std::string bytes = std::string("MZ\0\x01", 4) + std::string(100000, 'p');
  const fs::path file = a / "tovira-setup.exe";
  updater::write_new_file(file, bytes);
  EXPECT_EQ(read_all(file), bytes);

  // The file must not exist yet: a second write fails with the system's
  // text, as UTF-8, and leaves the first file as it was.
  try {
    updater::write_new_file(file, "other");
    ADD_FAILURE() << "overwrote an existing file";
  } catch (const updater::UpdaterError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("the update could not be saved: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("the update could not be saved: ").size());
    EXPECT_EQ(tovira::platform::utf8_repaired(text), text);
  }
  EXPECT_EQ(read_all(file), bytes);

  // A parent that does not exist.
  EXPECT_THROW(updater::make_private_dir(parent / "missing", "x-"), updater::UpdaterError);
  fs::remove_all(parent);
}

TEST(UpdateSetupWindows, SwitchesByInstallMode) {
  EXPECT_EQ(updater::setup_switches("passive"), (std::vector<std::string>{"/PASSIVE", "/RELAUNCH"}));
  EXPECT_EQ(updater::setup_switches("quiet"), (std::vector<std::string>{"/S", "/RELAUNCH"}));
  try {
    updater::start_setup(fs::temp_directory_path() / utf8_to_path("tovira-no-such-setup-東京.exe"), "passive");
    ADD_FAILURE() << "started a missing installer";
  } catch (const updater::InstallError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("the installer could not be started: ", 0), 0u) << e.what();
  }
  // As the platform's installer: the program keeps running when the setup
  // does not start.
  bool ended = false;
  updater::SetupUpdateInstaller installer([&ended] { ended = true; });
  const std::string missing = tovira::platform::path_to_utf8(fs::temp_directory_path() / "tovira-no-such-setup.exe");
  EXPECT_THROW(installer.install_update({missing, "0.2.0", "passive"}), tovira::platform::PlatformError);
  EXPECT_FALSE(ended);
}

}  // namespace
