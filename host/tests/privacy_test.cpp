// Privacy: capture exclusion with `applied` reported truthfully,
// privacy.json, and the full-screen guard on fake time.
#include <gtest/gtest.h>

#include "shell/privacy_guard.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;
using platform::Rect;

// Builds the payload privacy_get is expected to return: the two stored settings plus whether
// capture exclusion actually took effect.
Json status(bool hide_from_capture, bool applied, bool hide_in_fullscreen) {
  return Json{{"hideFromCapture", hide_from_capture}, {"applied", applied}, {"hideInFullscreen", hide_in_fullscreen}};
}

// Reads the simulated window's flag showing whether it is excluded from screen capture.
bool excluded(ShellHost& h, const char* label) { return h.window(label)["captureExcluded"].get<bool>(); }

// A 1920 by 1080 monitor at the origin, used both as a window rectangle and as its monitor's
// rectangle.
const Rect kMonitor{0, 0, 1920, 1080};

// A borderless window covering the monitor comes to the front (or goes),
// and one guard period passes.
void enter_full_screen(ShellHost& h) {
  // The third field is false, matching the borderless cases in WhatCountsAsFullScreen; 700 ms is
  // one guard period, because at 699 ms nothing has changed yet.
  h.sim.set_foreground(platform::ForegroundWindow{kMonitor, kMonitor, false});
  h.sim.advance(700);
}
void leave_full_screen(ShellHost& h) {
  h.sim.set_foreground(std::nullopt);
  h.sim.advance(700);
}

TEST(CaptureExclusion, AppliedToBothWindowsAtStart) {
  struct Case {
    const char* name;
    const char* file;
    bool dock_supported;
    Json expected;
    bool windows_excluded;
  };
  // "absent member" keeps the member that is present, but a member of the wrong type throws the
  // whole file away: hideFromCapture false is dropped because hideInFullscreen is a string.
  const std::vector<Case> cases = {
      {"fresh start", "", true, status(true, true, true), true},
      {"stored off", R"({"hideFromCapture":false})", true, status(false, true, true), false},
      {"absent member takes its default", R"({"hideInFullscreen":false})", true, status(true, true, false), true},
      {"wrong type: all defaults", R"({"hideFromCapture":false,"hideInFullscreen":"no"})", true,
       status(true, true, true), true},
      {"invalid JSON: all defaults", R"({"hideFromCapture":)", true, status(true, true, true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    // An empty file text means no privacy.json is written before start.
    if (*c.file) h.write_settings("privacy.json", c.file);
    h.start();
    EXPECT_EQ(h.ok("privacy_get"), c.expected);
    EXPECT_EQ(excluded(h, "dock"), c.windows_excluded);
    EXPECT_EQ(excluded(h, "panel"), c.windows_excluded);
  }
}

TEST(CaptureExclusion, SettingIsStoredAndAppliedIsTruthful) {
  ShellHost h;
  h.start();
  EXPECT_EQ(h.ok("privacy_set_hide_from_capture", {{"enabled", false}}), status(false, true, true));
  EXPECT_FALSE(excluded(h, "dock"));
  EXPECT_FALSE(excluded(h, "panel"));
  // The file is stored with two-space indentation and both members, hideFromCapture first.
  EXPECT_EQ(h.read_settings("privacy.json"), "{\n  \"hideFromCapture\": false,\n  \"hideInFullscreen\": true\n}");

  // A platform without the facility (X11): stored as chosen, reported as not applied.
  h.sim.control("capture_supported", Json{{"label", "panel"}, {"supported", false}});
  EXPECT_EQ(h.ok("privacy_set_hide_from_capture", {{"enabled", true}}), status(true, false, true));
  // The other window was still handled.
  EXPECT_TRUE(excluded(h, "dock"));
  EXPECT_EQ(h.ok("privacy_get"), status(true, false, true));

  // A failing window call counts as not applied too.
  h.sim.control("capture_supported", Json{{"label", "panel"}, {"supported", true}});
  // Calls on the dock's window now fail with this text: applied turns false even though the panel
  // was still handled.
  h.sim.sim_window("dock")->fail_text = "kein Handle";
  EXPECT_EQ(h.ok("privacy_set_hide_from_capture", {{"enabled", false}}), status(false, false, true));
  EXPECT_FALSE(excluded(h, "panel"));
  h.sim.sim_window("dock")->fail_text.clear();
  // Sending the same value again re-applies it, and applied is true once every window call
  // succeeds.
  EXPECT_EQ(h.ok("privacy_set_hide_from_capture", {{"enabled", false}}), status(false, true, true));
}

TEST(CaptureExclusion, UnsupportedAtStartIsRecorded) {
  ShellHost h;
  // Set before start, so the capture exclusion attempted at startup already reports not applied.
  h.sim.set_capture_supported_default(false);  // as on X11
  h.start();
  EXPECT_EQ(h.ok("privacy_get"), status(true, false, true));
  // Without the facility no request takes effect, in either direction.
  EXPECT_EQ(h.ok("privacy_set_hide_from_capture", {{"enabled", false}}), status(false, false, true));
}

TEST(CaptureExclusion, UnwritableSettingsDirectoryAndBrokenLock) {
  ShellHost h;
  // A plain file sits where the settings directory would be, so privacy.json cannot be written;
  // the setting still takes effect and is reported.
  std::filesystem::create_directories(h.settings_dir().parent_path());
  std::ofstream(h.settings_dir()) << "blocked";
  h.start();
  EXPECT_EQ(h.ok("privacy_set_hide_in_fullscreen", {{"enabled", false}}), status(true, true, false));
  EXPECT_EQ(h.ok("privacy_get"), status(true, true, false));
  // Once the privacy state's lock is poisoned, every privacy command fails with the shared
  // poisoned-lock text.
  h.state<shell::PrivacyState>().data.poison();
  EXPECT_EQ(h.fails("privacy_get"), kPoisonedLockText);
  EXPECT_EQ(h.fails("privacy_set_hide_from_capture", {{"enabled", true}}), kPoisonedLockText);
  EXPECT_EQ(h.fails("privacy_set_hide_in_fullscreen", {{"enabled", true}}), kPoisonedLockText);
}

// The cases show the rules: a borderless window whose rectangle covers its monitor, even
// overshooting it, counts; one pixel short or any captioned window does not, by its rectangle
// alone; a desktop window (class "WorkerW") never counts. Going by the case names, notification
// state 2 or 3 counts on its own, and 1 does not.
TEST(FullScreenGuard, WhatCountsAsFullScreen) {
  struct Case {
    const char* name;
    std::optional<platform::ForegroundWindow> fg;
    int notification_state;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {"borderless window covering its monitor", platform::ForegroundWindow{kMonitor, kMonitor, false}, 0, true},
      {"borderless and larger than the monitor", platform::ForegroundWindow{{-8, -8, 1936, 1096}, kMonitor, false}, 0,
       true},
      {"maximised captioned window", platform::ForegroundWindow{{0, 0, 1920, 1040}, kMonitor, true}, 0, false},
      {"captioned window covering the monitor", platform::ForegroundWindow{kMonitor, kMonitor, true}, 0, false},
      {"borderless, one pixel short", platform::ForegroundWindow{{0, 0, 1920, 1079}, kMonitor, false}, 0, false},
      {"borderless on the other monitor's rectangle",
       platform::ForegroundWindow{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, false}, 0, true},
      {"presentation mode with a captioned window", platform::ForegroundWindow{{0, 0, 800, 600}, kMonitor, true}, 2,
       true},
      {"exclusive full screen, no window", std::nullopt, 3, true},
      {"busy alone", std::nullopt, 1, false},
      {"nothing in front", std::nullopt, 0, false},
      {"desktop covering the monitor", platform::ForegroundWindow{kMonitor, kMonitor, false, "WorkerW"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.start();
    h.ok("panel_toggle", {{"view", "home"}, {"requestedAt", 1}});
    h.ok("panel_set_pinned", {{"pinned", true}});  // only the guard may hide it here
    h.sim.set_foreground(c.fg);
    h.sim.set_notification_state(c.notification_state);
    // 699 ms changes nothing; at 700 ms the guard's tick hides or keeps both windows.
    h.sim.advance(699);
    EXPECT_TRUE(h.visible("dock"));
    h.sim.advance(1);
    EXPECT_EQ(h.visible("dock"), !c.hidden);
    EXPECT_EQ(h.visible("panel"), !c.hidden);
  }
}

// When full screen ends the dock returns without focus, but a pinned panel hidden by the guard
// stays hidden.
TEST(FullScreenGuard, LeavingFullScreenBringsTheDockBackNotThePanel) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", {{"view", "home"}, {"requestedAt", 1}});
  h.ok("panel_set_pinned", {{"pinned", true}});
  enter_full_screen(h);
  ASSERT_FALSE(h.visible("dock"));
  EXPECT_EQ(h.payloads("panel:status").back()["visible"], false);
  leave_full_screen(h);
  EXPECT_TRUE(h.visible("dock"));
  EXPECT_FALSE(h.window("dock")["focused"].get<bool>());
  EXPECT_FALSE(h.visible("panel"));
  // A dock the user can see again is not hidden again by a normal window.
  h.sim.set_foreground(platform::ForegroundWindow{{0, 0, 1920, 1040}, kMonitor, true});
  // 2100 ms is three guard periods.
  h.sim.advance(2100);
  EXPECT_TRUE(h.visible("dock"));
}

// Switching the guard off changes nothing at once; the dock returns at the next tick, and
// switching it on again hides the dock at the following tick.
TEST(FullScreenGuard, SwitchedOffRestoresAtTheNextTick) {
  ShellHost h;
  h.start();
  enter_full_screen(h);
  ASSERT_FALSE(h.visible("dock"));
  h.ok("privacy_set_hide_in_fullscreen", {{"enabled", false}});
  EXPECT_FALSE(h.visible("dock"));
  h.sim.advance(700);
  EXPECT_TRUE(h.visible("dock"));
  h.sim.advance(7000);  // still full screen, guard off: stays visible
  EXPECT_TRUE(h.visible("dock"));
  h.ok("privacy_set_hide_in_fullscreen", {{"enabled", true}});
  h.sim.advance(700);
  EXPECT_FALSE(h.visible("dock"));
}

// A pause outranks the guard: neither the end of full screen nor switching the guard off shows the
// dock while paused.
TEST(FullScreenGuard, NeverShowsTheDockDuringAPause) {
  ShellHost h;
  h.start();
  enter_full_screen(h);
  h.ok("shell_pause", {{"untilMs", h.sim.now_ms() + 60000}});
  h.sim.set_foreground(std::nullopt);
  h.sim.advance(7000);
  EXPECT_FALSE(h.visible("dock"));
  h.ok("privacy_set_hide_in_fullscreen", {{"enabled", false}});
  h.sim.advance(7000);
  EXPECT_FALSE(h.visible("dock"));
  // Full screen ended during the pause, so resuming shows the dock.
  h.ok("shell_resume");
  EXPECT_TRUE(h.visible("dock"));
}

TEST(FullScreenGuard, APauseEndingInFullScreenLeavesTheDockHidden) {
  // A pause that ends (by its timer or by "resume") while a presentation is
  // still in front must not put the dock over it; the dock returns with the
  // end of full screen.
  for (const bool by_timer : {true, false}) {
    SCOPED_TRACE(by_timer ? "timer" : "resume");
    ShellHost h;
    h.start();
    h.ok("shell_pause", {{"untilMs", h.sim.now_ms() + 60000}});
    enter_full_screen(h);
    if (by_timer) {
      h.sim.advance(60000);
    } else {
      h.ok("shell_resume");
    }
    EXPECT_EQ(h.ok("shell_pause_get"), nullptr);
    EXPECT_FALSE(h.visible("dock"));
    leave_full_screen(h);
    EXPECT_TRUE(h.visible("dock"));
  }
}

// panel_reveal in full screen shows the panel alone, and after it is hidden the dock stays away
// for as long as full screen lasts (7000 ms is ten periods).
TEST(FullScreenGuard, ThePanelOpenedInFullScreenShowsWithoutTheDock) {
  ShellHost h;
  h.start();
  enter_full_screen(h);
  ASSERT_FALSE(h.visible("dock"));
  h.ok("panel_reveal");
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_FALSE(h.visible("dock"));
  h.ok("panel_hide");
  h.sim.advance(7000);
  EXPECT_FALSE(h.visible("dock"));
  leave_full_screen(h);
  EXPECT_TRUE(h.visible("dock"));
  EXPECT_FALSE(h.visible("panel"));
}

// The guard was switched off before the lock was poisoned, yet it hides the dock, so an unreadable
// setting is treated as on.
TEST(FullScreenGuard, BrokenLockCountsAsOn) {
  ShellHost h;
  h.start();
  h.ok("privacy_set_hide_in_fullscreen", {{"enabled", false}});
  h.state<shell::PrivacyState>().data.poison();
  enter_full_screen(h);
  EXPECT_FALSE(h.visible("dock"));
}

// The panel's window refuses to hide: the guard still hides the dock, and
// brings it back when full screen ends.
TEST(FullScreenGuard, PanelThatWillNotHideStillLeavesTheDockHidden) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", {{"view", "home"}, {"requestedAt", 1}});
  h.ok("panel_set_pinned", {{"pinned", true}});
  // The panel's window calls fail from here on; clearing the text later shows the panel never hid.
  h.sim.control("fail_window", {{"label", "panel"}, {"text", "panel stuck"}});
  enter_full_screen(h);
  EXPECT_FALSE(h.visible("dock"));
  h.sim.control("fail_window", {{"label", "panel"}, {"text", ""}});
  EXPECT_TRUE(h.visible("panel"));  // it really did not hide
  leave_full_screen(h);
  EXPECT_TRUE(h.visible("dock"));
}

}  // namespace
}  // namespace tovira
