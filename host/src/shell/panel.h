// The quick panel: its state, placement next to the dock, showing, hiding,
// revealing, the dock-button toggle with its grace after an automatic hide,
// pinning, focus mode, and the check after a window lost the focus.
//
// Lock rules: the PanelState lock is held across show and hide, including
// their window calls and the dock layout they trigger; the dock's locks are
// taken inside it, never the other way round (the dock gets the panel's
// visibility as a value).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/host.h"
#include "app/json.h"
#include "app/locked.h"

namespace tovira::shell {

struct PanelData {
  std::optional<std::string> view;    // shown now or last
  std::optional<int64_t> hidden_at;   // monotonic ms of the last focus-loss hide
  bool visible = false;
  bool focus_mode = false;
  bool pinned = false;
};

struct PanelState {
  Locked<PanelData> data;
  // Counts the times the panel went from hidden to shown. A focus-loss check
  // hides the panel only if it is still the showing the check was scheduled
  // in: a panel hidden and shown again (a hotkey pressed twice) before the
  // window manager hands it the focus must not be hidden by the earlier loss.
  // Outside the lock, because focus losses are reported from inside window
  // calls made while the lock is held.
  std::atomic<uint64_t> shows{0};
};

// Milliseconds after a focus loss before the panel checks who has the focus.
inline constexpr int64_t kBlurCheckDelayMs = 120;
// A toggle this soon after a focus-loss hide counts as closing the panel.
inline constexpr int64_t kToggleGraceMs = 300;

// The six views the dock may toggle.
bool is_dock_view(const std::string& view);

// {visible, view, focusMode}.
Json panel_status_json(const PanelData& data);

// The panel's visibility; false without the state or with a broken lock.
// Never call it while holding the PanelState lock.
bool panel_visible(HostContext& ctx);

// Moves and sizes the panel beside the dock on the dock's monitor. Does
// nothing without either window or a monitor; throws on a failing window call.
void place_panel(HostContext& ctx, bool focus_mode);

// Shows the panel with a view, the request time (ms since 1970), an intent
// ("capture"/"command") and a source ("click"/"hotkey"/"tray"/"other").
// An already visible panel stays where it is and the event carries no
// source. Fails with "Panel-Fenster fehlt" or the platform's text.
void show_panel(HostContext& ctx, const std::string& view, double requested_at,
                const std::optional<std::string>& intent, const std::optional<std::string>& source);

// Hides the panel (if the window exists), turns focus mode off, reports the
// status and lays the dock out again.
void hide_panel(HostContext& ctx);

// hide_panel when the panel is visible, for callers that must go on with
// their own work (hiding the dock) whatever the panel does: a failure is
// written to stderr, prefixed with `what`, and not thrown.
void hide_panel_quietly(HostContext& ctx, const char* what);

// Shows the dock (unless paused) and the panel with its last view, or
// "home", now, without intent.
void reveal_panel(HostContext& ctx, const std::string& source);

// Window event: "dock" or "panel" lost the keyboard focus. Arms the check
// that hides an unpinned panel when neither window has the focus 120 ms later.
void on_focus_lost(HostContext& ctx, const std::string& label);

// Setup step: registers the PanelState.
void setup_panel_state(HostContext& ctx);

void register_panel_commands(CommandTable& table);

}  // namespace tovira::shell
