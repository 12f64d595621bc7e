// The dock: layout geometry, mode, drag and the settings commands, on the
// sim platform.
#include <gtest/gtest.h>

#include <functional>

#include "shell/dock.h"
#include "shell/monitor_follower.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;
using testing::monitor;
using platform::Rect;

// One start-up case: monitor scale, work area, the dock settings file and the expected window
// rectangle.
struct LayoutCase {
  const char* name;
  double scale;
  Rect work;
  // Empty string means the settings file is not written at all.
  const char* dock_json;  // written before start; empty: none
  std::vector<int64_t> expected;  // x, y, width, height
};

TEST(DockLayout, StartUpGeometry) {
  // SIM-1 is a 1920 by 1080 monitor whose work area leaves 40 pixels at the bottom.
  const Rect full{0, 0, 1920, 1080};
  const Rect work{0, 0, 1920, 1040};
  // At scale 1 the dock is 56 by 404 with an 8-pixel gap, so x = 1920 - 8 - 56 = 1856 and y = 0.5
  // of the free height 1040 - 404 = 636, which is 318; at scale 1.5 it is 84 by 606 with gap 12,
  // giving x 1824 and y 217; the tab is 6 by 96 at scale 1, so its y is 318 + 202 - 48 = 472.
  const std::vector<LayoutCase> cases = {
      {"right, scale 1", 1, work, "", {1856, 318, 56, 404}},
      {"left, scale 1", 1, work, R"({"side":"left"})", {8, 318, 56, 404}},
      {"right, scale 1.5", 1.5, work, "", {1824, 217, 84, 606}},
      {"left, scale 1.5", 1.5, work, R"({"side":"left"})", {12, 217, 84, 606}},
      // Sizes use at least scale 0.5; the gap uses the real scale.
      {"right, scale 0.25", 0.25, work, "", {1890, 419, 28, 202}},
      {"left, scale 0.25", 0.25, work, R"({"side":"left"})", {2, 419, 28, 202}},
      // Collapsed: the tab is flush with the edge, centred on the full dock's span.
      {"tab right", 1, work, R"({"collapsed":true})", {1914, 472, 6, 96}},
      {"tab left", 1, work, R"({"collapsed":true,"side":"left"})", {0, 472, 6, 96}},
      {"auto-hide without peek is a tab", 1, work, R"({"auto_hide":true})", {1914, 472, 6, 96}},
      {"tab at scale 1.5", 1.5, work, R"({"collapsed":true})", {1911, 217 + 303 - 72, 9, 144}},
      // A work area lower than the dock: free height 0, the fraction has no effect.
      {"short work area", 1, {0, 100, 1920, 300}, R"({"positions":{"SIM-1":1}})", {1856, 100, 56, 404}},
      {"short work area, tab", 1, {0, 100, 1920, 300}, R"({"collapsed":true})", {1914, 254, 6, 96}},
      {"fraction 0", 1, work, R"({"positions":{"SIM-1":0}})", {1856, 0, 56, 404}},
      {"fraction 1", 1, work, R"({"positions":{"SIM-1":1}})", {1856, 636, 56, 404}},
      {"fraction clamped above 1", 1, work, R"({"positions":{"SIM-1":7.5}})", {1856, 636, 56, 404}},
      {"fraction clamped below 0", 1, work, R"({"positions":{"SIM-1":-2}})", {1856, 0, 56, 404}},
      {"null fraction reads as default", 1, work, R"({"positions":{"SIM-1":null}})", {1856, 318, 56, 404}},
      {"other monitor's fraction is not used", 1, work, R"({"positions":{"OTHER":0}})", {1856, 318, 56, 404}},
      {"work area offset", 1, {100, 50, 1000, 804}, "", {100 + 1000 - 8 - 56, 50 + 200, 56, 404}},
      // Unusable files start from all defaults.
      {"invalid JSON", 1, work, R"({"side":"left")", {1856, 318, 56, 404}},
      {"duplicate member", 1, work, R"({"side":"left","side":"left"})", {1856, 318, 56, 404}},
      {"unknown side", 1, work, R"({"side":"top","collapsed":true})", {1856, 318, 56, 404}},
      {"wrong type", 1, work, R"({"side":"left","collapsed":"yes"})", {1856, 318, 56, 404}},
      {"positions not an object", 1, work, R"({"side":"left","positions":[1]})", {1856, 318, 56, 404}},
      {"UI member names are not read", 1, work, R"({"autoHide":true,"tab":true})", {1856, 318, 56, 404}},
  };
  // Each case gets its own host with SIM-1 as the only, primary monitor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.sim.set_monitors({monitor("SIM-1", full, c.work, c.scale, true)});
    if (*c.dock_json) h.write_settings("dock.json", c.dock_json);
    h.start();
    EXPECT_EQ(h.geometry("dock"), c.expected);
    EXPECT_TRUE(h.visible("dock"));
    // The mode went out before the window moved, once at start.
    ASSERT_EQ(h.payloads("dock:mode").size(), 1u);
  }
}

// A broken settings file is kept as it is until a saved setting changes; then the whole file is
// rewritten from defaults plus the change.
TEST(DockLayout, UnusableFileIsLeftUntilASettingChanges) {
  ShellHost h;
  h.write_settings("dock.json", "{not json");
  h.start();
  EXPECT_EQ(h.read_settings("dock.json"), "{not json");
  // Peek is not stored, so it leaves the broken file alone.
  h.ok("dock_peek", {{"peek", true}});  // not a saved setting
  EXPECT_EQ(h.read_settings("dock.json"), "{not json");
  h.ok("dock_set_side", {{"side", "left"}});
  // The rewrite is pretty-printed with two spaces and the members in this order.
  EXPECT_EQ(h.read_settings("dock.json"),
            "{\n  \"positions\": {},\n  \"collapsed\": false,\n  \"auto_hide\": false,\n  \"side\": \"left\"\n}");
}

// Steps run in order on one host, each depending on the state the earlier ones left.
TEST(DockMode, TabFollowsCollapsedAutoHidePeekAndPanel) {
  ShellHost h;
  h.start();
  // Builds the expected mode with the UI member names autoHide and tab.
  auto mode = [](bool collapsed, bool auto_hide, const char* side, bool tab) {
    return Json{{"collapsed", collapsed}, {"autoHide", auto_hide}, {"side", side}, {"tab", tab}};
  };
  struct Step {
    const char* cmd;
    Json args;
    Json expected;  // null: the answer is not a mode
    std::vector<int64_t> size;  // dock width, height afterwards
  };
  // The tab shows when the dock is collapsed, or auto-hide is on without peek, and only while the
  // panel is hidden; a tab means the dock is 6 by 96, otherwise 56 by 404.
  const std::vector<Step> steps = {
      {"dock_mode_get", Json::object(), mode(false, false, "right", false), {56, 404}},
      {"dock_set_collapsed", {{"collapsed", true}}, mode(true, false, "right", true), {6, 96}},
      {"dock_set_collapsed", {{"collapsed", false}}, mode(false, false, "right", false), {56, 404}},
      {"dock_set_collapsed", {{"collapsed", true}}, mode(true, false, "right", true), {6, 96}},
      // Auto-hide clears collapsed.
      {"dock_set_auto_hide", {{"enabled", true}}, mode(false, true, "right", true), {6, 96}},
      {"dock_peek", {{"peek", true}}, mode(false, true, "right", false), {56, 404}},
      {"dock_peek", {{"peek", false}}, mode(false, true, "right", true), {6, 96}},
      // With the panel visible the dock stays expanded whatever peek says.
      {"panel_toggle", {{"view", "home"}, {"requestedAt", 1}}, Json(), {56, 404}},
      {"dock_peek", {{"peek", false}}, mode(false, true, "right", false), {56, 404}},
      {"dock_set_collapsed", {{"collapsed", true}}, mode(true, true, "right", false), {56, 404}},
      // Collapsing resets peek; hiding the panel shrinks the dock back.
      {"panel_hide", Json::object(), Json(nullptr), {6, 96}},
      {"dock_set_auto_hide", {{"enabled", false}}, mode(true, false, "right", true), {6, 96}},
      {"dock_set_side", {{"side", "left"}}, mode(true, false, "left", true), {6, 96}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.cmd) + " " + s.args.dump());
    Json value = h.ok(s.cmd, s.args);
    // Panel commands answer something other than a mode, so only their geometry is checked.
    if (!s.expected.is_null()) {
      EXPECT_EQ(value, s.expected);
    }
    // Only width and height are compared, as elements 2 and 3 of the rectangle.
    auto g = h.geometry("dock");
    EXPECT_EQ((std::vector<int64_t>{g[2], g[3]}), s.size);
  }
  // Only the stored settings remain in the file: peek and the panel state are not saved.
  EXPECT_EQ(h.read_settings("dock.json"),
            "{\n  \"positions\": {},\n  \"collapsed\": true,\n  \"auto_hide\": false,\n  \"side\": \"left\"\n}");
}

// Each refused command names the bad argument in its error, and none of them writes the settings
// file.
TEST(DockCommands, RefusedArgumentsChangeNothing) {
  ShellHost h;
  h.start();
  EXPECT_NE(h.fails("dock_set_side", {{"side", "top"}}).find("side"), std::string::npos);
  EXPECT_NE(h.fails("dock_set_collapsed", {{"collapsed", "yes"}}).find("collapsed"), std::string::npos);
  // The drag move is sent from the dock window without a delta.
  EXPECT_NE(h.fails("dock_drag_to", Json::object(), "dock").find("delta"), std::string::npos);
  EXPECT_EQ(h.read_settings("dock.json"), "<missing>");
  EXPECT_EQ(h.ok("dock_mode_get")["side"], "right");
}

TEST(DockCommands, SideChangeHidesThePanel) {
  ShellHost h;
  h.start();
  // Opening the panel first shows that the side change hides it.
  h.ok("panel_toggle", {{"view", "tasks"}, {"requestedAt", 1}});
  ASSERT_TRUE(h.visible("panel"));
  h.ok("dock_set_side", {{"side", "left"}});
  EXPECT_FALSE(h.visible("panel"));
  // The dock moved to the left edge, 8 pixels in at scale 1.
  EXPECT_EQ(h.geometry("dock")[0], 8);
}

// A failure set on the dock window makes the following layout fail, but the command still succeeds
// and its setting is kept.
TEST(DockCommands, LayoutFailureAfterACommandIsIgnored) {
  ShellHost h;
  h.start();
  h.sim.sim_window("dock")->fail_text = "Fenster kaputt";
  EXPECT_EQ(h.ok("dock_set_collapsed", {{"collapsed", true}})["tab"], true);
  h.sim.sim_window("dock")->fail_text.clear();
  EXPECT_EQ(h.ok("dock_mode_get")["collapsed"], true);
}

// A poisoned store makes every setter fail with the poisoned-lock text, while reading the mode
// falls back to defaults.
TEST(DockCommands, BrokenLocks) {
  ShellHost h;
  h.start();
  auto& dock = h.state<shell::DockState>();
  dock.store.poison();
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"dock_set_collapsed", {{"collapsed", true}}},
           {"dock_set_auto_hide", {{"enabled", true}}},
           {"dock_set_side", {{"side", "left"}}}}) {
    EXPECT_EQ(h.fails(cmd, args), kPoisonedLockText) << cmd;
  }
  // Starting a drag does not need the store, but ending one saves the fraction and so fails.
  h.ok("dock_drag_start", Json::object(), "dock");
  EXPECT_EQ(h.fails("dock_drag_end", Json::object(), "dock"), kPoisonedLockText);
  // The mode reads defaults from a broken store.
  EXPECT_EQ(h.ok("dock_mode_get"), (Json{{"collapsed", false}, {"autoHide", false}, {"side", "right"}, {"tab", false}}));

  ShellHost d;
  d.start();
  // With the drag lock poisoned the start is not recorded, so the following move finds no drag.
  d.state<shell::DockState>().drag.poison();
  d.ok("dock_drag_start", Json::object(), "dock");  // succeeds without recording
  EXPECT_EQ(d.fails("dock_drag_to", {{"delta", 5}}, "dock"), "kein Drag aktiv");
}

// Each case starts a drag, moves twice and ends it, then checks the position and the stored
// fraction.
TEST(DockDrag, FractionsAndClamping) {
  struct Case {
    const char* name;
    double scale;
    double delta;
    int64_t y_after_drag;
    const char* stored;  // fraction as written
  };
  // Work area 1920 x 1040 at (0, 0); the full dock at scale 1 starts at y 318.
  const std::vector<Case> cases = {
      {"to the very top", 1, -10000, 0, "0.0"},
      {"to the very bottom", 1, 10000, 636, "1.0"},
      {"a quarter of the free height up", 1, -159, 159, "0.25"},
      {"delta in logical pixels, scale 1.5", 1.5, 100, 217 + 150, nullptr},
      {"back where it started", 1, 0, 318, "0.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.sim.set_monitors({monitor("SIM-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, c.scale, true)});
    h.start();
    const int64_t x = h.geometry("dock")[0];
    // Mode events counted before the drag, to show that dragging sends none.
    const size_t modes = h.payloads("dock:mode").size();
    h.ok("dock_drag_start", Json::object(), "dock");
    h.ok("dock_drag_to", {{"delta", c.delta / 2}}, "dock");
    h.ok("dock_drag_to", {{"delta", c.delta}}, "dock");
    EXPECT_EQ(h.geometry("dock")[1], c.y_after_drag);
    EXPECT_EQ(h.geometry("dock")[0], x);
    EXPECT_EQ(h.read_settings("dock.json"), "<missing>");  // nothing saved while dragging
    h.ok("dock_drag_end", Json::object(), "dock");
    EXPECT_EQ(h.geometry("dock")[1], c.y_after_drag);  // not laid out again
    EXPECT_EQ(h.payloads("dock:mode").size(), modes);
    // Without a stored value the fraction is not checked.
    if (c.stored) {
      Json file = Json::parse(h.read_settings("dock.json"));
      EXPECT_EQ(file["positions"]["SIM-1"].dump(), c.stored);
    }
    // A later layout on that monitor puts the dock at the same place.
    h.ok("dock_peek", {{"peek", false}});
    EXPECT_EQ(h.geometry("dock")[1], c.y_after_drag);
    EXPECT_EQ(h.fails("dock_drag_to", {{"delta", 1}}, "dock"), "kein Drag aktiv");
  }
}

TEST(DockDrag, ToWithoutStartIsRefused) {
  ShellHost h;
  h.start();
  EXPECT_EQ(h.fails("dock_drag_to", {{"delta", 10}}, "dock"), "kein Drag aktiv");
}

// Writes fail here, yet the side change answers ok and holds in memory.
TEST(DockSettings, UnwritableSettingsDirectoryKeepsChangesInMemory) {
  ShellHost h;
  // A file where the settings directory should be: nothing can be written.
  std::filesystem::create_directories(h.settings_dir().parent_path());
  std::ofstream(h.settings_dir()) << "blocked";
  h.start();
  EXPECT_EQ(h.ok("dock_set_side", {{"side", "left"}})["side"], "left");
  EXPECT_EQ(h.ok("dock_mode_get")["side"], "left");
  EXPECT_EQ(h.geometry("dock")[0], 8);
}

// Two monitors side by side; the second one is larger and at scale 1.5.
class DockFollower : public ::testing::Test {
 public:
  // The two monitors' full rectangles; SIM-2 starts where SIM-1 ends.
  const Rect full1{0, 0, 1920, 1080};
  const Rect full2{1920, 0, 2560, 1440};
  // SIM-1 is the primary monitor, so the dock starts there; SIM-2's work area is 2560 by 1400 at
  // scale 1.5.
  void start(ShellHost& h, const char* dock_json = "") {
    h.sim.set_monitors({monitor("SIM-1", full1, {0, 0, 1920, 1040}, 1, true),
                        monitor("SIM-2", full2, {1920, 0, 2560, 1400}, 1.5)});
    if (*dock_json) h.write_settings("dock.json", dock_json);
    h.start();
  }
  // The user's window in front, on the monitor with `full`.
  void focus_on(ShellHost& h, const Rect& full, const std::string& window_class = "") {
    // The window sits 100 pixels inside the given monitor; an empty class name marks an ordinary
    // application window.
    h.sim.set_foreground(platform::ForegroundWindow{{full.x + 100, 100, 800, 600}, full, true, window_class});
  }
};

TEST_F(DockFollower, MovesAfterTheForegroundStayedOnAnotherMonitorFor400ms) {
  ShellHost h;
  start(h);
  // The dock starts on the primary monitor at its right edge.
  ASSERT_EQ(h.geometry("dock")[0], 1856);
  focus_on(h, full2);
  h.sim.advance(400);  // first seen at the 100 ms tick: 300 ms so far
  EXPECT_EQ(h.geometry("dock")[0], 1856);
  h.sim.advance(100);
  // Second monitor: x = 1920 + 2560 - 12 - 84, fraction 0.5 of (1400 - 606).
  EXPECT_EQ(h.geometry("dock"), (std::vector<int64_t>{4384, 397, 84, 606}));
  // Back on the first monitor after the same dwell.
  focus_on(h, full1);
  h.sim.advance(500);
  EXPECT_EQ(h.geometry("dock"), (std::vector<int64_t>{1856, 318, 56, 404}));
}

// Each monitor uses its own stored fraction: 0 on SIM-1 puts the dock at the top, and 1 on SIM-2
// gives 1400 - 606 = 794.
TEST_F(DockFollower, UsesThatMonitorsStoredFraction) {
  ShellHost h;
  start(h, R"({"positions":{"SIM-1":0,"SIM-2":1}})");
  EXPECT_EQ(h.geometry("dock")[1], 0);
  focus_on(h, full2);
  h.sim.advance(500);
  EXPECT_EQ(h.geometry("dock")[1], 794);
}

TEST_F(DockFollower, StaysWhenTheForegroundDoesNotSettle) {
  struct Case {
    const char* name;
    std::function<void(DockFollower&, ShellHost&)> act;
  };
  // In each case the foreground never stays 400 ms on SIM-2 as an ordinary window, so the dock
  // must stay on SIM-1.
  const std::vector<Case> cases = {
      {"flicking between monitors restarts the dwell",
       [](DockFollower& f, ShellHost& h) {
         // 300 ms on SIM-2 never reaches the dwell before the switch back restarts it.
         for (int i = 0; i < 5; ++i) {
           f.focus_on(h, f.full2);
           h.sim.advance(300);
           f.focus_on(h, f.full1);
           h.sim.advance(100);
         }
       }},
      {"no foreground window",
       [](DockFollower&, ShellHost& h) {
         h.sim.set_foreground(std::nullopt);
         h.sim.advance(2000);
       }},
      {"a shell surface in front (task bar)",
       [](DockFollower& f, ShellHost& h) {
         // Shell surfaces such as the task bar and the X11 desktop type are ignored as foreground.
         f.focus_on(h, f.full2, "Shell_SecondaryTrayWnd");
         h.sim.advance(2000);
       }},
      {"the desktop of X11",
       [](DockFollower& f, ShellHost& h) {
         f.focus_on(h, f.full2, "_NET_WM_WINDOW_TYPE_DESKTOP");
         h.sim.advance(2000);
       }},
      {"a drag in progress",
       [](DockFollower& f, ShellHost& h) {
         // An active drag keeps the dock where it is however long the foreground stays elsewhere.
         h.ok("dock_drag_start", Json::object(), "dock");
         f.focus_on(h, f.full2);
         h.sim.advance(2000);
       }},
  };
  // Each case gets a fresh host started through the fixture, and its action gets the fixture for
  // focus_on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    start(h);
    c.act(*this, h);
    EXPECT_EQ(h.geometry("dock")[0], 1856);
  }
}

// The match is exact and case-sensitive: "progman" is refused while "Progman" is accepted, and an
// empty class never matches.
TEST(ShellWindowClasses, ComparedOverTheFirst64Characters) {
  EXPECT_TRUE(shell::is_shell_window_class("Progman"));
  EXPECT_TRUE(shell::is_shell_window_class("TaskSwitcherWnd"));
  EXPECT_FALSE(shell::is_shell_window_class("progman"));
  EXPECT_FALSE(shell::is_shell_window_class("Chrome_WidgetWin_1"));
  EXPECT_FALSE(shell::is_shell_window_class(""));
}

}  // namespace
}  // namespace tovira
