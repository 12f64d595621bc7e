// Pause and resume: argument rules, hidden windows, "shell:paused", the menu
// and the timer that ends only its own pause. All on fake time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/config.h"
#include "platform/sim/sim_platform.h"
#include "shell/tray_pause.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;

// Asks the simulated platform for the tray state and returns the id of the third entry (index 2)
// in the main tray's menu; the tests expect it to read "pause" while running and "resume" while
// paused.
std::string third_menu_entry(ShellHost& h) {
  return h.sim.control("tray_state", Json::object())["main"]["menu"][2]["id"].get<std::string>();
}

// Each case gets a fresh host, so a refused call is checked against a clean start: it must emit no
// event, record no pause and leave the dock visible.
TEST(ShellPause, RefusedEnds) {
  struct Case {
    const char* name;
    double offset_or_value;  // relative to now when `relative`
    bool relative;
    const char* error;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The last case shows that the end is cut to whole milliseconds before it is compared: now + 0.9
  // becomes now, and now counts as past.
  const std::vector<Case> cases = {
      {"zero", 0, false, "ungültiger Zeitpunkt"},
      {"negative", -5, false, "ungültiger Zeitpunkt"},
      {"infinity", inf, false, "ungültiger Zeitpunkt"},
      {"minus infinity", -inf, false, "ungültiger Zeitpunkt"},
      {"not a number", std::nan(""), false, "ungültiger Zeitpunkt"},
      {"one second ago", -1000, true, "Zeitpunkt liegt in der Vergangenheit"},
      {"now", 0, true, "Zeitpunkt liegt in der Vergangenheit"},
      {"a fraction after now is still now", 0.9, true, "Zeitpunkt liegt in der Vergangenheit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.start();
    h.events.clear();
    // Relative cases add the offset to the simulated clock, so "one second ago" at now = N sends N
    // - 1000; absolute cases such as "zero" send their value unchanged.
    const double m = c.relative ? h.sim.now_ms() + c.offset_or_value : c.offset_or_value;
    // In process, so values JSON cannot carry (infinity, NaN) reach the command too.
    EXPECT_EQ(h.fails("shell_pause", {{"untilMs", m}}), c.error);
    // Events were cleared after start, so an empty list means the refused call itself emitted
    // nothing.
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.ok("shell_pause_get"), nullptr);
    EXPECT_TRUE(h.visible("dock"));
  }
  ShellHost h;
  h.start();
  // A string instead of a number is refused too; only the mention of the argument name in the
  // error text is checked.
  EXPECT_NE(h.fails("shell_pause", {{"untilMs", "morgen"}}).find("untilMs"), std::string::npos);
}

TEST(ShellPause, PauseHidesUntilTheEndThenTheDockComesBack) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", {{"view", "home"}, {"requestedAt", 1}});
  // The end is taken in whole milliseconds, so it can be compared with the truncated end the shell
  // reports.
  const uint64_t end = uint64_t(h.sim.now_ms()) + 3'600'000;
  h.events.clear();
  EXPECT_EQ(h.ok("shell_pause", {{"untilMs", double(end) + 0.75}}), nullptr);  // fraction dropped
  EXPECT_FALSE(h.visible("dock"));
  EXPECT_FALSE(h.visible("panel"));
  EXPECT_EQ(h.payloads("shell:paused"), std::vector<Json>{Json(end)});
  EXPECT_EQ(h.payloads("panel:status").back()["visible"], false);
  EXPECT_EQ(h.ok("shell_pause_get"), Json(end));
  EXPECT_EQ(third_menu_entry(h), "resume");

  // One millisecond short of the end the pause still holds; the next millisecond ends it, so the
  // end itself is the first instant not paused.
  h.sim.advance(3'600'000 - 1);
  EXPECT_FALSE(h.visible("dock"));
  EXPECT_EQ(h.ok("shell_pause_get"), Json(end));
  h.sim.advance(1);
  EXPECT_TRUE(h.visible("dock"));
  // The dock comes back without taking focus.
  EXPECT_FALSE(h.window("dock")["focused"].get<bool>());
  EXPECT_FALSE(h.visible("panel"));  // the panel is not shown again
  // Ending the pause is reported as a null payload, and the menu goes back to offering "pause".
  EXPECT_EQ(h.payloads("shell:paused").back(), nullptr);
  EXPECT_EQ(h.ok("shell_pause_get"), nullptr);
  EXPECT_EQ(third_menu_entry(h), "pause");
}

// Each case lists pause ends relative to start, issued in that order, and checks the state once at
// check_at. Example "shortened: the old timer does not end a later pause": ends 5000, 1000 and
// 9000 leave 9000 in force, so the timers at 1000 and 5000 both fire and find a pause that is not
// theirs.
TEST(ShellPause, ATimerEndsOnlyItsOwnPause) {
  struct Case {
    const char* name;
    std::vector<int64_t> pauses;  // ends relative to start, in order
    int64_t check_at;             // ms after start
    bool paused;
  };
  const std::vector<Case> cases = {
      {"extended: the first timer does nothing", {1000, 5000}, 1000, true},
      {"extended: the second timer ends it", {1000, 5000}, 5000, false},
      {"shortened: the new end counts", {5000, 1000}, 1000, false},
      {"shortened: the old timer does not end a later pause", {5000, 1000, 9000}, 5000, true},
      {"the same end twice", {2000, 2000}, 2000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.start();
    const double start = h.sim.now_ms();
    // All pauses are issued at the same instant before any time passes, so only the last end is in
    // force.
    for (int64_t end : c.pauses) h.ok("shell_pause", {{"untilMs", start + double(end)}});
    h.sim.advance(c.check_at);
    // shell_pause_get returns the end as a number while paused and null otherwise, so is_number
    // serves as the paused flag.
    EXPECT_EQ(h.ok("shell_pause_get").is_number(), c.paused);
    EXPECT_EQ(h.visible("dock"), !c.paused);
  }
}

TEST(ShellPause, ResumeByCommandAndTray) {
  // Both ways of resuming run on fresh hosts and must leave the same state behind.
  for (const char* how : {"command", "tray"}) {
    SCOPED_TRACE(how);
    ShellHost h;
    h.start();
    h.ok("shell_pause", {{"untilMs", h.sim.now_ms() + 60000}});
    if (std::string(how) == "command") {
      EXPECT_EQ(h.ok("shell_resume"), nullptr);
    } else {
      h.sim.choose_tray_item("resume");
    }
    EXPECT_TRUE(h.visible("dock"));
    EXPECT_EQ(h.payloads("shell:paused").back(), nullptr);
    EXPECT_EQ(h.ok("shell_pause_get"), nullptr);
    EXPECT_EQ(third_menu_entry(h), "pause");
    // The old timer finds no pause of its own to end.
    h.events.clear();
    h.sim.advance(60000);
    // After the original end has passed, no shell:paused event appears, so the stale timer did not
    // report a second end.
    EXPECT_TRUE(h.payloads("shell:paused").empty());
  }
}

// A pause keeps only the dock away: the hotkey, the tray's "open" item and panel_reveal still show
// the panel.
TEST(ShellPause, WhilePausedHotkeysAndTrayOpenThePanelButNotTheDock) {
  ShellHost h;
  h.start();
  h.ok("shell_pause", {{"untilMs", h.sim.now_ms() + 60000}});
  h.press("Ctrl+Alt+N");
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_FALSE(h.visible("dock"));
  // The panel is hidden between steps so that each way of opening it starts from a hidden panel.
  h.ok("panel_hide");
  h.sim.choose_tray_item("open");
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_FALSE(h.visible("dock"));
  h.ok("panel_hide");
  h.ok("panel_reveal");
  EXPECT_FALSE(h.visible("dock"));
}

// Only the pause on a bare context: no follower or guard ticking through
// days of fake time.
TEST(ShellPause, FarEndsAreReachedInSteps) {
  struct Case {
    const char* name;
    double end_offset;   // ms after now; huge values saturate
    int64_t advance_ms;  // then
    bool paused;
  };
  // One day in milliseconds: 86,400,000.
  const int64_t day = 24 * 60 * 60 * 1000;
  const std::vector<Case> cases = {
      {"three days: still paused after two", 3.0 * day, 2 * day, true},
      {"three days: ends after three", 3.0 * day, 3 * day, false},
      {"beyond the 64-bit range: saturated, still paused", 1e300, 400 * day, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare context with only the pause state and its commands, so nothing else schedules work
    // while days of fake time pass.
    platform::sim::SimPlatform sim;
    HostContext ctx(sim, builtin_config());
    shell::setup_pause_state(ctx);
    shell::register_tray_pause_commands(ctx.commands);
    std::vector<Json> paused_events;
    // Collects only shell:paused payloads: one for the start, and one more once the pause ends.
    ctx.events.add_observer([&](const std::string& e, const Json& p, const std::optional<std::string>&) {
      if (e == "shell:paused") paused_events.push_back(p);
    });
    auto call = [&](const char* cmd, Json args) {
      Outcome out;
      // The outcome is read right after dispatch returns, so this helper relies on the callback
      // having run by then.
      ctx.commands.dispatch(ctx, "panel", cmd, args, [&](Outcome o) { out = o; });
      EXPECT_TRUE(out.ok) << out.error;
      return out.value;
    };
    call("shell_pause", {{"untilMs", sim.now_ms() + c.end_offset}});
    sim.advance(c.advance_ms);
    EXPECT_EQ(call("shell_pause_get", Json::object()).is_number(), c.paused);
    // Still paused means only the start was reported; ended means the start and the end were.
    EXPECT_EQ(paused_events.size(), c.paused ? 1u : 2u);
    // 1e300 ms lies beyond the 64-bit range, so the recorded end saturates at the largest
    // uint64_t, and 400 days later the pause still holds.
    if (c.end_offset > 1e20) {
      EXPECT_EQ(paused_events.at(0), Json(std::numeric_limits<uint64_t>::max()));
    }
  }
}

TEST(ShellPause, EndPassedWithoutTheTimerCountsAsNotPaused) {
  ShellHost h;
  h.start();
  const double end = h.sim.now_ms() + 1000;
  h.ok("shell_pause", {{"untilMs", end}});
  // The wall clock jumps past the end before the timer ran.
  h.sim.control("set_time", Json{{"ms", end + 5}});
  // The query compares the end with the current clock, so an end already passed reads as not
  // paused even though its timer has not run.
  EXPECT_EQ(h.ok("shell_pause_get"), nullptr);
}

TEST(ShellPause, BrokenLockStillHidesAndReports) {
  ShellHost h;
  h.start();
  h.state<shell::PauseState>().data.poison();
  const double end = h.sim.now_ms() + 60000;
  // With the state's lock poisoned the command still succeeds, and the reported end is the
  // requested one cut to whole milliseconds.
  EXPECT_EQ(h.ok("shell_pause", {{"untilMs", end}}), nullptr);
  EXPECT_FALSE(h.visible("dock"));
  EXPECT_EQ(h.payloads("shell:paused").back(), Json(uint64_t(end)));
  // Not recorded: not paused, so the menu offers the pause again.
  EXPECT_EQ(h.ok("shell_pause_get"), nullptr);
  EXPECT_EQ(third_menu_entry(h), "pause");
}

// The panel's window refuses to hide: the pause still hides the dock, the
// pause is recorded and reported, and the panel's status stays truthful.
TEST(ShellPause, PanelThatWillNotHideStillLeavesTheDockHidden) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", {{"view", "home"}, {"requestedAt", 1}});
  // From here on, calls on the panel's window fail with this text; an empty text at 226 clears the
  // failure again.
  h.sim.control("fail_window", {{"label", "panel"}, {"text", "panel stuck"}});
  const uint64_t end = uint64_t(h.sim.now_ms()) + 60000;
  h.events.clear();
  EXPECT_EQ(h.ok("shell_pause", {{"untilMs", double(end)}}), nullptr);
  EXPECT_FALSE(h.visible("dock"));
  EXPECT_EQ(h.payloads("shell:paused"), std::vector<Json>{Json(end)});
  EXPECT_EQ(h.ok("shell_pause_get"), Json(end));
  EXPECT_EQ(third_menu_entry(h), "resume");
  h.sim.control("fail_window", {{"label", "panel"}, {"text", ""}});
  EXPECT_TRUE(h.visible("panel"));  // it really did not hide
  // The pause's timer still ends it and brings the dock back.
  h.sim.advance(60000);
  EXPECT_TRUE(h.visible("dock"));
}

}  // namespace
}  // namespace tovira
