// The quick panel: placement, show/hide/toggle with the grace after a
// focus-loss hide, pinning, focus mode and failures, on the sim platform.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "shell/panel.h"
#include "shell/shell_common.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;
using testing::monitor;
using platform::Rect;

Json toggle(const char* view, double at = 1772438400000.5) { return Json{{"view", view}, {"requestedAt", at}}; }

TEST(PanelPlacement, BesideTheDock) {
  struct Case {
    const char* name;
    double scale;
    Rect work;
    const char* dock_json;
    bool focus_mode;
    std::vector<int64_t> expected;  // x, y, width, height
  };
  const Rect work{0, 0, 1920, 1040};
  const std::vector<Case> cases = {
      {"right", 1, work, "", false, {1428, 16, 420, 1008}},
      {"right, focus mode: room 1832", 1, work, "", true, {888, 16, 960, 1008}},
      {"left: dock right edge 64", 1, work, R"({"side":"left"})", false, {72, 16, 420, 1008}},
      {"left, focus mode", 1, work, R"({"side":"left"})", true, {72, 16, 960, 1008}},
      {"right, scale 1.5", 1.5, work, "", false, {1182, 24, 630, 992}},
      // Dock at x -4 on a 60 pixel wide work area: no room left.
      {"zero room", 1, {0, 0, 60, 1040}, "", false, {-12, 16, 0, 1008}},
      {"narrow: room limits the width", 1, {0, 0, 600, 1040}, "", true, {16, 16, 512, 1008}},
      {"left, narrow", 1, {0, 0, 600, 1040}, R"({"side":"left"})", false, {72, 16, 420, 1008}},
      {"offset work area", 1, {1920, 40, 1920, 1000}, "", false, {1920 + 1428, 56, 420, 968}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    Rect full{c.work.x, 0, c.work.width, 1080};
    h.sim.set_monitors({monitor("M", full, c.work, c.scale, true)});
    if (*c.dock_json) h.write_settings("dock.json", c.dock_json);
    h.start();
    if (c.focus_mode) h.ok("panel_set_focus_mode", {{"enabled", true}});
    h.ok("panel_toggle", toggle("home"));
    EXPECT_EQ(h.geometry("panel"), c.expected);
    EXPECT_TRUE(h.visible("panel"));
  }
}

TEST(PanelToggle, ShowsSwitchesAndCloses) {
  ShellHost h;
  h.start();
  h.events.clear();
  Json status = h.ok("panel_toggle", toggle("home", 1234.5));
  EXPECT_EQ(status, (Json{{"visible", true}, {"view", "home"}, {"focusMode", false}}));
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_TRUE(h.window("panel")["focused"].get<bool>());
  ASSERT_EQ(h.payloads("panel:show").size(), 1u);
  EXPECT_EQ(h.payloads("panel:show")[0],
            (Json{{"view", "home"}, {"requestedAt", 1234.5}, {"intent", nullptr}, {"source", "click"}}));
  // The show event comes before the status.
  std::vector<std::string> order;
  for (const auto& n : h.names()) {
    if (n == "panel:show" || n == "panel:status") order.push_back(n);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"panel:show", "panel:status"}));

  // Another view switches and keeps the panel where it is, without source.
  h.events.clear();
  EXPECT_EQ(h.ok("panel_toggle", toggle("tasks"))["view"], "tasks");
  EXPECT_EQ(h.payloads("panel:show").at(0)["source"], nullptr);
  EXPECT_TRUE(h.visible("panel"));

  // The open view's button closes it.
  EXPECT_EQ(h.ok("panel_toggle", toggle("tasks")),
            (Json{{"visible", false}, {"view", "tasks"}, {"focusMode", false}}));
  EXPECT_FALSE(h.visible("panel"));
  EXPECT_EQ(h.payloads("panel:status").back()["visible"], false);

  EXPECT_EQ(h.fails("panel_toggle", toggle("agent")), "unbekannte Ansicht: agent");
  EXPECT_NE(h.fails("panel_toggle", {{"view", "home"}}).find("requestedAt"), std::string::npos);
}

TEST(PanelToggle, AlreadyVisiblePanelIsNotMoved) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", toggle("home"));
  // The dock moves away (another side) without the panel being re-placed.
  h.sim.sim_window("panel")->set_position({500, 500});
  h.ok("panel_toggle", toggle("notes"));
  EXPECT_EQ(h.geometry("panel")[0], 500);
}

TEST(PanelFocusLoss, GraceAndPin) {
  struct Case {
    const char* name;
    bool pinned;
    std::string focus_to;   // where the focus goes ("" = another program)
    int64_t wait_ms;        // after the focus change, before the toggle
    const char* toggled;    // the dock button clicked then (nullptr: none)
    bool visible_after_wait;
    bool visible_after_toggle;
  };
  const std::vector<Case> cases = {
      {"another program takes the focus", false, "", 200, nullptr, false, false},
      {"not before 120 ms", false, "", 119, nullptr, true, true},
      {"focus moves to the dock", false, "dock", 500, nullptr, true, true},
      {"pinned panel stays", true, "", 500, nullptr, true, true},
      {"open view clicked within 300 ms of the hide closes", false, "", 120 + 299, "home", false, false},
      {"open view clicked after the grace reopens", false, "", 120 + 300, "home", false, true},
      {"another view clicked within the grace opens it", false, "", 150, "tasks", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.start();
    h.ok("panel_toggle", toggle("home"));
    h.ok("panel_set_pinned", {{"pinned", c.pinned}});
    h.sim.set_focus(c.focus_to);
    h.sim.advance(c.wait_ms);
    EXPECT_EQ(h.visible("panel"), c.visible_after_wait);
    if (c.toggled) h.ok("panel_toggle", toggle(c.toggled));
    EXPECT_EQ(h.visible("panel"), c.visible_after_toggle);
    EXPECT_EQ(shell::panel_visible(h.host.context()), c.visible_after_toggle);
  }
}

TEST(PanelFocusLoss, AShowAfterTheLossIsNotHiddenByIt) {
  // The hotkey hides the panel, and pressed again shows it before the check
  // of the focus loss runs, while the window manager has not yet handed the
  // new showing the focus.
  ShellHost h;
  h.start();
  h.ok("panel_toggle", toggle("home"));
  h.sim.set_focus_granted(false);
  h.ok("panel_hide", Json::object());
  h.sim.advance(50);
  h.ok("panel_toggle", toggle("home"));
  h.sim.advance(500);
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_TRUE(shell::panel_visible(h.host.context()));
  // A loss during this showing still hides it.
  h.sim.set_focus_granted(true);
  h.sim.set_focus("panel");
  h.sim.set_focus("");
  h.sim.advance(120);
  EXPECT_FALSE(h.visible("panel"));
}

TEST(PanelFocusLoss, FocusBackWithinTheDelayKeepsItOpen) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", toggle("home"));
  h.sim.set_focus("");
  h.sim.advance(60);
  h.sim.set_focus("panel");
  h.sim.advance(500);
  EXPECT_TRUE(h.visible("panel"));
}

TEST(PanelFocusMode, HideTurnsItOffAndTheNextShowIsNormalWidth) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", toggle("home"));
  EXPECT_EQ(h.ok("panel_set_focus_mode", {{"enabled", true}}),
            (Json{{"visible", true}, {"view", "home"}, {"focusMode", true}}));
  EXPECT_EQ(h.geometry("panel")[2], 960);
  EXPECT_EQ(h.payloads("panel:status").back()["focusMode"], true);
  h.ok("panel_hide");
  EXPECT_EQ(h.payloads("panel:status").back(), (Json{{"visible", false}, {"view", "home"}, {"focusMode", false}}));
  h.ok("panel_toggle", toggle("home"));
  EXPECT_EQ(h.geometry("panel")[2], 420);
}

TEST(PanelShow, TabbedDockExpandsFirstAndShrinksAfterHide) {
  ShellHost h;
  h.write_settings("dock.json", R"({"collapsed":true})");
  h.start();
  EXPECT_EQ(h.geometry("dock")[2], 6);
  h.ok("panel_toggle", toggle("home"));
  EXPECT_EQ(h.geometry("dock"), (std::vector<int64_t>{1856, 318, 56, 404}));
  EXPECT_EQ(h.geometry("panel")[0], 1428);  // placed beside the full dock
  EXPECT_EQ(h.payloads("dock:mode").back()["tab"], false);
  h.ok("panel_hide");
  EXPECT_EQ(h.geometry("dock")[2], 6);
  EXPECT_EQ(h.payloads("dock:mode").back()["tab"], true);
}

TEST(PanelReveal, LastViewOrHomeAndTheDockComesBack) {
  ShellHost h;
  h.start();
  h.events.clear();
  EXPECT_EQ(h.ok("panel_reveal"), nullptr);
  Json show = h.payloads("panel:show").at(0);
  EXPECT_EQ(show["view"], "home");
  EXPECT_EQ(show["source"], "other");
  EXPECT_EQ(show["intent"], nullptr);
  EXPECT_EQ(show["requestedAt"], h.sim.now_ms());
  h.ok("panel_toggle", toggle("calendar"));
  h.ok("panel_hide");
  h.sim.sim_window("dock")->hide();
  h.ok("panel_reveal");
  EXPECT_EQ(h.payloads("panel:show").back()["view"], "calendar");
  EXPECT_TRUE(h.visible("dock"));
  EXPECT_FALSE(h.window("dock")["focused"].get<bool>());
  EXPECT_TRUE(h.window("panel")["focused"].get<bool>());
}

TEST(PanelFailures, WindowFailureAnswersItsTextAndLeavesTheStateUsable) {
  ShellHost h;
  h.start();
  h.sim.sim_window("panel")->fail_text = "Fenster antwortet nicht";
  EXPECT_EQ(h.fails("panel_toggle", toggle("home")), "Fenster antwortet nicht");
  EXPECT_EQ(h.fails("panel_reveal"), "Fenster antwortet nicht");
  EXPECT_EQ(h.fails("panel_set_focus_mode", {{"enabled", true}}), "Fenster antwortet nicht");
  h.sim.sim_window("panel")->fail_text.clear();
  // Nothing was recorded as shown, the lock is not broken, and the focus
  // mode stayed stored.
  EXPECT_FALSE(shell::panel_visible(h.host.context()));
  EXPECT_EQ(h.ok("panel_toggle", toggle("home")), (Json{{"visible", true}, {"view", "home"}, {"focusMode", true}}));
}

TEST(PanelFailures, BrokenLock) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", toggle("home"));
  h.state<shell::PanelState>().data.poison();
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"panel_toggle", toggle("home")},
           {"panel_reveal", Json::object()},
           {"panel_hide", Json::object()},
           {"panel_set_pinned", {{"pinned", true}}},
           {"panel_set_focus_mode", {{"enabled", true}}}}) {
    EXPECT_EQ(h.fails(cmd, args), kPoisonedLockText) << cmd;
  }
  // The focus-loss check does nothing; the dock treats the panel as hidden.
  h.sim.set_focus("");
  h.sim.advance(500);
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_EQ(h.ok("dock_mode_get")["tab"], false);
}

// Window errors are answers, not broken states; a fault still breaks the lock.
TEST(ShellLocks, OnlyFaultsBreakTheLock) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    bool poisoned;
  };
  const std::vector<Case> cases = {
      {"platform error", [] { throw platform::PlatformError("Fenster weg"); }, false},
      {"feature error", [] { throw CommandError("kein Drag aktiv"); }, false},
      {"fault", [] { throw std::logic_error("bug"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Locked<int> locked(0);
    EXPECT_ANY_THROW(shell::with_lock(locked, [&](int& v) {
      v = 1;
      c.fail();
    }));
    EXPECT_EQ(locked.poisoned(), c.poisoned);
  }
}

TEST(MissingWindows, WithoutThePanel) {
  ShellHost h({"dock"});
  h.start();
  EXPECT_EQ(h.fails("panel_toggle", toggle("home")), "Panel-Fenster fehlt");
  EXPECT_EQ(h.fails("panel_reveal"), "Panel-Fenster fehlt");
  // Hiding still updates the state; focus mode has nothing to place.
  EXPECT_EQ(h.ok("panel_hide"), nullptr);
  EXPECT_EQ(h.payloads("panel:status").back()["visible"], false);
  EXPECT_EQ(h.ok("panel_set_focus_mode", {{"enabled", true}})["focusMode"], true);
  // Hotkeys and tray fail quietly; privacy handles the dock alone.
  h.press("Ctrl+Alt+N");
  h.sim.click_tray();
  EXPECT_EQ(h.ok("privacy_get")["applied"], true);
}

TEST(MissingWindows, WithoutTheDock) {
  ShellHost h({"panel"});
  h.start();  // the dock layout is skipped, the start goes on
  EXPECT_EQ(h.ok("dock_mode_get")["tab"], false);
  h.ok("panel_toggle", toggle("home"));
  EXPECT_TRUE(h.visible("panel"));
  // Without the dock there is nothing to place the panel beside.
  EXPECT_EQ(h.geometry("panel")[0], 0);
  h.ok("shell_pause", {{"untilMs", h.sim.now_ms() + 1000}});
  EXPECT_TRUE(h.visible("panel"));  // the pause hides windows only with a dock present
  h.sim.advance(1000);
  EXPECT_EQ(h.payloads("shell:paused").back(), nullptr);
}

}  // namespace
}  // namespace tovira
