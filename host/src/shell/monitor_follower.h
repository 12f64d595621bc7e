// The active-monitor follower: every 100 ms it looks at the monitor of the
// user's foreground window; once that has been another monitor than the
// dock's for 400 ms, the dock moves there (keeping that monitor's stored
// vertical position). Runs as a re-armed timer on the event loop.
#pragma once

#include <cstdint>
#include <optional>

#include "app/host.h"
#include "platform/platform.h"

namespace tovira::shell {

inline constexpr int64_t kFollowTickMs = 100;
inline constexpr int64_t kFollowDwellMs = 400;

// The shell surfaces of Windows (desktop, task bars, task view, start and
// search, window switching) and the EWMH desktop/dock window types: a
// foreground window of one of these classes is never the user's window.
// Compared over at most the first 64 characters of the class name.
bool is_shell_window_class(const std::string& window_class);

// The foreground probe with the shell classes filtered out.
std::optional<platform::ForegroundWindow> user_foreground(HostContext& ctx);

// Setup step: starts the follower.
void start_monitor_follower(HostContext& ctx);

}  // namespace tovira::shell
