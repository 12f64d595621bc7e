// Global shortcuts: XGrabKey on the root window.
#pragma once

#include <functional>
#include <vector>

#include "platform/platform.h"

typedef struct _GdkDisplay GdkDisplay;

namespace tovira::platform::linux_desktop {

class X11Shortcuts : public GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator&, bool pressed)>;
  // Listens to key events on the root window of `display` (a GDK event
  // filter) and calls `handler` for grabbed combinations. Without an X11
  // display every registration is refused.
  X11Shortcuts(GdkDisplay* display, Handler handler);
  ~X11Shortcuts() override;

  // Grabs the key with its modifiers, once for every combination of
  // NumLock and CapsLock so the shortcut works whatever their state. The
  // X server's refusal (BadAccess: another client holds the grab) or an
  // unknown key name throws PlatformError; nothing stays grabbed then.
  void register_shortcut(const Accelerator& a) override;
  void unregister_shortcut(const Accelerator& a) override;
  bool is_registered(const Accelerator& a) override;

  // GDK filter entry point (public for the C trampoline).
  bool on_key_event(unsigned keycode, unsigned state, bool pressed);

 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode;
    unsigned modifiers;
  };
  bool grab(unsigned keycode, unsigned modifiers, bool take);
  GdkDisplay* display_;
  Handler handler_;
  std::vector<Grab> grabs_;
  unsigned numlock_mask_ = 0;
};

// The X keysym for a canonical key name ("A", "5", "F7", "Space", ...), or
// 0 when there is none.
unsigned long keysym_for(const std::string& key);

}  // namespace tovira::platform::linux_desktop
