// The windows platform assembled: its windows, facilities and the events it
// reports to the host's callbacks, under Wine. There is no WebView2 runtime
// under Wine: the windows stay empty and say so.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <cmath>
#include <cstring>
#include <fstream>

#include "app/config.h"
#include "platform/linux/embedded_assets.h"
#include "platform/os_text.h"
#include "platform/windows/windows_platform.h"

// The program embeds the UI; this test has a one-page stand-in.
namespace tovira::assets {
namespace {
const unsigned char kIndex[] = "<!doctype html><title>Tovira</title>";
}  // namespace
const std::vector<Asset>& embedded_assets() {
  static const std::vector<Asset> all{{"index.html", kIndex, sizeof kIndex - 1}};
  return all;
}
const Asset* find_asset(std::string_view path) {
  for (const auto& a : embedded_assets()) {
    if (path == a.path) return &a;
  }
  return nullptr;
}
}  // namespace tovira::assets

namespace tovira::platform::windows {
namespace {

TEST(WindowsPlatform, PlatformEventsReachTheCallbacksOnTheLoop) {
  const Config& config = builtin_config();
  auto platform = std::make_unique<WindowsPlatform>(config);
  std::vector<std::string> seen;
  PlatformCallbacks callbacks;
  callbacks.second_instance = [&](const std::vector<std::string>& argv) { seen.push_back("argv " + argv.back()); };
  callbacks.shortcut = [&](const Accelerator& a, bool) { seen.push_back("key " + a.key); };
  callbacks.tray_click = [&] { seen.push_back("click"); };
  callbacks.focus_lost = [&](const std::string& label) { seen.push_back("blur " + label); };
  platform->set_callbacks(callbacks);
  platform->create_windows(config.windows);

  platform->second_instance({"tovira.exe", "qelt-widget://invite/abc"});
  platform->shortcuts().register_shortcut(Accelerator{true, true, false, false, "J"});
  auto& shortcuts = dynamic_cast<HotkeyShortcuts&>(platform->shortcuts());
  PostMessageW(shortcuts.window(), WM_HOTKEY, 1, 0);
  platform->tray().create("main", "Tovira", {{"quit", "Beenden", true, {}}});
  auto& tray = dynamic_cast<ShellTray&>(platform->tray());
  PostMessageW(tray.window(), ShellTray::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, tray.icon_number("main")));
  SendMessageW(platform->win32_window("panel")->hwnd(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  platform->loop().post([&] { platform->loop().quit(0); });
  EXPECT_EQ(platform->loop().run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"argv qelt-widget://invite/abc", "blur panel", "key J", "click"}));

  uint8_t a[16] = {}, b[16] = {};
  platform->random_bytes(a);
  platform->random_bytes(b);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

}  // namespace
}  // namespace tovira::platform::windows
