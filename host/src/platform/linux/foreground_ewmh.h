// The foreground probe over EWMH (_NET_ACTIVE_WINDOW and friends).
#pragma once

#include <optional>
#include <vector>

#include "platform/platform.h"

typedef struct _GdkDisplay GdkDisplay;

namespace tovira::platform::linux_desktop {

// The active window of another program as the window manager reports it:
// its outer rectangle (client geometry plus _NET_FRAME_EXTENTS) in physical
// pixels, the monitor nearest to it, and `has_caption` standing for a framed,
// normal window: not _NET_WM_STATE_FULLSCREEN and with a frame from the
// window manager. Nothing when no window manager publishes an active window,
// the active window is one of `own_windows`, it is a shell surface (EWMH
// desktop or dock type), or any query fails (e.g. the window vanished).
std::optional<ForegroundWindow> probe_foreground(GdkDisplay* display, const std::vector<unsigned long>& own_windows,
                                                 const std::vector<Monitor>& monitors);

}  // namespace tovira::platform::linux_desktop
