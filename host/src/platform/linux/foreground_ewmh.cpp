/*
 * Finds the window another program has active by reading EWMH properties on the root window and on
 * that window, then measures its rectangle including the frame and picks the nearest monitor.
 * probe_foreground runs every X query inside a GDK error trap and a do-while(false) block, so any
 * failing step breaks out without a result, and an X error seen when the trap is popped discards
 * even a finished result. read_property and contains_atom are the shared readers for the lists of
 * longs and atoms.
 */
#include "platform/linux/foreground_ewmh.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/linux/monitors.h"

namespace tovira::platform::linux_desktop {

namespace {

// Reads a 32-bit property as a list of longs (X11 returns format-32 data as
// longs); empty when absent.
std::vector<long> read_property(Display* display, ::Window window, const char* name, Atom type) {
  Atom property = XInternAtom(display, name, False);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  // Reads at most 1024 32-bit items without deleting the property; a property of another type
  // leaves the list empty.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &actual_format, &count,
                         &remaining, &data) == Success &&
      data) {
    // Data in any other format is freed but yields nothing.
    if (actual_format == 32) {
      const long* values = reinterpret_cast<const long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

bool contains_atom(Display* display, const std::vector<long>& atoms, const char* name) {
  // Passing False interns the name if it is new, so the lookup always has a valid atom to compare.
  const Atom wanted = XInternAtom(display, name, False);
  return std::find(atoms.begin(), atoms.end(), static_cast<long>(wanted)) != atoms.end();
}

}  // namespace

std::optional<ForegroundWindow> probe_foreground(GdkDisplay* gdk_display, const std::vector<unsigned long>& own_windows,
                                                 const std::vector<Monitor>& monitors) {
  // Without an X11 display, for example under a native Wayland backend, there is nothing to probe.
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return std::nullopt;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const ::Window root = DefaultRootWindow(display);
  std::optional<ForegroundWindow> result;

  gdk_x11_display_error_trap_push(gdk_display);
  do {
    auto active = read_property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A zero window id means the window manager reports no active window.
    if (active.empty() || active[0] == 0) break;
    const ::Window window = static_cast<::Window>(active[0]);
    if (std::find(own_windows.begin(), own_windows.end(), window) != own_windows.end()) break;

    auto types = read_property(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (contains_atom(display, types, "_NET_WM_WINDOW_TYPE_DESKTOP") ||
        contains_atom(display, types, "_NET_WM_WINDOW_TYPE_DOCK")) {
      break;
    }

    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) break;
    int root_x = 0, root_y = 0;
    ::Window child = 0;
    // Translates the client's own origin (0,0) into root coordinates, as the window's position is
    // relative to its parent.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child)) break;

    auto state = read_property(display, window, "_NET_WM_STATE", XA_ATOM);
    const bool fullscreen = contains_atom(display, state, "_NET_WM_STATE_FULLSCREEN");
    // A full-screen window has no frame; some window managers leave the
    // extents of its earlier frame in place.
    auto extents = fullscreen ? std::vector<long>{} : read_property(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    long left = 0, right = 0, top = 0, bottom = 0;
    // EWMH orders the extents left, right, top, bottom; fewer than four values mean no frame.
    if (extents.size() >= 4) {
      left = extents[0];
      right = extents[1];
      top = extents[2];
      bottom = extents[3];
    }

    ForegroundWindow fg;
    // Example: a client at (100,50) sized 800x600 with extents 2,2,30,2 gives the rectangle
    // (98,20) sized 804x632.
    fg.window = Rect{static_cast<int32_t>(root_x - left), static_cast<int32_t>(root_y - top),
                     static_cast<int32_t>(attributes.width + left + right),
                     static_cast<int32_t>(attributes.height + top + bottom)};
    fg.has_caption = !fullscreen && (top > 0 || left > 0 || right > 0 || bottom > 0);
    auto monitor = nearest_monitor(monitors, fg.window);
    if (!monitor) break;
    fg.monitor = monitor->full;
    result = fg;
  } while (false);
  // A nonzero value means an X error occurred during the trapped queries, for example the window
  // vanishing midway.
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) return std::nullopt;
  return result;
}

}  // namespace tovira::platform::linux_desktop
