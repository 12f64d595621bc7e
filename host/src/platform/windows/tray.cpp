/*
 * Keeps notification-area icons keyed by string id, each with a small number the shell knows as
 * its uID, and routes the shell's callback messages on a hidden window either to the click handler
 * or to a popup menu. Menus are rebuilt from the stored item list every time, and a chosen command
 * (an index plus one into the id list built alongside) is mapped back to the entry's id. When
 * Explorer broadcasts TaskbarCreated, every remembered icon is added again, so icons created
 * before a taskbar existed appear later.
 */
#include "platform/windows/tray.h"

#include <shellapi.h>

#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

// Children are appended before their popup item, so ids are numbered depth-first in menu order; an
// entry with children never becomes a command, even if it has an id. The command number is
// ids.size() after the push, so the first command is 1 and 0 stays free for TrackPopupMenuEx's
// "nothing chosen".
void append_items(HMENU menu, const std::vector<TrayMenuItem>& items, std::vector<std::string>& ids) {
  for (const auto& item : items) {
    if (!item.children.empty()) {
      HMENU sub = CreatePopupMenu();
      append_items(sub, item.children, ids);
      AppendMenuW(menu, MF_POPUP | MF_STRING | (item.enabled ? 0u : MF_GRAYED), reinterpret_cast<UINT_PTR>(sub),
                  widen(item.label).c_str());
    } else if (item.id.empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      ids.push_back(item.id);
      AppendMenuW(menu, MF_STRING | (item.enabled ? 0u : MF_GRAYED), UINT_PTR(ids.size()), widen(item.label).c_str());
    }
  }
}

std::wstring tooltip_text(const std::string& utf8) {
  std::wstring text = widen(utf8);
  // The limit counts UTF-16 units, so a 200-unit tooltip keeps its first 127 and szTip still has
  // room for its terminator.
  if (text.size() > 127) text.resize(127);
  return text;
}

HICON application_icon() {
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  // A zero from either metric falls back to 16 pixels.
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                             cx > 0 ? cx : 16, cy > 0 ? cy : 16, LR_DEFAULTCOLOR));
  return icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);
}

}  // namespace

TrayAction tray_action(UINT event, bool version4) {
  if (event == WM_LBUTTONUP) return TrayAction::Click;
  if (event == (version4 ? UINT(WM_CONTEXTMENU) : UINT(WM_RBUTTONUP))) return TrayAction::Menu;
  return TrayAction::None;
}

HMENU build_popup_menu(const std::vector<TrayMenuItem>& menu, std::vector<std::string>& ids) {
  HMENU popup = CreatePopupMenu();
  append_items(popup, menu, ids);
  return popup;
}

ShellTray::ShellTray(std::function<void(const std::string&)> chosen, std::function<void()> clicked)
    : chosen_(std::move(chosen)), clicked_(std::move(clicked)) {
  // A zero result means registration failed; on_message checks for that so no message is taken as
  // the broadcast.
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  window_ = std::make_unique<MessageWindow>(false, [this](UINT m, WPARAM w, LPARAM l) { return on_message(m, w, l); });
  // One icon handle serves every icon of this tray.
  icon_ = application_icon();
}

ShellTray::~ShellTray() {
  // Each icon is removed from the shell while the window still exists, since the shell identifies
  // an icon by window handle and uID.
  for (auto& [id, icon] : icons_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_->hwnd();
    data.uID = icon.number;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
}

bool ShellTray::add(Icon& icon) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_->hwnd();
  data.uID = icon.number;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  // The zeroed struct supplies szTip's terminator; the stored tooltip is already at most 127
  // units.
  wcsncpy(data.szTip, icon.tooltip.c_str(), 127);
  // A shell that still shows the icon refuses to add it twice; it is
  // brought up to date instead.
  icon.shown = Shell_NotifyIconW(NIM_ADD, &data) != 0 || Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
  if (icon.shown) {
    // NIM_SETVERSION reads uVersion; the answer decides which event tray_action treats as the menu
    // request for this icon.
    data.uVersion = NOTIFYICON_VERSION_4;
    icon.version4 = Shell_NotifyIconW(NIM_SETVERSION, &data) != 0;
  }
  return icon.shown;
}

void ShellTray::create(const std::string& id, const std::string& tooltip, const std::vector<TrayMenuItem>& menu) {
  // A duplicate id is ignored and keeps its first tooltip and menu.
  if (icons_.count(id)) return;
  Icon icon;
  // Numbers start at 1, so a callback whose HIWORD is 0 can be read in on_message as the older
  // layout.
  icon.number = next_number_++;
  icon.tooltip = tooltip_text(tooltip);
  icon.menu = menu;
  // Stored even when add fails: shown stays false until a TaskbarCreated broadcast adds it
  // successfully.
  add(icon);
  icons_.emplace(id, std::move(icon));
}

bool ShellTray::exists(const std::string& id) { return icons_.count(id) != 0; }

bool ShellTray::shown(const std::string& id) const {
  auto it = icons_.find(id);
  return it != icons_.end() && it->second.shown;
}

UINT ShellTray::icon_number(const std::string& id) const {
  auto it = icons_.find(id);
  return it == icons_.end() ? 0 : it->second.number;
}

void ShellTray::set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) {
  auto it = icons_.find(id);
  // Only the stored list changes; the shell holds no menu, and the next right click builds from
  // this list.
  if (it != icons_.end()) it->second.menu = menu;
}

void ShellTray::set_tooltip(const std::string& id, const std::string& tooltip) {
  auto it = icons_.find(id);
  if (it == icons_.end()) return;
  it->second.tooltip = tooltip_text(tooltip);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_->hwnd();
  data.uID = it->second.number;
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  // Only the tip flags are set, so the image and the callback message stay as add set them.
  wcsncpy(data.szTip, it->second.tooltip.c_str(), 127);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void ShellTray::choose(const std::string& id, unsigned command) {
  auto it = icons_.find(id);
  // The menu is built again only to reproduce the numbering show_menu used; command 3 picks
  // ids[2], a number past the list is ignored.
  if (it == icons_.end() || command == 0) return;
  std::vector<std::string> ids;
  DestroyMenu(build_popup_menu(it->second.menu, ids));
  if (command <= ids.size() && chosen_) chosen_(ids[command - 1]);
}

void ShellTray::show_menu(const std::string& id, POINT at) {
  auto it = icons_.find(id);
  if (it == icons_.end()) return;
  std::vector<std::string> ids;
  HMENU menu = build_popup_menu(it->second.menu, ids);
  // The menu closes when the user clicks elsewhere only if its owner is the
  // foreground window; the WM_NULL afterwards is the documented companion.
  SetForegroundWindow(window_->hwnd());
  const UINT command = UINT(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y,
                                             window_->hwnd(), nullptr));
  PostMessageW(window_->hwnd(), WM_NULL, 0, 0);
  DestroyMenu(menu);
  // A dismissed menu returns 0, so no entry runs.
  if (command > 0 && command <= ids.size() && chosen_) chosen_(ids[command - 1]);
}

std::optional<LRESULT> ShellTray::on_message(UINT message, WPARAM w, LPARAM l) {
  // Explorer restarted: add re-adds each icon and falls back to NIM_MODIFY where the shell still
  // has it.
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    for (auto& [id, icon] : icons_) add(icon);
    return 0;
  }
  if (message != kCallbackMessage) return std::nullopt;
  // Version 4: the event in LOWORD(l), the icon number in HIWORD(l), the
  // anchor point in w. Without version 4 (an older shell): the event is l
  // and the icon number w.
  const UINT event = LOWORD(l);
  // Example: version 4 sends l with HIWORD 2 and finds icon number 2; an older shell sends w = 2
  // with the event alone in l, HIWORD is 0, and the match goes through w.
  UINT number = HIWORD(l);
  std::string id;
  bool version4 = false;
  for (const auto& [key, icon] : icons_) {
    if (icon.number == number || (number == 0 && icon.number == UINT(w))) {
      id = key;
      version4 = icon.version4;
    }
  }
  // A callback for an unknown icon is consumed without action.
  if (id.empty()) return 0;
  switch (tray_action(event, version4)) {
    case TrayAction::Click:
      if (clicked_) clicked_();
      break;
    case TrayAction::Menu: {
      POINT at;
      // The menu opens at the cursor, not at the version-4 anchor point in w.
      GetCursorPos(&at);
      show_menu(id, at);
      break;
    }
    case TrayAction::None:
      break;
  }
  return 0;
}

}  // namespace tovira::platform::windows
