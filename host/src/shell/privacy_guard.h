// The privacy guard: capture exclusion of both windows (privacy.json), and
// the full-screen guard that hides the dock and the panel while a
// full-screen application or a presentation is in front.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/host.h"
#include "app/json.h"
#include "app/locked.h"

namespace tovira::shell {

struct Privacy {
  bool hide_from_capture = true;
  bool hide_in_fullscreen = true;
};

struct PrivacyData {
  Privacy settings;
  bool applied = true;  // the last capture-exclusion request took effect everywhere
};

struct PrivacyState {
  PrivacyState(std::filesystem::path file, Privacy initial) : path(std::move(file)), data(PrivacyData{initial, true}) {}
  std::filesystem::path path;
  Locked<PrivacyData> data;
};

inline constexpr int64_t kGuardPeriodMs = 700;

// Reads privacy.json; both defaults when missing or unusable.
Privacy read_privacy_file(const std::filesystem::path& path);

// Asks the platform to keep "dock" and "panel" (those that exist) out of
// screen captures, or to stop doing so. True when every request took effect
// (and when no window exists); every window is tried either way.
bool apply_capture_exclusion(HostContext& ctx, bool enabled);

// Whether a full-screen application or a presentation is in front now.
bool fullscreen_now(HostContext& ctx);

// Setup steps: the state with the capture exclusion applied; the guard.
void setup_privacy(HostContext& ctx);
void start_fullscreen_guard(HostContext& ctx);

// True while the full-screen guard holds the dock hidden (a full-screen
// application or a presentation is in front). The guard itself brings the
// dock back when full screen ends.
bool fullscreen_guard_hiding(HostContext& ctx);

void register_privacy_commands(CommandTable& table);

}  // namespace tovira::shell
