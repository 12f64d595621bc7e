// Autostart: the first-run logic with its marker file, and the two commands.
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;

TEST(AutostartFirstRun, Cases) {
  struct Case {
    const char* name;
    bool marker_before;
    bool enabled_before;
    const char* failure;  // the facility fails with this; "" : works
    bool enabled_after;
    const char* marker_after;
  };
  const char* marker = "{\"initialized\":true}";
  const std::vector<Case> cases = {
      {"first start enables and writes the marker", false, false, "", true, marker},
      // The user switched it off in the settings: it stays off.
      {"later start, disabled", true, false, "", false, marker},
      {"later start, enabled: stays enabled", true, true, "", true, marker},
      // A failure at the first start: no marker, so the next start tries again.
      {"first start, facility fails", false, false, "Zugriff verweigert", false, "<missing>"},
      {"later start, facility fails", true, true, "Zugriff verweigert", true, marker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    if (c.marker_before) h.write_settings("autostart.json", marker);
    if (c.enabled_before) h.sim.enable();
    h.sim.set_autostart_failure(c.failure);
    h.start();  // failures never stop the start
    h.sim.set_autostart_failure("");
    EXPECT_EQ(h.sim.control("autostart_state", Json::object()), c.enabled_after);
    EXPECT_EQ(h.read_settings("autostart.json"), c.marker_after);
  }
}

TEST(AutostartFirstRun, UnwritableSettingsDirectoryStillEnables) {
  ShellHost h;
  std::filesystem::create_directories(h.settings_dir().parent_path());
  std::ofstream(h.settings_dir()) << "blocked";
  h.start();
  EXPECT_EQ(h.sim.control("autostart_state", Json::object()), true);
}

// Everything a first start with an empty settings directory sets up.
TEST(FirstStart, EmptySettingsDirectory) {
  ShellHost h;
  h.start();
  EXPECT_EQ(h.geometry("dock"), (std::vector<int64_t>{1856, 318, 56, 404}));
  EXPECT_TRUE(h.visible("dock"));
  EXPECT_FALSE(h.window("dock")["focused"].get<bool>());
  EXPECT_FALSE(h.visible("panel"));
  EXPECT_TRUE(h.sim.tray_icons().count("main"));
  EXPECT_EQ(h.sim.registered_shortcuts().size(), 3u);
  EXPECT_EQ(h.sim.control("autostart_state", Json::object()), true);
  EXPECT_EQ(h.read_settings("autostart.json"), "{\"initialized\":true}");
  // Only the marker is written; every other file waits for a change.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(h.settings_dir())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"autostart.json"});
  // The start-up events, in the order of the setup steps.
  EXPECT_EQ(h.names(), (std::vector<std::string>{"dock:mode", "hotkeys:status"}));
  EXPECT_TRUE(h.window("dock")["captureExcluded"].get<bool>());
}

TEST(AutostartCommands, AnswerWhatTheFacilityReadsBack) {
  ShellHost h;
  h.start();
  EXPECT_EQ(h.ok("autostart_get"), true);
  EXPECT_EQ(h.ok("autostart_set", {{"enabled", false}}), false);
  EXPECT_EQ(h.ok("autostart_get"), false);
  EXPECT_EQ(h.ok("autostart_set", {{"enabled", true}}), true);
  std::filesystem::remove(h.settings_file("autostart.json"));
  h.ok("autostart_set", {{"enabled", false}});
  EXPECT_EQ(h.read_settings("autostart.json"), "<missing>");  // the marker is not touched
  h.sim.set_autostart_failure("Registrierung fehlgeschlagen");
  EXPECT_EQ(h.fails("autostart_get"), "Registrierung fehlgeschlagen");
  EXPECT_EQ(h.fails("autostart_set", {{"enabled", true}}), "Registrierung fehlgeschlagen");
  EXPECT_NE(h.fails("autostart_set", {{"enabled", "ja"}}).find("enabled"), std::string::npos);
}

}  // namespace
}  // namespace tovira
