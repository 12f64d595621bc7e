// The notification-area icon: its menu as Windows holds it, clicks and
// menu choices reported by id, and the icon added again when the shell
// restarts.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include "platform/windows/text.h"
#include "platform/windows/tray.h"

namespace tovira::platform::windows {
namespace {

std::vector<TrayMenuItem> german_menu() {
  return {{"open", "Öffnen", true, {}},
          {"capture", "Quick Capture", true, {}},
          {"", "Pausieren", true, {{"pause_hour", "1 Stunde", true, {}}, {"pause_tomorrow", "Bis morgen", true, {}}}},
          {"settings", "Einstellungen", true, {}},
          {"", "", true, {}},
          {"quit", "Beenden", true, {}}};
}

std::string label_at(HMENU menu, int index) {
  wchar_t text[64] = {};
  GetMenuStringW(menu, UINT(index), text, 64, MF_BYPOSITION);
  return narrow(text);
}

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(ShellTray, TheMenuHoldsTheEntriesInOrderWithTheSubmenuAndSeparator) {
  std::vector<std::string> ids;
  HMENU menu = build_popup_menu(german_menu(), ids);
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  EXPECT_EQ(label_at(menu, 0), "Öffnen");
  EXPECT_EQ(label_at(menu, 1), "Quick Capture");
  EXPECT_EQ(label_at(menu, 2), "Pausieren");
  HMENU pause = GetSubMenu(menu, 2);
  ASSERT_TRUE(pause);
  ASSERT_EQ(GetMenuItemCount(pause), 2);
  EXPECT_EQ(label_at(pause, 0), "1 Stunde");
  EXPECT_EQ(label_at(pause, 1), "Bis morgen");
  EXPECT_EQ(label_at(menu, 3), "Einstellungen");
  EXPECT_EQ(GetMenuState(menu, 4, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  EXPECT_EQ(label_at(menu, 5), "Beenden");
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "capture", "pause_hour", "pause_tomorrow", "settings", "quit"}));
  // Each entry's command is its place in `ids`, counted from 1.
  EXPECT_EQ(GetMenuItemID(menu, 5), 6u);
  EXPECT_EQ(GetMenuItemID(pause, 1), 4u);
  DestroyMenu(menu);
}

TEST(ShellTray, TheLeftButtonsReleaseClicksAndTheMenuOpensOnceForARightClick) {
  struct Case {
    UINT event;
    bool version4;
    TrayAction action;
  };
  const std::vector<Case> cases = {
      {WM_LBUTTONUP, true, TrayAction::Click},    {WM_LBUTTONUP, false, TrayAction::Click},
      {WM_LBUTTONDOWN, true, TrayAction::None},   {WM_LBUTTONDBLCLK, true, TrayAction::None},
      {WM_CONTEXTMENU, true, TrayAction::Menu},   {WM_RBUTTONUP, true, TrayAction::None},
      {WM_RBUTTONUP, false, TrayAction::Menu},    {WM_CONTEXTMENU, false, TrayAction::None},
      {WM_MOUSEMOVE, true, TrayAction::None},     {NIN_SELECT, true, TrayAction::None}};
  for (const auto& c : cases) EXPECT_EQ(tray_action(c.event, c.version4), c.action) << c.event << " " << c.version4;
}

TEST(ShellTray, ALeftClickAndMenuChoicesAreReportedAndTheIconComesBackWithTheShell) {
  std::vector<std::string> chosen;
  int clicks = 0;
  ShellTray tray([&](const std::string& id) { chosen.push_back(id); }, [&] { ++clicks; });
  tray.create("main", "Tovira", german_menu());
  EXPECT_TRUE(tray.exists("main"));
  EXPECT_FALSE(tray.exists("other"));
  const bool shown_at_start = tray.shown("main");
  const UINT number = tray.icon_number("main");
  ASSERT_NE(number, 0u);

  // The shell's version-4 notifications: event in LOWORD, icon in HIWORD.
  PostMessageW(tray.window(), ShellTray::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONDOWN, number));
  PostMessageW(tray.window(), ShellTray::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, number));
  PostMessageW(tray.window(), ShellTray::kCallbackMessage, 0, MAKELPARAM(WM_MOUSEMOVE, number));
  PostMessageW(tray.window(), ShellTray::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, number + 5));
  pump();
  EXPECT_EQ(clicks, 1) << "one release of the left button on our icon";

  tray.choose("main", 4);
  tray.set_menu("main", {{"resume", "Fortsetzen", true, {}}, {"quit", "Beenden", true, {}}});
  tray.choose("main", 1);
  tray.choose("main", 9);  // no such entry
  EXPECT_EQ(chosen, (std::vector<std::string>{"pause_tomorrow", "resume"}));

  // Explorer restarted and lost the icon: its broadcast makes the tray add
  // the icon again (NIM_MODIFY works only on an icon the shell has).
  ASSERT_NE(tray.taskbar_created_message(), 0u);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window();
  data.uID = number;
  data.uFlags = NIF_TIP;
  if (shown_at_start) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
  }
  SendMessageW(tray.window(), tray.taskbar_created_message(), 0, 0);
  EXPECT_EQ(tray.shown("main"), shown_at_start);
  EXPECT_EQ(Shell_NotifyIconW(NIM_MODIFY, &data) != 0, shown_at_start);
  // A broadcast while the shell still has the icon keeps it.
  SendMessageW(tray.window(), tray.taskbar_created_message(), 0, 0);
  EXPECT_EQ(tray.shown("main"), shown_at_start);
  tray.set_tooltip("main", std::string(300, 'x'));  // longer than the shell takes: cut, no failure
}

}  // namespace
}  // namespace tovira::platform::windows
