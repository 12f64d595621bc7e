// The dock window: its persisted settings (dock.json), its mode, its layout
// at the edge of a monitor's work area, dragging, and the dock commands.
//
// Geometry: sizes are logical pixels times the monitor's scale factor,
// rounded to the nearest integer with halves away from zero; every window
// call uses physical pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/host.h"
#include "app/json.h"
#include "app/locked.h"
#include "platform/platform.h"

namespace tovira::shell {

enum class DockSide { Right, Left };

const char* dock_side_name(DockSide side);

// dock.json: vertical fraction per monitor key, collapsed, auto-hide, side.
struct DockStore {
  std::map<std::string, double> positions;
  bool collapsed = false;
  bool auto_hide = false;
  DockSide side = DockSide::Right;
  bool operator==(const DockStore&) const = default;
};

struct DragState {
  bool dragging = false;
  int32_t start_y = 0;  // the dock's top edge when the drag began
};

// The dock's host state. The three locks are never held together.
struct DockState {
  explicit DockState(std::filesystem::path file, DockStore initial)
      : path(std::move(file)), store(std::move(initial)), drag(), peek(false) {}
  std::filesystem::path path;  // empty: never saved
  Locked<DockStore> store;
  Locked<DragState> drag;
  Locked<bool> peek;
};

struct DockMode {
  bool collapsed = false;
  bool auto_hide = false;
  DockSide side = DockSide::Right;
  bool tab = false;
  Json to_json() const;
};

// Reads dock.json; all defaults when the file is missing or unusable.
DockStore read_dock_store(const std::filesystem::path& path);
// The file form of the store, members in their fixed order.
Json dock_store_to_json(const DockStore& store);

// The dock's mode for the given panel visibility. Broken locks read as the
// defaults (not collapsed, no auto-hide, right side, no peek).
DockMode dock_mode(HostContext& ctx, bool panel_visible);

// Lays the dock out on the monitor it is on (the primary monitor when the
// system reports none), sends "dock:mode" first. Does nothing without a
// "dock" window or any monitor. Throws the platform's text when a window
// call fails. Call it after every change that can alter the dock's shape.
void layout_dock(HostContext& ctx, bool panel_visible);

// The same on a given monitor (used when the dock follows the user to
// another monitor).
void layout_dock_on(HostContext& ctx, const platform::Monitor& monitor, bool panel_visible);

// The monitor a window is on, else the primary monitor, else nothing.
std::optional<platform::Monitor> monitor_of(HostContext& ctx, platform::Window& window);

// Setup step: reads dock.json, registers the DockState and lays the dock
// out with the panel counted as hidden. A failing window call aborts the
// start (rethrown); a missing dock window only skips the layout.
void setup_dock(HostContext& ctx);

void register_dock_commands(CommandTable& table);

}  // namespace tovira::shell
