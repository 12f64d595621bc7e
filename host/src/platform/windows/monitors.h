// Monitors, their work areas and scale factors, in physical pixels.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace tovira::platform::windows {

// Every monitor (EnumDisplayMonitors): full rectangle and work area from
// GetMonitorInfoW, the scale factor from GetDpiForMonitor's effective DPI
// over 96, the primary flag, and the key: the display device name
// ("\\.\DISPLAY1"), or "<x>x<y>" of the top-left corner without one. The
// process is per-monitor DPI aware (v2), so every value is physical pixels.
std::vector<Monitor> list_monitors();

// The monitor of a handle, as above; nothing when the system does not know it.
std::optional<Monitor> describe_monitor(HMONITOR monitor);

// The effective DPI of `monitor` over 96 (1.0 when it cannot be asked).
double monitor_scale(HMONITOR monitor);

Rect to_rect(const RECT& r);

// Makes the process per-monitor DPI aware (v2) unless it already has an
// awareness (a manifest's). Call before the first window is created.
void make_dpi_aware();

}  // namespace tovira::platform::windows
