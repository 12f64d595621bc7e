// The foreground probe and the user notification state.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/platform.h"

namespace tovira::platform::windows {

// The foreground window when it belongs to another process than `own_pid`:
// its rectangle (GetWindowRect), the full rectangle of the monitor nearest
// to it, whether both bits of WS_CAPTION are set in its style, and its class
// name (at most 64 UTF-16 units; the shell's classes are filtered by the
// host). Nothing when there is no foreground window, it is the process's
// own, or a query fails.
std::optional<ForegroundWindow> probe_foreground(DWORD own_pid);

// The same for a given window (the probe's work after GetForegroundWindow).
std::optional<ForegroundWindow> describe_foreground(HWND window, DWORD own_pid);

// 0..3 from a QUERY_USER_NOTIFICATION_STATE value: QUNS_RUNNING_D3D_FULL_SCREEN
// 3, QUNS_PRESENTATION_MODE 2, QUNS_BUSY 1, everything else 0.
int notification_state_from(int quns);

// SHQueryUserNotificationState mapped as above; 0 when the query fails.
int query_notification_state();

}  // namespace tovira::platform::windows
