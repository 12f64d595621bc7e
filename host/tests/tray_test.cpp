// The tray: menu in both languages from the embedded catalogue, menu
// choices, left click, and a missing tray host.
#include <gtest/gtest.h>

#include "shell/tray_pause.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;

// Every entry the tests expect is enabled; the entry with an empty id and an empty label is the
// fifth one in both menus, between settings and quit.
Json item(const char* id, const char* label) { return Json{{"id", id}, {"label", label}, {"enabled", true}}; }

// The German menu is the one shown at start: six top-level entries, with the pause entry at index
// 2 holding the two pause choices as children. The capture label is the same text in both
// languages apart from its case.
Json german_menu() {
  Json pause = item("pause", "Pausieren");
  pause["children"] = Json::array({item("pause_hour", "1 Stunde"), item("pause_tomorrow", "Bis morgen")});
  return Json::array({item("open", "Öffnen"), item("capture", "Quick Capture"), pause,
                      item("settings", "Einstellungen"), item("", ""), item("quit", "Beenden")});
}

Json english_menu() {
  Json pause = item("pause", "Pause");
  pause["children"] = Json::array({item("pause_hour", "1 hour"), item("pause_tomorrow", "Until tomorrow")});
  return Json::array({item("open", "Open"), item("capture", "Quick capture"), pause, item("settings", "Settings"),
                      item("", ""), item("quit", "Quit")});
}

// Reads the main tray's menu out of the simulator's tray_state answer, so the comparisons below
// cover ids, labels, enabled flags and children together.
Json tray_menu(ShellHost& h) { return h.sim.control("tray_state", Json::object())["main"]["menu"]; }

// Only the exact locale "en" gives English: "en-US" and "EN" get German like "fr" and "de", and
// tray_set_locale answers null in every case. The tooltip is checked once, at start.
TEST(TrayMenu, GermanAtStartAndOnlyExactEnSelectsEnglish) {
  ShellHost h;
  h.start();
  EXPECT_EQ(tray_menu(h), german_menu());
  EXPECT_EQ(h.sim.control("tray_state", Json::object())["main"]["tooltip"], "Tovira");
  struct Case {
    const char* locale;
    Json menu;
  };
  const std::vector<Case> cases = {
      {"en", english_menu()}, {"en-US", german_menu()}, {"EN", german_menu()},
      {"en", english_menu()}, {"fr", german_menu()},    {"de", german_menu()},
  };
  // All cases run on the same host in order, so each switch starts from the previous menu. "en"
  // followed by "en-US" shows that English does not linger once the locale no longer matches.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(h.ok("tray_set_locale", {{"locale", c.locale}}), nullptr);
    EXPECT_EQ(tray_menu(h), c.menu);
  }
}

// A label is looked up for the locale and otherwise in German: "xx" gets the German text. A key
// with no label in the catalogue comes back as the key itself.
TEST(TrayMenu, LabelsFallBackToTheKey) {
  EXPECT_EQ(shell::tray_label("en", "open"), "Open");
  EXPECT_EQ(shell::tray_label("xx", "open"), "Öffnen");
  EXPECT_EQ(shell::tray_label("de", "noSuchKey"), "noSuchKey");
}

// With the paused flag set, index 2 holds a single childless "resume" entry instead of the pause
// submenu, and the menu still has six entries.
TEST(TrayMenu, PausedMenuShowsResumeInPlaceOfTheSubmenu) {
  auto menu = shell::build_tray_menu("en", true);
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[2].id, "resume");
  EXPECT_EQ(menu[2].label, "Resume");
  EXPECT_TRUE(menu[2].children.empty());
}

// With the tray state's lock poisoned, changing the locale still answers null rather than an
// error, but the menu stays German.
TEST(TrayMenu, BrokenLockKeepsGermanAndStillAnswers) {
  ShellHost h;
  h.start();
  h.state<shell::TrayState>().data.poison();
  EXPECT_EQ(h.ok("tray_set_locale", {{"locale", "en"}}), nullptr);
  EXPECT_EQ(tray_menu(h), german_menu());
}

// Each choice runs on a fresh host whose start-up events are cleared, so only the choice's own
// events are compared. The dock:mode events are left out of that list.
TEST(TrayChoices, EachEntry) {
  struct Case {
    const char* item;
    std::vector<std::string> events;  // in order, among the shell's events
    bool panel_visible;
    Json show;  // expected "panel:show" payload (without requestedAt); null: none
    // The default is null, so the resume case expects a null shell:paused payload.
    Json last_payload = nullptr;  // of the last event, unless that is a status
  };
  const std::vector<Case> cases = {
      {"open", {"panel:show", "panel:status"}, true,
       Json{{"view", "home"}, {"intent", nullptr}, {"source", "tray"}}},
      {"capture", {"panel:show", "panel:status"}, true,
       Json{{"view", "tasks"}, {"intent", "capture"}, {"source", "tray"}}},
      {"pause_hour", {"tray:pause"}, false, nullptr, "hour"},
      {"pause_tomorrow", {"tray:pause"}, false, nullptr, "tomorrow"},
      // Settings: the panel is revealed first, then the settings screen asked for.
      {"settings", {"panel:show", "panel:status", "panel:settings"}, true,
       Json{{"view", "home"}, {"intent", nullptr}, {"source", "tray"}}},
      {"resume", {"shell:paused"}, false, nullptr},
      {"pause", {}, false, nullptr},  // the submenu itself does nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ShellHost h;
    h.start();
    h.events.clear();
    h.sim.control("tray", Json{{"item", c.item}});
    // Drains the simulator so the events the choice queued are delivered before they are read.
    h.sim.drain();
    std::vector<std::string> seen;
    for (const auto& n : h.names()) {
      if (n != "dock:mode") seen.push_back(n);
    }
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(h.visible("panel"), c.panel_visible);
    if (!c.show.is_null()) {
      Json show = h.payloads("panel:show").at(0);
      // requestedAt is removed, so only view, intent and source are compared.
      show.erase("requestedAt");
      EXPECT_EQ(show, c.show);
    }
    // The last event's payload is checked only when there is an event and the last one is not
    // panel:status. The pause case has no events, so it is skipped.
    if (!c.events.empty() && c.events.back() != "panel:status") {
      EXPECT_EQ(h.payloads(c.events.back()).back(), c.last_payload);
    }
    // No entry in this list asks the loop to quit; quit has its own test.
    EXPECT_FALSE(h.sim.quit_requested());
  }
}

// The panel is first opened on the notes view. Choosing settings keeps it visible and shows notes
// again rather than home, and panel:settings is the last event.
TEST(TrayChoices, SettingsWhileThePanelIsOpenKeepsItOpen) {
  ShellHost h;
  h.start();
  h.ok("panel_toggle", {{"view", "notes"}, {"requestedAt", 1}});
  h.sim.choose_tray_item("settings");
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_EQ(h.payloads("panel:show").back()["view"], "notes");
  EXPECT_EQ(h.names().back(), "panel:settings");
}

TEST(TrayChoices, QuitEndsTheLoopWithCodeZero) {
  ShellHost h;
  h.start();
  h.sim.choose_tray_item("quit");
  EXPECT_EQ(h.sim.quit_code(), 0);
}

TEST(TrayClick, LeftClickRevealsThePanel) {
  ShellHost h;
  h.start();
  h.sim.click_tray();
  EXPECT_TRUE(h.visible("panel"));
  EXPECT_EQ(h.payloads("panel:show").at(0)["source"], "tray");
}

// Without a tray host, tray_state is an empty object both before and after. The locale, pause and
// resume calls still answer null and create no tray. The pause runs until one minute past the
// simulator's clock.
TEST(TrayHost, MissingTrayHostIsSkippedSilently) {
  ShellHost h;
  h.sim.set_tray_host_present(false);
  h.start();
  EXPECT_EQ(h.sim.control("tray_state", Json::object()), Json::object());
  EXPECT_EQ(h.ok("tray_set_locale", {{"locale", "en"}}), nullptr);
  EXPECT_EQ(h.ok("shell_pause", {{"untilMs", h.sim.now_ms() + 60000}}), nullptr);
  EXPECT_EQ(h.ok("shell_resume"), nullptr);
  EXPECT_EQ(h.sim.control("tray_state", Json::object()), Json::object());
}

}  // namespace
}  // namespace tovira
