/*
 * Moves the dock to the monitor where the user is working. A timer, re-armed after each tick,
 * compares the monitor of the user's foreground window with the monitor the follower believes
 * holds the dock. A different monitor becomes a candidate stamped with the time it was first seen.
 * Once the candidate has lasted kFollowDwellMs, a layout on that monitor is posted to the loop,
 * and the candidate becomes the dock's monitor. FollowerState lives in ctx.states and is reached
 * by reference from every timer callback.
 */
#include "shell/monitor_follower.h"

#include <array>

#include "shell/dock.h"
#include "shell/panel.h"

namespace tovira::shell {

namespace {

struct Candidate {
  platform::Rect monitor;
  int64_t since = 0;  // monotonic ms when first seen
};

// Lives on the loop thread only; the follower's own memory.
struct FollowerState {
  // Set when a move is posted, whether or not the layout succeeds. It is reread from the dock
  // window only at start and during drags.
  std::optional<platform::Rect> dock_monitor;
  std::optional<Candidate> candidate;
};

// A missing dock window or a failing query gives nullopt, which differs from any foreground
// monitor.
std::optional<platform::Rect> dock_monitor_rect(HostContext& ctx) {
  platform::Window* dock = ctx.platform.window("dock");
  if (!dock) return std::nullopt;
  try {
    if (auto m = monitor_of(ctx, *dock)) return m->full;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// A missing DockState or a poisoned lock counts as not dragging.
bool dragging(HostContext& ctx) {
  DockState* dock = ctx.states.find<DockState>();
  if (!dock) return false;
  try {
    return dock->drag.lock()->dragging;
  } catch (const PoisonedLock&) {
    return false;
  }
}

// The monitor is matched by its full rect, so one that has disappeared meanwhile moves nothing.
// Layout errors are swallowed.
void move_dock_to(HostContext& ctx, const platform::Rect& full) {
  for (const auto& m : ctx.platform.monitors()) {
    if (m.full != full) continue;
    try {
      layout_dock_on(ctx, m, panel_visible(ctx));
    } catch (const std::exception&) {
    }
    return;
  }
}

void tick(HostContext& ctx, FollowerState& state) {
  // During a drag the user places the dock, so the follower adopts its monitor and will not pull
  // it back afterwards.
  if (dragging(ctx)) {
    state.dock_monitor = dock_monitor_rect(ctx);
    state.candidate.reset();
    return;
  }
  auto fg = user_foreground(ctx);
  // Shell surfaces count as no foreground window, so clicking a task bar on another monitor drops
  // the candidate.
  if (!fg || fg->monitor == state.dock_monitor) {
    state.candidate.reset();
    return;
  }
  const int64_t now = ctx.platform.clock().monotonic_ms();
  // A new candidate monitor restarts the dwell from now.
  if (!state.candidate || state.candidate->monitor != fg->monitor) {
    state.candidate = Candidate{fg->monitor, now};
  }
  // With ticks 100 ms apart and the candidate first seen at 1000 ms, ticks at 1100, 1200 and 1300
  // fall short, and the tick at 1400 reaches 400 and moves the dock.
  if (now - state.candidate->since >= kFollowDwellMs) {
    const platform::Rect target = state.candidate->monitor;
    ctx.platform.loop().post([&ctx, target] { move_dock_to(ctx, target); });
    state.dock_monitor = target;
    state.candidate.reset();
  }
}

void arm(HostContext& ctx, FollowerState& state) {
  // Each callback arms the next timer after its tick, so the chain continues for as long as
  // callbacks run.
  ctx.platform.loop().start_timer(kFollowTickMs, [&ctx, &state] {
    tick(ctx, state);
    arm(ctx, state);
  });
}

}  // namespace

bool is_shell_window_class(const std::string& window_class) {
  static const std::array<const char*, 10> kShellClasses{
      "Progman",           "WorkerW",
      "Shell_TrayWnd",     "Shell_SecondaryTrayWnd",
      "MultitaskingViewFrame", "XamlExplorerHostIslandWindow",
      "ForegroundStaging", "TaskSwitcherWnd",
      "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK"};
  // Only the first 64 characters are compared; each listed name is shorter, so a longer class
  // never matches.
  const std::string name = window_class.substr(0, 64);
  for (const char* c : kShellClasses) {
    if (name == c) return true;
  }
  return false;
}

std::optional<platform::ForegroundWindow> user_foreground(HostContext& ctx) {
  std::optional<platform::ForegroundWindow> fg;
  try {
    fg = ctx.platform.foreground_probe();
  } catch (const std::exception&) {
    return std::nullopt;  // a failed query counts as no foreground window
  }
  if (fg && is_shell_window_class(fg->window_class)) return std::nullopt;
  return fg;
}

void start_monitor_follower(HostContext& ctx) {
  auto state = std::make_unique<FollowerState>();
  state->dock_monitor = dock_monitor_rect(ctx);
  FollowerState& s = ctx.states.add(std::move(state));
  arm(ctx, s);
}

}  // namespace tovira::shell
