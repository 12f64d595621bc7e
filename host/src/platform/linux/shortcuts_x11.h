// Global shortcuts: XGrabKey on the root window.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/platform.h"

typedef struct _GdkDisplay GdkDisplay;
struct _XDisplay;

namespace tovira::platform::linux_desktop {

class X11Shortcuts : public GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator&, bool pressed)>;
  // Opens a connection of its own to the X server of `display`, served by
  // one thread that makes the grabs and reads the key events (so Xlib is
  // never used from two threads). `handler` runs on the loop thread, through
  // `post`. Without an X11 display every registration is refused.
  X11Shortcuts(GdkDisplay* display, Handler handler, std::function<void(std::function<void()>)> post);
  ~X11Shortcuts() override;

  // Grabs the key with its modifiers, once for every combination of
  // NumLock and CapsLock so the shortcut works whatever their state. The
  // X server's refusal (BadAccess: another client holds the grab) or an
  // unknown key name throws PlatformError; nothing stays grabbed then.
  void register_shortcut(const Accelerator& a) override;
  void unregister_shortcut(const Accelerator& a) override;
  bool is_registered(const Accelerator& a) override;


 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode;
    unsigned modifiers;
  };
  // Runs `job` on the X thread and waits for it.
  bool on_x_thread(const std::function<bool()>& job);
  void serve();
  bool grab(unsigned keycode, unsigned modifiers, bool take);  // X thread
  void on_key_event(unsigned keycode, unsigned state, bool pressed);  // X thread
  struct _XDisplay* x_ = nullptr;
  Handler handler_;
  std::function<void(std::function<void()>)> post_;
  std::vector<Grab> grabs_;  // loop thread; the X thread reads a copy
  unsigned numlock_mask_ = 0;

  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable done_;
  std::function<bool()> job_;
  bool job_result_ = false;
  bool job_done_ = false;
  bool stop_ = false;
  std::vector<Grab> active_;  // X thread's copy of grabs_
  std::optional<Accelerator> held_;  // X thread: the combination being held down
};

// The X keysym for a canonical key name ("A", "5", "F7", "Space", ...), or
// 0 when there is none.
unsigned long keysym_for(const std::string& key);

}  // namespace tovira::platform::linux_desktop
