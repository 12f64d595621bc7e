// The whole host started on the windows platform under Wine: the dock laid
// out at the edge of the primary work area, the tray icon, the three
// hotkeys registered system-wide, autostart enabled with its marker. Built
// when the host's core compiles whole for Windows (host/CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/config.h"
#include "app/host.h"
#include "platform/os_text.h"
#include "platform/windows/registry.h"
#include "platform/windows/windows_platform.h"

namespace tovira::platform::windows {
namespace {

namespace fs = std::filesystem;

Outcome run(Host& host, const std::string& cmd, const Json& args = Json::object()) {
  Outcome out;
  host.invoke("panel", cmd, args, [&](const Outcome& o) { out = o; });
  return out;
}

class HostOnWindows : public ::testing::Test {
 protected:
  void TearDown() override {
    // The start enabled autostart and wrote its marker: leave the profile as found.
    if (platform) platform->autostart().disable();
    host.reset();
    platform.reset();
    if (!settings.empty()) fs::remove_all(settings);
  }
  std::unique_ptr<WindowsPlatform> platform;
  std::unique_ptr<Host> host;
  fs::path settings;
};

TEST_F(HostOnWindows, StartsWithTheDockAtTheRightEdgeTrayHotkeysAndAutostart) {
  const Config& config = builtin_config();
  platform = std::make_unique<WindowsPlatform>(config);
  settings = utf8_to_path(platform->folders().roaming_app_data) / config.identity.identifier;
  fs::remove_all(settings);
  host = std::make_unique<Host>(*platform, config);
  host->start();

  Window* dock = platform->window("dock");
  Window* panel = platform->window("panel");
  ASSERT_TRUE(dock && panel);
  EXPECT_EQ(platform->window("other"), nullptr);
  EXPECT_TRUE(dock->is_visible());
  EXPECT_FALSE(panel->is_visible());

  // A fresh start: the full dock, right side, vertically centred in the
  // primary monitor's work area.
  const auto primary = platform->primary_monitor();
  ASSERT_TRUE(primary);
  const double s = primary->scale;
  const int width = int(std::lround(56 * s)), height = int(std::lround(404 * s)), gap = int(std::lround(8 * s));
  EXPECT_EQ(dock->outer_size(), (Size{uint32_t(width), uint32_t(height)}));
  EXPECT_EQ(dock->outer_position(),
            (Point{primary->work.x + primary->work.width - gap - width,
                   primary->work.y + int(std::lround((primary->work.height - height) * 0.5))}));

  EXPECT_TRUE(platform->tray().exists("main"));
  const Outcome hotkeys = run(*host, "hotkeys_get");
  ASSERT_TRUE(hotkeys.ok) << hotkeys.error;
  for (const auto& status : hotkeys.value) EXPECT_TRUE(status["problem"].is_null()) << status.dump();
  // The panel hotkey is taken system-wide now.
  EXPECT_FALSE(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, VK_SPACE));

  const Outcome autostart = run(*host, "autostart_get");
  ASSERT_TRUE(autostart.ok) << autostart.error;
  EXPECT_EQ(autostart.value, true);
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tovira"),
            quoted(executable_path()));
  std::ifstream marker(settings / "autostart.json");
  std::string text;
  std::getline(marker, text);
  EXPECT_EQ(text, "{\"initialized\":true}");

  const Outcome off = run(*host, "autostart_set", Json{{"enabled", false}});
  ASSERT_TRUE(off.ok) << off.error;
  EXPECT_EQ(off.value, false);
  EXPECT_EQ(read_string(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Tovira"),
            std::nullopt);
}

}  // namespace
}  // namespace tovira::platform::windows
