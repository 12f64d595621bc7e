#include "platform/linux/shortcuts_x11.h"

#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>

namespace tovira::platform::linux_desktop {

namespace {

GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const bool handled = static_cast<X11Shortcuts*>(self)->on_key_event(event->xkey.keycode, event->xkey.state,
                                                                       event->type == KeyPress);
  return handled ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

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
    if (std::isalpha(c)) return XK_a + (std::tolower(c) - 'a');
    if (std::isdigit(c)) return XK_0 + (c - '0');
  }
  const std::string k = lower(key);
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
  if (key.size() == 1) {
    const KeySym sym = XStringToKeysym(key.c_str());
    if (sym != NoSymbol) return sym;
  }
  return 0;
}

X11Shortcuts::X11Shortcuts(GdkDisplay* display, Handler handler)
    : display_(display && GDK_IS_X11_DISPLAY(display) ? display : nullptr), handler_(std::move(handler)) {
  if (!display_) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  // Which ModN NumLock lives on differs between keyboards.
  const KeyCode numlock = XKeysymToKeycode(x, XK_Num_Lock);
  if (XModifierKeymap* map = XGetModifierMapping(x)) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (numlock != 0 && map->modifiermap[mod * map->max_keypermod + k] == numlock) numlock_mask_ = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }
  if (numlock_mask_ == 0) numlock_mask_ = Mod2Mask;
  gdk_window_add_filter(nullptr, key_filter, this);
}

X11Shortcuts::~X11Shortcuts() {
  if (display_) gdk_window_remove_filter(nullptr, key_filter, this);
}

bool X11Shortcuts::grab(unsigned keycode, unsigned modifiers, bool take) {
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const ::Window root = DefaultRootWindow(x);
  const unsigned variants[] = {0, LockMask, numlock_mask_, LockMask | numlock_mask_};
  gdk_x11_display_error_trap_push(display_);
  for (unsigned extra : variants) {
    if (take) {
      XGrabKey(x, static_cast<int>(keycode), modifiers | extra, root, True, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(x, static_cast<int>(keycode), modifiers | extra, root);
    }
  }
  return gdk_x11_display_error_trap_pop(display_) == 0;
}

void X11Shortcuts::register_shortcut(const Accelerator& a) {
  if (!display_) throw PlatformError("globale Tastenkürzel sind ohne X11 nicht verfügbar");
  if (is_registered(a)) throw PlatformError("Tastenkombination ist bereits registriert");
  const unsigned long sym = keysym_for(a.key);
  Display* x = GDK_DISPLAY_XDISPLAY(display_);
  const KeyCode keycode = sym ? XKeysymToKeycode(x, sym) : 0;
  if (keycode == 0) throw PlatformError("unbekannte Taste: " + a.key);
  const unsigned modifiers = modifiers_of(a);
  if (!grab(keycode, modifiers, true)) {
    grab(keycode, modifiers, false);  // release the variants that did succeed
    throw PlatformError("Tastenkombination ist bereits vergeben");
  }
  grabs_.push_back(Grab{a, keycode, modifiers});
}

void X11Shortcuts::unregister_shortcut(const Accelerator& a) {
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.accelerator == a; });
  if (it == grabs_.end()) return;
  if (display_) grab(it->keycode, it->modifiers, false);
  grabs_.erase(it);
}

bool X11Shortcuts::is_registered(const Accelerator& a) {
  return std::any_of(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.accelerator == a; });
}

bool X11Shortcuts::on_key_event(unsigned keycode, unsigned state, bool pressed) {
  const unsigned relevant = state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
  for (const auto& g : grabs_) {
    if (g.keycode == keycode && g.modifiers == relevant) {
      // Copy: the handler may unregister shortcuts.
      const Accelerator a = g.accelerator;
      if (handler_) handler_(a, pressed);
      return true;
    }
  }
  return false;
}

}  // namespace tovira::platform::linux_desktop
