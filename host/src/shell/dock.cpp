#include "shell/dock.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_file.h"
#include "shell/panel.h"
#include "shell/shell_common.h"

namespace tovira::shell {

namespace {

// Logical sizes of the dock.
constexpr double kFullWidth = 56;
constexpr double kFullHeight = 404;
constexpr double kTabWidth = 6;
constexpr double kTabHeight = 96;
constexpr double kEdgeGap = 8;
constexpr double kMinScale = 0.5;
constexpr double kDefaultFraction = 0.5;

DockState* dock_state(HostContext& ctx) { return ctx.states.find<DockState>(); }

void save(DockState& state, const DockStore& store) {
  // A failed write keeps the change in memory only.
  if (!state.path.empty()) settings::write_pretty(state.path, dock_store_to_json(store));
}

double stored_fraction(DockState& state, const std::string& key) {
  try {
    auto store = state.store.lock();
    auto it = store->positions.find(key);
    if (it == store->positions.end() || !std::isfinite(it->second)) return kDefaultFraction;
    return std::clamp(it->second, 0.0, 1.0);
  } catch (const PoisonedLock&) {
    return kDefaultFraction;
  }
}

// Fails with "kein Drag aktiv" unless a drag is recorded; a broken drag
// lock counts as no drag.
int32_t drag_start_y(DockState& state) {
  try {
    auto drag = state.drag.lock();
    if (drag->dragging) return drag->start_y;
  } catch (const PoisonedLock&) {
  }
  throw CommandError("kein Drag aktiv");
}

// The y range the dock's top edge may take on a work area for a window of
// height `d`: area y .. area y + max(h - d, 0).
int32_t clamp_top(const platform::Rect& area, int64_t y, int64_t d) {
  const int64_t low = area.y;
  const int64_t high = int64_t(area.y) + std::max<int64_t>(int64_t(area.height) - d, 0);
  return clamp_i32(std::clamp(y, low, high));
}

Json mode_after_layout(HostContext& ctx) {
  const bool visible = panel_visible(ctx);
  try {
    layout_dock(ctx, visible);
  } catch (const std::exception&) {
    // Layout failures after a command are ignored; the mode is still answered.
  }
  return dock_mode(ctx, visible).to_json();
}

DockState& require_state(HostContext& ctx) {
  DockState* s = dock_state(ctx);
  if (!s) throw CommandError("Dock-Zustand fehlt");
  return *s;
}

}  // namespace

const char* dock_side_name(DockSide side) { return side == DockSide::Left ? "left" : "right"; }

Json DockMode::to_json() const {
  return Json{{"collapsed", collapsed}, {"autoHide", auto_hide}, {"side", dock_side_name(side)}, {"tab", tab}};
}

DockStore read_dock_store(const std::filesystem::path& path) {
  DockStore store;
  if (path.empty()) return store;
  auto object = settings::read_object(path);
  if (!object) return store;
  settings::MemberReader reader(*object);
  DockStore read;
  if (const Json* positions = reader.member("positions")) {
    if (!positions->is_object()) return store;
    for (const auto& [key, value] : positions->items()) {
      // null is how a non-finite fraction is written; it reads as "no value".
      if (value.is_null()) {
        read.positions[key] = std::nan("");
      } else if (value.is_number()) {
        read.positions[key] = value.get<double>();
      } else {
        return store;
      }
    }
  }
  if (auto v = reader.boolean("collapsed")) read.collapsed = *v;
  if (auto v = reader.boolean("auto_hide")) read.auto_hide = *v;
  if (auto v = reader.string("side")) {
    if (*v == "right") {
      read.side = DockSide::Right;
    } else if (*v == "left") {
      read.side = DockSide::Left;
    } else {
      return store;
    }
  }
  return reader.ok() ? read : store;
}

Json dock_store_to_json(const DockStore& store) {
  Json positions = Json::object();
  for (const auto& [key, f] : store.positions) {
    positions[key] = std::isfinite(f) ? Json(f) : Json(nullptr);
  }
  return Json{{"positions", positions},
              {"collapsed", store.collapsed},
              {"auto_hide", store.auto_hide},
              {"side", dock_side_name(store.side)}};
}

DockMode dock_mode(HostContext& ctx, bool panel_visible) {
  DockMode mode;
  bool peek = false;
  if (DockState* state = dock_state(ctx)) {
    try {
      auto store = state->store.lock();
      mode.collapsed = store->collapsed;
      mode.auto_hide = store->auto_hide;
      mode.side = store->side;
    } catch (const PoisonedLock&) {
    }
    try {
      peek = *state->peek.lock();
    } catch (const PoisonedLock&) {
    }
  }
  mode.tab = (mode.collapsed || (mode.auto_hide && !peek)) && !panel_visible;
  return mode;
}

std::optional<platform::Monitor> monitor_of(HostContext& ctx, platform::Window& window) {
  if (auto m = window.current_monitor()) return m;
  return ctx.platform.primary_monitor();
}

void layout_dock(HostContext& ctx, bool panel_visible) {
  platform::Window* dock = ctx.platform.window("dock");
  if (!dock) return;
  auto monitor = monitor_of(ctx, *dock);
  if (!monitor) return;
  layout_dock_on(ctx, *monitor, panel_visible);
}

void layout_dock_on(HostContext& ctx, const platform::Monitor& monitor, bool panel_visible) {
  platform::Window* dock = ctx.platform.window("dock");
  DockState* state = dock_state(ctx);
  if (!dock || !state) return;
  const double s = monitor.scale;
  // NaN and anything below the minimum use the minimum.
  const double S = s >= kMinScale ? s : kMinScale;
  const uint32_t W = round_u32(kFullWidth * S);
  const uint32_t H = round_u32(kFullHeight * S);
  const double f = stored_fraction(*state, monitor.key);

  const DockMode mode = dock_mode(ctx, panel_visible);
  ctx.events.emit("dock:mode", mode.to_json());

  const platform::Rect& area = monitor.work;
  const int64_t w = area.width;  // an int32 already fits the 2147483647 cap
  const int64_t h = area.height;
  uint32_t width, height;
  int64_t x;
  if (mode.tab) {
    width = round_u32(kTabWidth * S);
    height = round_u32(kTabHeight * S);
    x = mode.side == DockSide::Left ? int64_t(area.x) : int64_t(area.x) + w - width;
  } else {
    width = W;
    height = H;
    const int64_t g = round_i32(kEdgeGap * s);  // the unclamped scale
    x = mode.side == DockSide::Left ? int64_t(area.x) + g : int64_t(area.x) + w - g - W;
  }
  const int64_t free_height = std::max<int64_t>(h - int64_t(H), 0);
  const int64_t centre = height > H ? 0 : (int64_t(H) - int64_t(height)) / 2;
  const int64_t y = int64_t(area.y) + centre + round_i32(double(free_height) * f);
  const platform::Point at{clamp_i32(x), clamp_i32(y)};

  dock->set_position(at);
  if (dock->outer_size() == platform::Size{width, height}) return;
  dock->set_size(platform::Size{width, height});
  dock->set_position(at);
}

void setup_dock(HostContext& ctx) {
  std::filesystem::path path = ctx.settings_file("dock.json");
  ctx.states.add(std::make_unique<DockState>(path, read_dock_store(path)));
  // Throws on a failing window call: the start is aborted.
  layout_dock(ctx, false);
}

void register_dock_commands(CommandTable& table) {
  // dock_mode_get: the mode for the current panel visibility; changes nothing.
  table.add("dock_mode_get", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    return dock_mode(ctx, panel_visible(ctx)).to_json();
  });

  // dock_set_collapsed: shrinks the dock to its tab or back; saved at once.
  table.add("dock_set_collapsed", {{"collapsed", ArgType::Boolean}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              DockState& state = require_state(ctx);
              try {
                *state.peek.lock() = false;
              } catch (const PoisonedLock&) {
              }
              with_lock(state.store, [&](DockStore& store) {
                store.collapsed = call.args["collapsed"].get<bool>();
                save(state, store);
              });
              return mode_after_layout(ctx);
            });

  // dock_set_auto_hide: turning auto-hide on also clears collapsed.
  table.add("dock_set_auto_hide", {{"enabled", ArgType::Boolean}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              DockState& state = require_state(ctx);
              with_lock(state.store, [&](DockStore& store) {
                store.auto_hide = call.args["enabled"].get<bool>();
                if (store.auto_hide) store.collapsed = false;
                save(state, store);
              });
              return mode_after_layout(ctx);
            });

  // dock_set_side: the panel closes first (it would sit on the wrong side).
  table.add("dock_set_side", {{"side", ArgType::String, false, {"right", "left"}}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              DockState& state = require_state(ctx);
              // Refuse on a broken store before touching the panel.
              if (state.store.poisoned()) throw PoisonedLock();
              if (panel_visible(ctx)) {
                try {
                  hide_panel(ctx);
                } catch (const std::exception&) {
                }
              }
              with_lock(state.store, [&](DockStore& store) {
                store.side = call.args["side"] == "left" ? DockSide::Left : DockSide::Right;
                save(state, store);
              });
              return mode_after_layout(ctx);
            });

  // dock_peek: the pointer is over the dock while auto-hide is on. Not saved.
  table.add("dock_peek", {{"peek", ArgType::Boolean}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    DockState& state = require_state(ctx);
    try {
      *state.peek.lock() = call.args["peek"].get<bool>();
    } catch (const PoisonedLock&) {
    }
    return mode_after_layout(ctx);
  });

  // dock_drag_start: remembers the top edge of the calling window.
  table.add("dock_drag_start", {}, [](HostContext& ctx, const CommandCall& call) -> Json {
    DockState& state = require_state(ctx);
    platform::Window* w = ctx.platform.window(call.window);
    if (!w) throw CommandError("Fenster fehlt: " + call.window);
    const int32_t y = w->outer_position().y;
    try {
      auto drag = state.drag.lock();
      drag->dragging = true;
      drag->start_y = y;
    } catch (const PoisonedLock&) {
      // A broken drag lock: the start succeeds without recording the drag.
    }
    return nullptr;
  });

  // dock_drag_to: `delta` logical pixels from where the drag began; the
  // window moves vertically within the work area. Nothing is saved.
  table.add("dock_drag_to", {{"delta", ArgType::Number}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    DockState& state = require_state(ctx);
    platform::Window* w = ctx.platform.window(call.window);
    if (!w) throw CommandError("Fenster fehlt: " + call.window);
    auto monitor = monitor_of(ctx, *w);
    if (!monitor) return nullptr;
    const int32_t start_y = drag_start_y(state);
    const platform::Point at = w->outer_position();
    const uint32_t d = w->outer_size().height;
    const int64_t wanted = int64_t(start_y) + round_i32(call.args["delta"].get<double>() * monitor->scale);
    w->set_position(platform::Point{at.x, clamp_top(monitor->work, wanted, d)});
    return nullptr;
  });

  // dock_drag_end: stores where the drag left the dock, as a fraction of the
  // free height of its monitor. The dock is not laid out again.
  table.add("dock_drag_end", {}, [](HostContext& ctx, const CommandCall& call) -> Json {
    DockState& state = require_state(ctx);
    try {
      state.drag.lock()->dragging = false;
    } catch (const PoisonedLock&) {
    }
    platform::Window* w = ctx.platform.window(call.window);
    if (!w) throw CommandError("Fenster fehlt: " + call.window);
    auto monitor = monitor_of(ctx, *w);
    if (!monitor) return nullptr;
    const int32_t y = w->outer_position().y;
    const int64_t d = w->outer_size().height;
    const platform::Rect& area = monitor->work;
    double f = kDefaultFraction;
    if (d < area.height) {
      const int64_t top = clamp_top(area, y, d);
      f = std::clamp(double(top - area.y) / double(int64_t(area.height) - d), 0.0, 1.0);
    }
    with_lock(state.store, [&](DockStore& store) {
      store.positions[monitor->key] = f;
      save(state, store);
    });
    return nullptr;
  });
}

}  // namespace tovira::shell
