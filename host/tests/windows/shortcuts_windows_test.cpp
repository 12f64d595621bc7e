// Global hotkeys through RegisterHotKey: a combination another program
// holds is refused with a reason, one held here already too, and a press
// reaches the handler with the combination.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/windows/loop.h"
#include "platform/windows/message_window.h"
#include "platform/windows/shortcuts.h"

namespace tovira::platform::windows {
namespace {

Accelerator ctrl_alt(const std::string& key) { return Accelerator{true, true, false, false, key}; }

// Stands in for another program: a window of its own holding a hotkey.
class OtherProgram {
 public:
  OtherProgram() : window_(true, [](UINT, WPARAM, LPARAM) { return std::nullopt; }) {}
  ~OtherProgram() { UnregisterHotKey(window_.hwnd(), 1); }
  bool take(unsigned modifiers, unsigned vk) { return RegisterHotKey(window_.hwnd(), 1, modifiers, vk) != 0; }

 private:
  MessageWindow window_;
};

TEST(HotkeyShortcuts, KeyNamesMapToVirtualKeysAndModifiersAlwaysCarryNoRepeat) {
  const std::vector<std::pair<std::string, unsigned>> keys = {
      {"A", 'A'}, {"Z", 'Z'}, {"0", '0'}, {"9", '9'}, {"F1", VK_F1}, {"F24", VK_F24}, {"Space", VK_SPACE},
      {"PageUp", VK_PRIOR}, {"Backquote", VK_OEM_3}, {"F25", 0}, {"F", 'F'}, {"Fx", 0}, {"Hyper", 0}, {"", 0}};
  for (const auto& [name, vk] : keys) EXPECT_EQ(virtual_key_for(name), vk) << name;
  EXPECT_EQ(hotkey_modifiers(ctrl_alt("N")), unsigned(MOD_CONTROL | MOD_ALT | MOD_NOREPEAT));
  EXPECT_EQ(hotkey_modifiers(Accelerator{false, false, true, true, "K"}), unsigned(MOD_SHIFT | MOD_WIN | MOD_NOREPEAT));
}

TEST(HotkeyShortcuts, ACombinationAnotherProgramHoldsIsAConflictAndFreeOnesRegister) {
  std::vector<Accelerator> pressed;
  HotkeyShortcuts shortcuts([&](const Accelerator& a, bool down) {
    if (down) pressed.push_back(a);
  });
  OtherProgram other;
  ASSERT_TRUE(other.take(MOD_CONTROL | MOD_ALT, 'K'));

  try {
    shortcuts.register_shortcut(ctrl_alt("K"));
    FAIL() << "the held combination was registered";
  } catch (const PlatformError& e) {
    EXPECT_STREQ(e.what(), "Tastenkombination ist bereits vergeben");
  }
  EXPECT_FALSE(shortcuts.is_registered(ctrl_alt("K")));

  shortcuts.register_shortcut(ctrl_alt("N"));
  EXPECT_TRUE(shortcuts.is_registered(ctrl_alt("N")));
  // Now this program holds it: the other one is refused.
  OtherProgram third;
  EXPECT_FALSE(third.take(MOD_CONTROL | MOD_ALT, 'N'));
  shortcuts.unregister_shortcut(ctrl_alt("N"));
  EXPECT_FALSE(shortcuts.is_registered(ctrl_alt("N")));
  EXPECT_TRUE(third.take(MOD_CONTROL | MOD_ALT, 'N')) << "unregistering gave the combination back";
}

TEST(HotkeyShortcuts, TheSameCombinationTwiceOrAnUnknownKeyIsRefused) {
  HotkeyShortcuts shortcuts([](const Accelerator&, bool) {});
  shortcuts.register_shortcut(ctrl_alt("Space"));
  try {
    shortcuts.register_shortcut(ctrl_alt("Space"));
    FAIL() << "registered twice";
  } catch (const PlatformError& e) {
    EXPECT_STREQ(e.what(), "Tastenkombination ist bereits registriert");
  }
  try {
    shortcuts.register_shortcut(ctrl_alt("Hyper"));
    FAIL() << "unknown key registered";
  } catch (const PlatformError& e) {
    EXPECT_STREQ(e.what(), "unbekannte Taste: Hyper");
  }
  EXPECT_FALSE(shortcuts.is_registered(ctrl_alt("Hyper")));
}

TEST(HotkeyShortcuts, APressReachesTheHandlerWithItsCombination) {
  std::vector<std::pair<Accelerator, bool>> events;
  HotkeyShortcuts shortcuts([&](const Accelerator& a, bool down) { events.emplace_back(a, down); });
  shortcuts.register_shortcut(ctrl_alt("N"));
  shortcuts.register_shortcut(ctrl_alt("K"));
  // What the system sends for the second registration (ids count from 1).
  PostMessageW(shortcuts.window(), WM_HOTKEY, 2, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'K'));
  PostMessageW(shortcuts.window(), WM_HOTKEY, 77, 0);  // not ours: ignored
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, ctrl_alt("K"));
  EXPECT_TRUE(events[0].second);
}

TEST(HotkeyShortcuts, TypingTheCombinationReachesTheHandlerOnceWhateverWindowHasTheFocus) {
  Win32Loop loop;
  std::vector<Accelerator> pressed;
  HotkeyShortcuts shortcuts([&](const Accelerator& a, bool down) {
    if (down) pressed.push_back(a);
    loop.post([&] { loop.quit(0); });
  });
  shortcuts.register_shortcut(ctrl_alt("N"));
  // Keys as the keyboard sends them: Ctrl and Alt held, N pressed and
  // released, then both let go.
  std::vector<INPUT> keys;
  for (const auto& [vk, up] : std::vector<std::pair<WORD, bool>>{
           {VK_CONTROL, false}, {VK_MENU, false}, {'N', false}, {'N', true}, {VK_MENU, true}, {VK_CONTROL, true}}) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    keys.push_back(in);
  }
  ASSERT_EQ(SendInput(UINT(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
  // Nothing else ends the loop: a missing press fails by the test's time limit.
  EXPECT_EQ(loop.run(), 0);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0], ctrl_alt("N"));
}

}  // namespace
}  // namespace tovira::platform::windows
