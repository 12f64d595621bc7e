/*
 * Makes global shortcuts with key grabs on the X root window over a private Xlib connection that
 * one thread serves. The loop thread keeps grabs_ and hands every Xlib call to that thread through
 * on_x_thread: it stores a job under mutex_, writes a byte into the wake pipe and waits on done_
 * until serve has run it. A successful job replaces active_, the X thread's copy used to match key
 * events before the handler is posted back to the loop.
 */
#include "platform/linux/shortcuts_x11.h"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <unistd.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace tovira::platform::linux_desktop {

namespace {

// Set while a grab is being made: BadAccess means another client holds it.
// Only the X thread changes the handler, around its own requests.
int g_grab_errors = 0;
// Counts each X error while installed, instead of letting Xlib's default handler end the process.
int count_error(Display*, XErrorEvent*) {
  ++g_grab_errors;
  return 0;
}

// Alt maps to Mod1 and Super to Mod4, the masks the key events are compared against.
unsigned modifiers_of(const Accelerator& a) {
  unsigned m = 0;
  if (a.ctrl) m |= ControlMask;
  if (a.alt) m |= Mod1Mask;
  if (a.shift) m |= ShiftMask;
  if (a.super) m |= Mod4Mask;
  return m;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

unsigned long keysym_for(const std::string& key) {
  if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    // Letters map to the lowercase keysym, so "A" and "a" both give XK_a.
    if (std::isalpha(c)) return XK_a + (std::tolower(c) - 'a');
    if (std::isdigit(c)) return XK_0 + (c - '0');
  }
  const std::string k = lower(key);
  // Case-insensitive function keys: "F7" and "f7" give XK_F1 + 6, while "F25" falls through and
  // ends at 0.
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  static const std::pair<const char*, unsigned long> kNamed[] = {
      {"space", XK_space},        {"enter", XK_Return},       {"return", XK_Return},
      {"tab", XK_Tab},            {"escape", XK_Escape},      {"esc", XK_Escape},
      {"backspace", XK_BackSpace}, {"delete", XK_Delete},     {"insert", XK_Insert},
      {"home", XK_Home},          {"end", XK_End},            {"pageup", XK_Page_Up},
      {"pagedown", XK_Page_Down}, {"up", XK_Up},              {"down", XK_Down},
      {"left", XK_Left},          {"right", XK_Right},        {"arrowup", XK_Up},
      {"arrowdown", XK_Down},     {"arrowleft", XK_Left},     {"arrowright", XK_Right},
      {"minus", XK_minus},        {"plus", XK_plus},          {"equal", XK_equal},
      {"comma", XK_comma},        {"period", XK_period},      {"slash", XK_slash},
      {"backslash", XK_backslash}, {"semicolon", XK_semicolon}, {"quote", XK_apostrophe},
      {"backquote", XK_grave},    {"bracketleft", XK_bracketleft}, {"bracketright", XK_bracketright},
      {"printscreen", XK_Print},  {"pause", XK_Pause},
  };
  for (const auto& [name, sym] : kNamed) {
    if (k == name) return sym;
  }
  // Other one-character names not in the table are tried with Xlib's keysym name lookup.
  if (key.size() == 1) {
    const KeySym sym = XStringToKeysym(key.c_str());
    if (sym != NoSymbol) return sym;
  }
  return 0;
}

X11Shortcuts::X11Shortcuts(GdkDisplay* display, Handler handler, std::function<void(std::function<void()>)> post)
    : handler_(std::move(handler)), post_(std::move(post)) {
  // Without an X11 display or a connection, x_ stays null and register_shortcut refuses every
  // shortcut.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  x_ = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(display)));
  if (!x_) return;
  // Which ModN NumLock lives on differs between keyboards.
  const KeyCode numlock = XKeysymToKeycode(x_, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(x_)) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        // Each modifier row lists its keycodes; the row holding NumLock's keycode gives the mask
        // bit, e.g. row 4 gives 1 << 4, which is Mod2Mask.
        if (numlock != 0 && map->modifiermap[mod * map->max_keypermod + k] == numlock) numlock_mask_ = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }
  if (numlock_mask_ == 0) numlock_mask_ = Mod2Mask;
  // A non-blocking pipe lets serve drain all wake bytes without blocking; if it cannot be made,
  // the connection is closed and shortcuts stay unavailable.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(x_);
    x_ = nullptr;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

X11Shortcuts::~X11Shortcuts() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      // stop_ is set under the mutex before the wake byte, so serve sees it on waking and returns;
      // the display closes only after the join.
      stop_ = true;
    }
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (x_) XCloseDisplay(x_);
}

bool X11Shortcuts::on_x_thread(const std::function<bool()>& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait releases the mutex, which lets serve take it and run the job.
  job_ = job;
  job_done_ = false;
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  done_.wait(lock, [this] { return job_done_; });
  job_ = nullptr;
  return job_result_;
}

void X11Shortcuts::serve() {
  const int xfd = ConnectionNumber(x_);
  for (;;) {
    // Events Xlib has already queued (read while a request waited for its
    // reply) never show up on the socket again: drain the queue first.
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        on_key_event(event.xkey.keycode, event.xkey.state, event.type == KeyPress);
      }
    }
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // No timeout: the thread sleeps until X data or a wake byte arrives; an interrupted poll loops
    // again, any other poll error ends the thread.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      char buffer[16];
      while (::read(wake_[0], buffer, sizeof(buffer)) > 0) {
      }
      std::lock_guard<std::mutex> g(mutex_);
      if (stop_) return;
      // The job runs with mutex_ held, and job_done_ stops it from running twice when several wake
      // bytes arrive.
      if (job_ && !job_done_) {
        job_result_ = job_();
        job_done_ = true;
        done_.notify_all();
      }
    }
  }
}

bool X11Shortcuts::grab(unsigned keycode, unsigned modifiers, bool take) {
  const ::Window root = DefaultRootWindow(x_);
  // Four variants let the shortcut fire whether CapsLock or NumLock is on: Ctrl+Alt+T is grabbed
  // with Control|Mod1 alone, plus Lock, plus NumLock's mask, and plus both.
  const unsigned variants[] = {0, LockMask, numlock_mask_, LockMask | numlock_mask_};
  // Xlib's error handler is process-wide: swap it only around this request
  // batch and the XSync that collects its errors.
  XSync(x_, False);
  // The first XSync flushed earlier requests, so only errors of this batch are counted.
  g_grab_errors = 0;
  XErrorHandler previous = XSetErrorHandler(count_error);
  for (unsigned extra : variants) {
    if (take) {
      XGrabKey(x_, static_cast<int>(keycode), modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(x_, static_cast<int>(keycode), modifiers | extra, root);
    }
  }
  XSync(x_, False);
  XSetErrorHandler(previous);
  return g_grab_errors == 0;
}

void X11Shortcuts::register_shortcut(const Accelerator& a) {
  if (!x_) throw PlatformError("globale Tastenkürzel sind ohne X11 nicht verfügbar");
  if (is_registered(a)) throw PlatformError("Tastenkombination ist bereits registriert");
  const unsigned long sym = keysym_for(a.key);
  unsigned keycode = 0;
  on_x_thread([&] {
    keycode = sym ? XKeysymToKeycode(x_, sym) : 0;
    return true;
  });
  if (keycode == 0) throw PlatformError("unbekannte Taste: " + a.key);
  const unsigned modifiers = modifiers_of(a);
  grabs_.push_back(Grab{a, keycode, modifiers});
  // The new grab is added before the X job, so the copied list already holds it when the grab
  // succeeds.
  const auto grabs = grabs_;
  const bool taken = on_x_thread([&] {
    if (grab(keycode, modifiers, true)) {
      active_ = grabs;
      return true;
    }
    grab(keycode, modifiers, false);  // release the variants that did succeed
    return false;
  });
  if (!taken) {
    // On refusal the list is rolled back; active_ was never replaced.
    grabs_.pop_back();
    throw PlatformError("Tastenkombination ist bereits vergeben");
  }
}

void X11Shortcuts::unregister_shortcut(const Accelerator& a) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.accelerator == a; });
  // Unknown shortcuts are ignored; without an X connection only the list changes.
  if (it == grabs_.end()) return;
  const Grab removed = *it;
  grabs_.erase(it);
  const auto grabs = grabs_;
  if (x_) {
    on_x_thread([&] {
      grab(removed.keycode, removed.modifiers, false);
      active_ = grabs;
      return true;
    });
  }
}

bool X11Shortcuts::is_registered(const Accelerator& a) {
  return std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.accelerator == a; });
}

void X11Shortcuts::on_key_event(unsigned keycode, unsigned state, bool pressed) {
  std::optional<Accelerator> hit;
  if (pressed) {
    // Lock and NumLock bits are masked out, so each of the four grabbed variants matches the
    // stored modifiers; the last matching grab wins.
    const unsigned relevant = state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
    for (const auto& g : active_) {
      if (g.keycode == keycode && g.modifiers == relevant) hit = g.accelerator;
    }
    if (hit) held_ = hit;
  } else if (held_) {
    // The modifiers may be let go before the key: the release belongs to
    // the combination that was pressed.
    for (const auto& g : active_) {
      // Matched on keycode and the held combination only, since the state at release may lack the
      // modifiers.
      if (g.keycode == keycode && g.accelerator == *held_) hit = held_;
    }
    if (hit) held_.reset();
  }
  if (!hit || !post_) return;
  post_([this, a = *hit, pressed] {
    if (handler_) handler_(a, pressed);
  });
}

}  // namespace tovira::platform::linux_desktop
