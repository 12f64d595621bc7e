#include "shell/panel.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "shell/dock.h"
#include "shell/privacy_guard.h"
#include "shell/shell_common.h"
#include "shell/tray_pause.h"

namespace tovira::shell {

namespace {

constexpr double kGap = 8;
constexpr double kMargin = 16;
constexpr double kWidth = 420;
constexpr double kFocusWidth = 960;

constexpr std::array<const char*, 6> kViews{"home", "projects", "tasks", "notes", "calendar", "game"};

PanelState& require_state(HostContext& ctx) {
  PanelState* s = ctx.states.find<PanelState>();
  if (!s) throw CommandError("Panel-Zustand fehlt");
  return *s;
}

DockSide current_side(HostContext& ctx) {
  return dock_mode(ctx, false).side;  // broken store lock reads "right"
}

void layout_dock_quietly(HostContext& ctx, bool panel_visible) {
  try {
    layout_dock(ctx, panel_visible);
  } catch (const std::exception&) {
  }
}

// show_panel with the PanelState lock already held.
void show_locked(HostContext& ctx, PanelData& data, const std::string& view, double requested_at,
                 const std::optional<std::string>& intent, std::optional<std::string> source) {
  platform::Window* panel = ctx.platform.window("panel");
  if (!panel) throw CommandError("Panel-Fenster fehlt");
  if (data.visible) {
    source.reset();
  } else {
    // A tabbed dock expands first, so the panel is placed beside the full dock.
    layout_dock_quietly(ctx, true);
    place_panel(ctx, data.focus_mode);
    if (PanelState* state = ctx.states.find<PanelState>()) ++state->shows;
  }
  ctx.events.emit("panel:show", Json{{"view", view},
                                     {"requestedAt", requested_at},
                                     {"intent", intent ? Json(*intent) : Json(nullptr)},
                                     {"source", source ? Json(*source) : Json(nullptr)}});
  panel->show();
  panel->focus();
  data.visible = true;
  data.view = view;
  ctx.events.emit("panel:status", panel_status_json(data));
  layout_dock_quietly(ctx, true);
}

// hide_panel with the PanelState lock already held.
void hide_locked(HostContext& ctx, PanelData& data) {
  if (platform::Window* panel = ctx.platform.window("panel")) panel->hide();
  data.visible = false;
  data.focus_mode = false;
  ctx.events.emit("panel:status", panel_status_json(data));
  layout_dock_quietly(ctx, false);
}

bool window_focused(HostContext& ctx, const char* label) {
  platform::Window* w = ctx.platform.window(label);
  if (!w) return false;
  try {
    return w->is_focused();
  } catch (const std::exception&) {
    return false;
  }
}

// `shows` is the panel's show count when the focus was lost.
void blur_hide_check(HostContext& ctx, uint64_t shows) {
  if (window_focused(ctx, "panel") || window_focused(ctx, "dock")) return;
  PanelState* state = ctx.states.find<PanelState>();
  if (!state) return;
  try {
    with_lock(state->data, [&](PanelData& data) {
      if (!data.visible || data.pinned || state->shows.load() != shows) return;
      data.hidden_at = ctx.platform.clock().monotonic_ms();
      hide_locked(ctx, data);
    });
  } catch (const std::exception&) {
    // A broken lock or a failing hide: the check does nothing more.
  }
}

}  // namespace

bool is_dock_view(const std::string& view) {
  return std::find(kViews.begin(), kViews.end(), view) != kViews.end();
}

Json panel_status_json(const PanelData& data) {
  return Json{{"visible", data.visible},
              {"view", data.view ? Json(*data.view) : Json(nullptr)},
              {"focusMode", data.focus_mode}};
}

bool panel_visible(HostContext& ctx) {
  PanelState* state = ctx.states.find<PanelState>();
  if (!state) return false;
  try {
    return state->data.lock()->visible;
  } catch (const PoisonedLock&) {
    return false;
  }
}

void place_panel(HostContext& ctx, bool focus_mode) {
  platform::Window* panel = ctx.platform.window("panel");
  platform::Window* dock = ctx.platform.window("dock");
  if (!panel || !dock) return;
  auto monitor = monitor_of(ctx, *dock);
  if (!monitor) return;
  const platform::Rect& area = monitor->work;
  const double s = monitor->scale;
  const platform::Point dock_at = dock->outer_position();
  const uint32_t dock_width = dock->outer_size().width;
  const int64_t dock_right = dock_width < 1 ? int64_t(dock_at.x) : int64_t(dock_at.x) + dock_width;

  const int64_t gap = round_i32(kGap * s);
  const int64_t margin = round_i32(kMargin * s);
  const int64_t wanted = std::max<int64_t>(round_i32(s * (focus_mode ? kFocusWidth : kWidth)), 0);

  // Computed for a dock on the right; a left dock is the mirror image about
  // the work area (m = 2 * area x + w).
  const bool left = current_side(ctx) == DockSide::Left;
  const int64_t m = int64_t(area.x) * 2 + area.width;
  const int64_t edge = left ? m - dock_right : int64_t(dock_at.x);
  const int64_t a = edge - gap;
  const int64_t room = std::max<int64_t>(a - margin - area.x, 0);
  const int64_t width = std::min(room, wanted);
  const int64_t right_x = a - width;
  const int64_t x = left ? m - width - right_x : right_x;

  const int64_t y = int64_t(area.y) + margin;
  const int64_t height = std::max<int64_t>(int64_t(area.height) - 2 * margin, 0);

  const platform::Point at{clamp_i32(x), clamp_i32(y)};
  panel->set_position(at);
  panel->set_size(platform::Size{uint32_t(std::min<int64_t>(width, UINT32_MAX)),
                                 uint32_t(std::min<int64_t>(height, UINT32_MAX))});
  panel->set_position(at);
}

void show_panel(HostContext& ctx, const std::string& view, double requested_at,
                const std::optional<std::string>& intent, const std::optional<std::string>& source) {
  PanelState& state = require_state(ctx);
  with_lock(state.data, [&](PanelData& data) { show_locked(ctx, data, view, requested_at, intent, source); });
}

void hide_panel(HostContext& ctx) {
  PanelState& state = require_state(ctx);
  with_lock(state.data, [&](PanelData& data) { hide_locked(ctx, data); });
}

void hide_panel_quietly(HostContext& ctx, const char* what) {
  try {
    if (panel_visible(ctx)) hide_panel(ctx);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovira: %s: %s\n", what, e.what());
  }
}

void reveal_panel(HostContext& ctx, const std::string& source) {
  // While a full-screen application or presentation is in front, the panel
  // the user asked for shows alone: the dock stays with the guard, which
  // brings it back when full screen ends.
  if (!is_paused(ctx) && !fullscreen_guard_hiding(ctx)) {
    if (platform::Window* dock = ctx.platform.window("dock")) {
      try {
        if (!dock->is_visible()) dock->show_no_activate();
      } catch (const std::exception&) {
        // The panel is what was asked for; a dock that cannot be shown stays as it is.
      }
    }
  }
  PanelState& state = require_state(ctx);
  with_lock(state.data, [&](PanelData& data) {
    const std::string view = data.view.value_or("home");
    show_locked(ctx, data, view, ctx.platform.clock().now_ms(), std::nullopt, source);
  });
}

void on_focus_lost(HostContext& ctx, const std::string& label) {
  if (label != "panel" && label != "dock") return;
  PanelState* state = ctx.states.find<PanelState>();
  if (!state) return;
  const uint64_t shows = state->shows.load();
  ctx.platform.loop().start_timer(kBlurCheckDelayMs, [&ctx, shows] { blur_hide_check(ctx, shows); });
}

void setup_panel_state(HostContext& ctx) { ctx.states.add(std::make_unique<PanelState>()); }

void register_panel_commands(CommandTable& table) {
  // panel_toggle: a dock button. The open view's button closes the panel,
  // also when a focus loss hid it within the last 300 ms (the click itself
  // took the focus); any other view is shown.
  table.add("panel_toggle", {{"view", ArgType::String}, {"requestedAt", ArgType::Number}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              const std::string view = call.args["view"].get<std::string>();
              if (!is_dock_view(view)) throw CommandError("unbekannte Ansicht: " + view);
              const double requested_at = call.args["requestedAt"].get<double>();
              PanelState& state = require_state(ctx);
              return with_lock(state.data, [&](PanelData& data) -> Json {
                const int64_t now = ctx.platform.clock().monotonic_ms();
                const bool recently_hidden = data.hidden_at && now - *data.hidden_at < kToggleGraceMs;
                data.hidden_at.reset();
                if (data.view == view && (data.visible || recently_hidden)) {
                  hide_locked(ctx, data);
                } else {
                  show_locked(ctx, data, view, requested_at, std::nullopt, "click");
                }
                return panel_status_json(data);
              });
            });

  table.add("panel_reveal", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    reveal_panel(ctx, "other");
    return nullptr;
  });

  table.add("panel_hide", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    hide_panel(ctx);
    return nullptr;
  });

  // panel_set_pinned: a pinned panel ignores focus loss. Nothing else changes.
  table.add("panel_set_pinned", {{"pinned", ArgType::Boolean}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    with_lock(require_state(ctx).data, [&](PanelData& data) { data.pinned = call.args["pinned"].get<bool>(); });
    return nullptr;
  });

  // panel_set_focus_mode: the wide layout, placed at once (also while hidden).
  // A placement failure answers its text and leaves the flag stored.
  table.add("panel_set_focus_mode", {{"enabled", ArgType::Boolean}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              return with_lock(require_state(ctx).data, [&](PanelData& data) -> Json {
                data.focus_mode = call.args["enabled"].get<bool>();
                place_panel(ctx, data.focus_mode);
                ctx.events.emit("panel:status", panel_status_json(data));
                layout_dock_quietly(ctx, data.visible);
                return panel_status_json(data);
              });
            });
}

}  // namespace tovira::shell
