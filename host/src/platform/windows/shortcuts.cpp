/*
 * Registers global hotkeys on a message-only window. register_shortcut turns the accelerator's key
 * name and modifiers into RegisterHotKey arguments under a fresh id, and each WM_HOTKEY is matched
 * by that id back to its accelerator and handed to the handler. The vector of id and accelerator
 * pairs is the only record of what is registered; the destructor unregisters everything in it.
 */
#include "platform/windows/shortcuts.h"

#include <map>
#include <string>

#include "platform/windows/text.h"

namespace tovira::platform::windows {

unsigned virtual_key_for(const std::string& key) {
  // A single uppercase letter or digit is its own virtual-key code; a lowercase letter finds no
  // entry in the table and answers 0.
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'A' && c <= 'Z') return unsigned(c);
    if (c >= '0' && c <= '9') return unsigned(c);
  }
  // "F" followed by digits only: "F7" gives VK_F1 + 6, while "F0" and "F25" give 0. A lone "F" was
  // already answered above as the letter.
  if (key.size() >= 2 && key[0] == 'F') {
    int n = 0;
    for (size_t i = 1; i < key.size(); ++i) {
      if (key[i] < '0' || key[i] > '9') return 0;
      n = n * 10 + (key[i] - '0');
    }
    return n >= 1 && n <= 24 ? unsigned(VK_F1 + n - 1) : 0;
  }
  // "Plus" and "Equal" name the same physical key and share VK_OEM_PLUS.
  static const std::map<std::string, unsigned> named{
      {"Space", VK_SPACE},           {"Enter", VK_RETURN},         {"Tab", VK_TAB},
      {"Escape", VK_ESCAPE},         {"Backspace", VK_BACK},       {"Delete", VK_DELETE},
      {"Insert", VK_INSERT},         {"Home", VK_HOME},            {"End", VK_END},
      {"PageUp", VK_PRIOR},          {"PageDown", VK_NEXT},        {"Up", VK_UP},
      {"Down", VK_DOWN},             {"Left", VK_LEFT},            {"Right", VK_RIGHT},
      {"Plus", VK_OEM_PLUS},         {"Equal", VK_OEM_PLUS},       {"Minus", VK_OEM_MINUS},
      {"Comma", VK_OEM_COMMA},       {"Period", VK_OEM_PERIOD},    {"Slash", VK_OEM_2},
      {"Semicolon", VK_OEM_1},       {"Quote", VK_OEM_7},          {"BracketLeft", VK_OEM_4},
      {"BracketRight", VK_OEM_6},    {"Backslash", VK_OEM_5},      {"Backquote", VK_OEM_3},
      {"PrintScreen", VK_SNAPSHOT},  {"Pause", VK_PAUSE}};
  auto it = named.find(key);
  return it == named.end() ? 0 : it->second;
}

unsigned hotkey_modifiers(const Accelerator& a) {
  unsigned m = MOD_NOREPEAT;
  if (a.ctrl) m |= MOD_CONTROL;
  if (a.alt) m |= MOD_ALT;
  if (a.shift) m |= MOD_SHIFT;
  if (a.super) m |= MOD_WIN;
  return m;
}

HotkeyShortcuts::HotkeyShortcuts(std::function<void(const Accelerator&, bool pressed)> handler)
    : handler_(std::move(handler)) {
  // The window is created in the body, after handler_ is set, and from then on its messages reach
  // on_message through the captured `this`.
  window_ = std::make_unique<MessageWindow>(true, [this](UINT m, WPARAM w, LPARAM l) { return on_message(m, w, l); });
}

HotkeyShortcuts::~HotkeyShortcuts() {
  for (const auto& h : hotkeys_) UnregisterHotKey(window_->hwnd(), h.id);
}

std::optional<LRESULT> HotkeyShortcuts::on_message(UINT message, WPARAM w, LPARAM) {
  if (message != WM_HOTKEY) return std::nullopt;
  for (const auto& h : hotkeys_) {
    // WM_HOTKEY carries the registration id in `w`; an id not in the list is still answered with
    // 0.
    if (h.id == int(w)) {
      // The system reports the press only; the host ignores releases anyway.
      const Accelerator a = h.accelerator;
      if (handler_) handler_(a, true);
      break;
    }
  }
  return 0;
}

void HotkeyShortcuts::register_shortcut(const Accelerator& a) {
  if (is_registered(a)) throw PlatformError("Tastenkombination ist bereits registriert");
  const unsigned vk = virtual_key_for(a.key);
  if (vk == 0) throw PlatformError("unbekannte Taste: " + a.key);
  // The id is taken before the system answers, so a refused registration uses up its id.
  const int id = next_id_++;
  if (!RegisterHotKey(window_->hwnd(), id, hotkey_modifiers(a), vk)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HOTKEY_ALREADY_REGISTERED) throw PlatformError("Tastenkombination ist bereits vergeben");
    throw PlatformError(error_text(code));
  }
  // Recorded only after the system accepted the combination, so a failed call leaves no entry.
  hotkeys_.push_back({id, a});
}

void HotkeyShortcuts::unregister_shortcut(const Accelerator& a) {
  for (auto it = hotkeys_.begin(); it != hotkeys_.end(); ++it) {
    if (it->accelerator == a) {
      UnregisterHotKey(window_->hwnd(), it->id);
      // Returning right after erase avoids advancing the invalidated iterator; an accelerator that
      // is not registered is ignored.
      hotkeys_.erase(it);
      return;
    }
  }
}

bool HotkeyShortcuts::is_registered(const Accelerator& a) {
  for (const auto& h : hotkeys_) {
    if (h.accelerator == a) return true;
  }
  return false;
}

}  // namespace tovira::platform::windows
