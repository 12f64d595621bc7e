// Global shortcuts: RegisterHotKey on a message-only window.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/message_window.h"

namespace tovira::platform::windows {

class HotkeyShortcuts : public GlobalShortcuts {
 public:
  // `handler` runs on the loop thread when a registered combination is
  // pressed. The hotkeys belong to a window of the constructing thread.
  explicit HotkeyShortcuts(std::function<void(const Accelerator&, bool pressed)> handler);
  ~HotkeyShortcuts() override;

  // RegisterHotKey with MOD_NOREPEAT, so holding the keys reports one press.
  // The system's refusal (another program holds the combination), an
  // unknown key name or a combination registered here already throws
  // PlatformError; nothing stays registered then.
  void register_shortcut(const Accelerator& a) override;
  void unregister_shortcut(const Accelerator& a) override;
  bool is_registered(const Accelerator& a) override;

  // The window the hotkeys are registered on (tests post WM_HOTKEY to it).
  HWND window() const { return window_->hwnd(); }

 private:
  struct Hotkey {
    int id;
    Accelerator accelerator;
  };
  std::optional<LRESULT> on_message(UINT message, WPARAM w, LPARAM l);
  std::function<void(const Accelerator&, bool)> handler_;
  std::unique_ptr<MessageWindow> window_;
  std::vector<Hotkey> hotkeys_;
  int next_id_ = 1;
};

// The virtual-key code of a canonical key name ("A", "5", "F7", "Space",
// "PageUp", ...), 0 when there is none.
unsigned virtual_key_for(const std::string& key);

// The RegisterHotKey modifier flags of `a` (MOD_NOREPEAT included).
unsigned hotkey_modifiers(const Accelerator& a);

}  // namespace tovira::platform::windows
