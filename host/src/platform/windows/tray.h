// The notification-area icon (Shell_NotifyIconW) and its context menu.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/message_window.h"

namespace tovira::platform::windows {

// The popup menu of `menu`: a string item per entry (command id = its index
// in `ids` plus one), a separator for an entry without id and children, a
// submenu for an entry with children. `ids` receives the entries' ids.
HMENU build_popup_menu(const std::vector<TrayMenuItem>& menu, std::vector<std::string>& ids);

// What a notification of the icon (its event, as the shell reports it)
// does: a release of the left button opens the panel; the context menu
// opens on WM_CONTEXTMENU from a shell that took version 4 (which also sends
// the right button's release), on WM_RBUTTONUP from an older one.
enum class TrayAction { None, Click, Menu };
TrayAction tray_action(UINT event, bool version4);

class ShellTray : public Tray {
 public:
  // `chosen` gets the id of a chosen menu entry, `clicked` runs for a left
  // click (on release). Both on the loop thread. The icon's window is a
  // hidden top-level window of the constructing thread, so it receives the
  // shell's "TaskbarCreated" broadcast after Explorer restarts and adds its
  // icons again.
  ShellTray(std::function<void(const std::string&)> chosen, std::function<void()> clicked);
  ~ShellTray() override;

  // Adds the icon (the executable's icon 32512 at the small icon size, else
  // the system's application icon) with the tooltip, asking for the shell's
  // version-4 behaviour. The icon is remembered even when no shell takes it
  // (no taskbar yet): it is added when the shell announces itself.
  void create(const std::string& id, const std::string& tooltip, const std::vector<TrayMenuItem>& menu) override;
  bool exists(const std::string& id) override;
  void set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) override;
  // At most 127 UTF-16 units: the shell's limit.
  void set_tooltip(const std::string& id, const std::string& tooltip) override;

  // Whether the shell accepted the icon the last time it was added.
  bool shown(const std::string& id) const;
  // Runs the menu command `command` (as TrackPopupMenuEx answers it) of `id`.
  void choose(const std::string& id, unsigned command);
  // The callback message and the icon window, for tests that play the shell.
  static constexpr UINT kCallbackMessage = WM_APP + 2;
  HWND window() const { return window_->hwnd(); }
  UINT taskbar_created_message() const { return taskbar_created_; }
  // The icon number (the callback's HIWORD) of `id`, 0 when none.
  UINT icon_number(const std::string& id) const;

 private:
  struct Icon {
    UINT number = 0;
    std::wstring tooltip;
    std::vector<TrayMenuItem> menu;
    bool shown = false;
    bool version4 = false;
  };
  std::optional<LRESULT> on_message(UINT message, WPARAM w, LPARAM l);
  bool add(Icon& icon);
  void show_menu(const std::string& id, POINT at);

  std::function<void(const std::string&)> chosen_;
  std::function<void()> clicked_;
  std::unique_ptr<MessageWindow> window_;
  UINT taskbar_created_ = 0;
  HICON icon_ = nullptr;
  std::map<std::string, Icon> icons_;
  UINT next_number_ = 1;
};

}  // namespace tovira::platform::windows
