// Monitors of the GDK display, in physical pixels.
#pragma once

#include <vector>

#include "platform/platform.h"

typedef struct _GdkDisplay GdkDisplay;

namespace tovira::platform::linux_desktop {

// Every monitor of `display`: geometry and work area scaled from GDK's
// logical pixels by the monitor's scale factor, the primary flag (the first
// monitor when the display names none), and the key: the monitor's model
// (the RandR output name on X11) or, without one, "<x>x<y>" of its top-left
// corner in physical pixels.
std::vector<Monitor> list_monitors(GdkDisplay* display);

// The monitor nearest to `r`: the one sharing the largest area with it, or,
// when none overlaps, the one whose centre is closest. Nothing when `monitors`
// is empty.
std::optional<Monitor> nearest_monitor(const std::vector<Monitor>& monitors, const Rect& r);

}  // namespace tovira::platform::linux_desktop
