/*
 * Keeps the dock and the panel out of screen captures when the stored setting asks for it, and
 * hides both while something full-screen is in front. setup_privacy reads privacy.json into a
 * PrivacyState and applies the exclusion; the commands change a setting under that state's lock,
 * save it and answer with the status object. start_fullscreen_guard registers a GuardState and a
 * self-rearming timer whose ticks compare fullscreen_now with the guard's hidden flag and act only
 * when the two disagree.
 */
#include "shell/privacy_guard.h"

#include <atomic>

#include "settings/settings_file.h"
#include "shell/monitor_follower.h"
#include "shell/panel.h"
#include "shell/shell_common.h"
#include "shell/tray_pause.h"

namespace tovira::shell {

// The guard's own memory: whether it holds the dock hidden. Written by the
// guard only; read by the pause code when a pause ends.
struct GuardState {
  // Starts false, so a guard started while full screen is already in front hides both windows at
  // its first tick.
  std::atomic<bool> hidden = false;
};

namespace {

Json status_json(const PrivacyData& data) {
  return Json{{"hideFromCapture", data.settings.hide_from_capture},
              {"applied", data.applied},
              {"hideInFullscreen", data.settings.hide_in_fullscreen}};
}

// With no settings path the choice lives in memory only; the file holds the two settings, never
// `applied`.
void save(const PrivacyState& state, const Privacy& p) {
  if (state.path.empty()) return;
  settings::write_pretty(state.path, Json{{"hideFromCapture", p.hide_from_capture},
                                          {"hideInFullscreen", p.hide_in_fullscreen}});
}

PrivacyState& require_state(HostContext& ctx) {
  PrivacyState* s = ctx.states.find<PrivacyState>();
  if (!s) throw CommandError("Privatsphäre-Zustand fehlt");
  return *s;
}

// A missing state counts as on, matching the default of hide_in_fullscreen.
bool guard_enabled(HostContext& ctx) {
  PrivacyState* state = ctx.states.find<PrivacyState>();
  if (!state) return true;
  try {
    return state->data.lock()->settings.hide_in_fullscreen;
  } catch (const PoisonedLock&) {
    return true;  // a broken lock counts as on
  }
}

// Without a dock window nothing is hidden, not even the panel. A failing dock hide is swallowed,
// so the guard still records itself as hiding.
void hide_windows(HostContext& ctx) {
  platform::Window* dock = ctx.platform.window("dock");
  if (!dock) return;
  hide_panel_quietly(ctx, "full-screen guard panel");
  try {
    dock->hide();  // also when the panel would not hide
  } catch (const std::exception&) {
  }
}

// Brings back the dock only; the panel stays hidden until something reveals it. While paused the
// dock stays hidden, and apply_pause shows it when the pause ends.
void restore_dock(HostContext& ctx) {
  platform::Window* dock = ctx.platform.window("dock");
  if (!dock || is_paused(ctx)) return;
  try {
    dock->show_no_activate();
  } catch (const std::exception&) {
  }
}

// Acts only on a change: hidden false with full screen true hides the windows once, later
// full-screen ticks do nothing, and the first tick without full screen shows the dock. Turning the
// setting off while hiding restores the dock at the next tick.
void guard_tick(HostContext& ctx, GuardState& guard) {
  if (!guard_enabled(ctx)) {
    if (guard.hidden) {
      guard.hidden = false;
      restore_dock(ctx);
    }
    return;
  }
  const bool full = fullscreen_now(ctx);
  if (!guard.hidden && full) {
    guard.hidden = true;
    hide_windows(ctx);
  } else if (guard.hidden && !full) {
    guard.hidden = false;
    restore_dock(ctx);
  }
}

void arm(HostContext& ctx, GuardState& guard) {
  // A one-shot timer rearmed after each tick, so ticks never overlap and the first comes
  // kGuardPeriodMs after start; ctx and the registered GuardState are captured by reference.
  ctx.platform.loop().start_timer(kGuardPeriodMs, [&ctx, &guard] {
    guard_tick(ctx, guard);
    arm(ctx, guard);
  });
}

}  // namespace

// A missing key keeps its default; when the reader reports any problem both values fall back to
// the defaults, including one that was read.
Privacy read_privacy_file(const std::filesystem::path& path) {
  Privacy defaults;
  if (path.empty()) return defaults;
  auto object = settings::read_object(path);
  if (!object) return defaults;
  settings::MemberReader reader(*object);
  Privacy p;
  if (auto v = reader.boolean("hideFromCapture")) p.hide_from_capture = *v;
  if (auto v = reader.boolean("hideInFullscreen")) p.hide_in_fullscreen = *v;
  return reader.ok() ? p : defaults;
}

bool apply_capture_exclusion(HostContext& ctx, bool enabled) {
  bool all = true;
  for (const char* label : {"dock", "panel"}) {
    platform::Window* w = ctx.platform.window(label);
    if (!w) continue;
    try {
      // The call comes before `&& all`, so every window is still asked after an earlier failure.
      all = w->set_capture_excluded(enabled) && all;
    } catch (const std::exception&) {
      all = false;
    }
  }
  return all;
}

bool fullscreen_now(HostContext& ctx) {
  const int state = ctx.platform.notification_state();
  if (state == 2 || state == 3) return true;  // presentation, exclusive full screen
  auto fg = user_foreground(ctx);
  // Otherwise full screen means a captionless foreground window covering its whole monitor.
  if (!fg || fg->has_caption) return false;
  const auto& w = fg->window;
  const auto& m = fg->monitor;
  // Sums are taken in 64 bits so x + width cannot overflow. Example: monitor 0,0 sized 1920x1080,
  // window -8,-8 sized 1936x1096 give 1928 ≥ 1920 and 1088 ≥ 1080, so true.
  return w.x <= m.x && w.y <= m.y && int64_t(w.x) + w.width >= int64_t(m.x) + m.width &&
         int64_t(w.y) + w.height >= int64_t(m.y) + m.height;
}

void setup_privacy(HostContext& ctx) {
  std::filesystem::path path = ctx.settings_file("privacy.json");
  PrivacyState& state = ctx.states.add(std::make_unique<PrivacyState>(path, read_privacy_file(path)));
  // The setting is read in one locking and `applied` stored in another, so the window calls run
  // without the lock held.
  const bool enabled = state.data.lock()->settings.hide_from_capture;
  const bool applied = apply_capture_exclusion(ctx, enabled);
  state.data.lock()->applied = applied;
}

bool fullscreen_guard_hiding(HostContext& ctx) {
  const GuardState* guard = ctx.states.find<GuardState>();
  return guard && guard->hidden;
}

void start_fullscreen_guard(HostContext& ctx) {
  GuardState& guard = ctx.states.add(std::make_unique<GuardState>());
  arm(ctx, guard);
}

void register_privacy_commands(CommandTable& table) {
  table.add("privacy_get", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    return with_lock(require_state(ctx).data, [](PrivacyData& data) { return status_json(data); });
  });

  // The choice is stored even when the platform refuses it; `applied` says
  // whether it took effect.
  table.add("privacy_set_hide_from_capture", {{"enabled", ArgType::Boolean}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              PrivacyState& state = require_state(ctx);
              return with_lock(state.data, [&](PrivacyData& data) {
                data.settings.hide_from_capture = call.args["enabled"].get<bool>();
                // Applied and saved while the lock is held, so two concurrent sets cannot
                // interleave.
                data.applied = apply_capture_exclusion(ctx, data.settings.hide_from_capture);
                save(state, data.settings);
                return status_json(data);
              });
            });

  // The guard picks the change up at its next tick.
  table.add("privacy_set_hide_in_fullscreen", {{"enabled", ArgType::Boolean}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              PrivacyState& state = require_state(ctx);
              return with_lock(state.data, [&](PrivacyData& data) {
                data.settings.hide_in_fullscreen = call.args["enabled"].get<bool>();
                save(state, data.settings);
                return status_json(data);
              });
            });
}

}  // namespace tovira::shell
