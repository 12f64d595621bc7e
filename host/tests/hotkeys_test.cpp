// Global hotkeys: the parser, validation, suggestions, hotkeys.json, every
// outcome of hotkeys_set, start-up conflicts and the key handler.
#include <gtest/gtest.h>

#include "shell/accelerator.h"
#include "shell/hotkeys.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;

Json entry(const char* action, const char* accelerator, Json problem = nullptr, Json suggestions = Json::array()) {
  // A healthy binding has a null problem and no suggestions. The tests build expected status
  // entries with this helper.
  return Json{{"action", action}, {"accelerator", accelerator}, {"problem", problem}, {"suggestions", suggestions}};
}

// The answers list actions in this order. The tests rely on it when they index [0] for panel, [1]
// for capture and [2] for command.
const Json kDefaults = Json::array({entry("panel", "Ctrl+Alt+Space"), entry("capture", "Ctrl+Alt+N"),
                                    entry("command", "Ctrl+Alt+K")});

TEST(AcceleratorParser, AcceptsCandidatesAndRefusesMalformedText) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: parse failure
  };
  // In the canonical form, modifiers come in the order Ctrl, Shift, Alt, Super, and the key is
  // uppercase. Spaces around parts are dropped. CommandOrControl and CmdOrCtrl become Ctrl, and
  // Option becomes Alt. Refused: empty parts, a final modifier with no key, a repeated modifier, a
  // modifier after the key, an unknown modifier, F25, and a non-ASCII key.
  const std::vector<Case> cases = {
      {"Ctrl+Alt+Space", "Ctrl+Alt+Space"},
      {"ctrl+alt+space", "Ctrl+Alt+Space"},
      {"Ctrl+Shift+Alt+N", "Ctrl+Shift+Alt+N"},
      {"Alt+Shift+Ctrl+n", "Ctrl+Shift+Alt+N"},
      {" Ctrl + Alt + K ", "Ctrl+Alt+K"},
      {"CommandOrControl+F5", "Ctrl+F5"},
      {"CmdOrCtrl+7", "Ctrl+7"},
      {"Option+Super+Enter", "Alt+Super+Enter"},
      {"K", "K"},
      {"Alt+Space", "Alt+Space"},
      {"", nullptr},
      {"Ctrl+Alt+", nullptr},
      {"+N", nullptr},
      {"Ctrl++N", nullptr},
      {"Ctrl+Alt", nullptr},
      {"Ctrl+Ctrl+N", nullptr},
      {"Ctrl+N+Alt", nullptr},
      {"Ctrl+Hyper+N", nullptr},
      {"Ctrl+F25", nullptr},
      {"Ctrl+Ä", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = shell::parse_accelerator(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(shell::format_accelerator(*parsed), c.canonical) << c.text;
    }
  }
}

TEST(HotkeyValidation, Problems) {
  struct Case {
    const char* text;
    const char* problem;  // nullptr: valid
  };
  // Alt+Space is reserved in any case and spacing, but adding Shift or Ctrl makes it valid. No
  // modifier, Shift alone or Super alone gives needsModifier, while Alt alone suffices. Texts that
  // fail to parse give invalid.
  const std::vector<Case> cases = {
      {"Alt+Space", "reserved"},          {"alt + space", "reserved"},
      {"Alt+Shift+Space", nullptr},       {"Ctrl+Alt+Space", nullptr},
      {"Ctrl+Space", nullptr},            {"Shift+N", "needsModifier"},
      {"N", "needsModifier"},             {"Super+N", "needsModifier"},
      {"Alt+N", nullptr},                 {"Option+N", nullptr},
      {"Control+N", nullptr},             {"CommandOrControl+N", nullptr},
      {"Ctrl+Alt+", "invalid"},           {"Hyper+N", "invalid"},
  };
  for (const auto& c : cases) {
    // The result holds either the parsed Accelerator or the problem text.
    auto result = shell::validate_accelerator(c.text);
    if (c.problem) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
      EXPECT_EQ(std::get<std::string>(result), c.problem) << c.text;
    } else {
      EXPECT_TRUE(std::holds_alternative<platform::Accelerator>(result)) << c.text;
    }
  }
}

TEST(HotkeyStartUp, FreshStartRegistersTheDefaultsWithoutWritingTheFile) {
  ShellHost h;
  h.start();
  EXPECT_EQ(h.ok("hotkeys_get"), kDefaults);
  ASSERT_EQ(h.payloads("hotkeys:status").size(), 1u);
  EXPECT_EQ(h.payloads("hotkeys:status")[0], kDefaults);
  // All three defaults are registered with the simulated platform. The file stays absent, which
  // read_settings reports as "<missing>".
  EXPECT_EQ(h.sim.registered_shortcuts().size(), 3u);
  EXPECT_EQ(h.read_settings("hotkeys.json"), "<missing>");
}

TEST(HotkeyStartUp, StoredFilesAndConflicts) {
  struct Case {
    const char* name;
    const char* file;          // "" : none
    const char* taken;         // combination another program holds; "" : none
    Json expected;
  };
  // A file with an unknown member, a non-string value, a repeated member or broken JSON is dropped
  // as a whole, not used partly. A readable file with a bad text keeps that text and reports its
  // problem. A taken combination gives conflict, with suggestions that leave out the taken one.
  const std::vector<Case> cases = {
      {"stored choice", R"({"capture":"Ctrl+Shift+Alt+N"})", "",
       Json::array({entry("panel", "Ctrl+Alt+Space"), entry("capture", "Ctrl+Shift+Alt+N"),
                    entry("command", "Ctrl+Alt+K")})},
      {"unknown member makes the file unusable", R"({"capture":"Ctrl+Shift+Alt+N","open":"Ctrl+O"})", "", kDefaults},
      {"non-string value makes the file unusable", R"({"capture":"Ctrl+Shift+Alt+N","panel":5})", "", kDefaults},
      {"duplicate member", R"({"panel":"Ctrl+Alt+T","panel":"Ctrl+Alt+T"})", "", kDefaults},
      {"invalid JSON", R"({"panel":)", "", kDefaults},
      {"a bad stored text reports its problem", R"({"panel":"Alt+Space"})", "",
       Json::array({entry("panel", "Alt+Space", "reserved", {"Ctrl+Alt+Space", "Ctrl+Shift+Space"}),
                    entry("capture", "Ctrl+Alt+N"), entry("command", "Ctrl+Alt+K")})},
      {"taken by another program", "", "Ctrl+Alt+N",
       Json::array({entry("panel", "Ctrl+Alt+Space"),
                    entry("capture", "Ctrl+Alt+N", "conflict", {"Ctrl+Shift+Alt+N", "Ctrl+Alt+A"}),
                    entry("command", "Ctrl+Alt+K")})},
      // No duplicate check at start: the first registers, the second conflicts.
      {"two actions with one combination", R"({"panel":"Ctrl+Alt+K"})", "",
       Json::array({entry("panel", "Ctrl+Alt+K"), entry("capture", "Ctrl+Alt+N"),
                    entry("command", "Ctrl+Alt+K", "conflict", {"Ctrl+Shift+Alt+K", "Ctrl+Alt+J"})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    // An empty text means no file or nothing taken, tested by its first character.
    if (*c.file) h.write_settings("hotkeys.json", c.file);
    // The combination is taken before start, so the registration at start-up meets the conflict.
    if (*c.taken) h.sim.take_shortcut(*shell::parse_accelerator(c.taken));
    h.start();
    EXPECT_EQ(h.ok("hotkeys_get"), c.expected);
    EXPECT_EQ(h.payloads("hotkeys:status").at(0), c.expected);
  }
}

TEST(HotkeySet, Outcomes) {
  struct Case {
    const char* name;
    const char* action;
    const char* text;
    Json answer_entry;      // the action's entry in the answer
    bool event;             // "hotkeys:status" sent
    const char* file;       // hotkeys.json afterwards
  };
  // A text equal to the current one ignoring case is a no-op: no event and no file. Refused texts
  // still send one status event but change neither the binding nor the file. The suggestions start
  // with the action's own current combination. A success writes just the changed action as
  // two-space indented JSON.
  const std::vector<Case> cases = {
      {"same as current, other case: no-op", "panel", "ctrl+alt+space", entry("panel", "Ctrl+Alt+Space"), false,
       "<missing>"},
      {"duplicate; own combination is still suggested", "capture", "Ctrl+Alt+K",
       entry("capture", "Ctrl+Alt+N", "duplicate", {"Ctrl+Alt+N", "Ctrl+Shift+Alt+N"}), true, "<missing>"},
      {"duplicate ignoring case", "capture", "ctrl+alt+space",
       entry("capture", "Ctrl+Alt+N", "duplicate", {"Ctrl+Alt+N", "Ctrl+Shift+Alt+N"}), true, "<missing>"},
      {"reserved", "panel", "Alt+Space",
       entry("panel", "Ctrl+Alt+Space", "reserved", {"Ctrl+Alt+Space", "Ctrl+Shift+Space"}), true, "<missing>"},
      {"needs a modifier", "command", "K",
       entry("command", "Ctrl+Alt+K", "needsModifier", {"Ctrl+Alt+K", "Ctrl+Shift+Alt+K"}), true, "<missing>"},
      {"invalid", "panel", "Ctrl+Alt+",
       entry("panel", "Ctrl+Alt+Space", "invalid", {"Ctrl+Alt+Space", "Ctrl+Shift+Space"}), true, "<missing>"},
      {"registered and stored", "panel", "Ctrl+Alt+Q", entry("panel", "Ctrl+Alt+Q"), true,
       "{\n  \"panel\": \"Ctrl+Alt+Q\"\n}"},
      {"Alt alone is enough", "capture", "Alt+N", entry("capture", "Alt+N"), true,
       "{\n  \"capture\": \"Alt+N\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.start();
    // Only events sent by the hotkeys_set call itself are counted.
    h.events.clear();
    Json answer = h.ok("hotkeys_set", {{"action", c.action}, {"accelerator", c.text}});
    for (const auto& e : answer) {
      if (e["action"] == c.action) {
        EXPECT_EQ(e, c.answer_entry);
      }
    }
    // hotkeys_get and the event show the stored state: a refused text never
    // shows up there, and the action has no problem.
    Json stored = h.ok("hotkeys_get");
    for (const auto& e : stored) {
      if (e["action"] == c.action) {
        EXPECT_EQ(e, entry(c.action, c.answer_entry["accelerator"].get<std::string>().c_str()));
      }
    }
    if (c.event) {
      ASSERT_EQ(h.payloads("hotkeys:status").size(), 1u);
      EXPECT_EQ(h.payloads("hotkeys:status")[0], stored);
    } else {
      EXPECT_TRUE(h.payloads("hotkeys:status").empty());
    }
    EXPECT_EQ(h.read_settings("hotkeys.json"), c.file);
  }
}

TEST(HotkeySet, NewCombinationReplacesTheOld) {
  ShellHost h;
  h.start();
  h.ok("hotkeys_set", {{"action", "panel"}, {"accelerator", "Ctrl+Alt+Q"}});
  // The old combination was released, so it no longer opens the panel.
  h.press("Ctrl+Alt+Space");
  EXPECT_FALSE(h.visible("panel"));
  h.press("Ctrl+Alt+Q");
  EXPECT_TRUE(h.visible("panel"));
}

TEST(HotkeySet, ConflictKeepsTheOldBinding) {
  ShellHost h;
  h.sim.take_shortcut(*shell::parse_accelerator("Ctrl+Alt+Q"));
  h.start();
  h.events.clear();
  Json answer = h.ok("hotkeys_set", {{"action", "panel"}, {"accelerator", "Ctrl+Alt+Q"}});
  // The answer reports the conflict while keeping the current binding. The event and the file
  // still show the defaults.
  EXPECT_EQ(answer[0], entry("panel", "Ctrl+Alt+Space", "conflict", {"Ctrl+Alt+Space", "Ctrl+Shift+Space"}));
  EXPECT_EQ(h.payloads("hotkeys:status").at(0), kDefaults);
  EXPECT_EQ(h.read_settings("hotkeys.json"), "<missing>");
  h.press("Ctrl+Alt+Space");
  // The old binding still opens the panel after the failed change.
  EXPECT_TRUE(h.visible("panel"));
}

TEST(HotkeySet, FixingAStartUpConflict) {
  ShellHost h;
  h.sim.take_shortcut(*shell::parse_accelerator("Ctrl+Alt+N"));
  h.start();
  // Re-trying the same text with a problem is not a no-op: it conflicts again.
  Json again = h.ok("hotkeys_set", {{"action", "capture"}, {"accelerator", "Ctrl+Alt+N"}});
  // Index 1 is capture. Because the action already has a problem, the same text is tried again and
  // conflicts again, instead of being skipped as unchanged.
  EXPECT_EQ(again[1]["problem"], "conflict");
  Json fixed = h.ok("hotkeys_set", {{"action", "capture"}, {"accelerator", "Ctrl+Alt+A"}});
  EXPECT_EQ(fixed, Json::array({entry("panel", "Ctrl+Alt+Space"), entry("capture", "Ctrl+Alt+A"),
                                entry("command", "Ctrl+Alt+K")}));
  h.press("Ctrl+Alt+A");
  // The new combination is live and opens the panel with the capture intent.
  EXPECT_EQ(h.payloads("panel:show").at(0)["intent"], "capture");
}

// A file giving two actions one combination: the second action conflicts.
// Moving it elsewhere must not release the first action's live binding.
TEST(HotkeySet, FixingADuplicateFromTheFileKeepsTheOtherActionWorking) {
  ShellHost h;
  h.write_settings("hotkeys.json", R"({"panel":"Ctrl+Alt+K"})");
  h.start();
  // command held the same combination as panel from the file, so it started in conflict. It is
  // moved to Ctrl+Alt+J.
  Json fixed = h.ok("hotkeys_set", {{"action", "command"}, {"accelerator", "Ctrl+Alt+J"}});
  EXPECT_EQ(fixed[2], entry("command", "Ctrl+Alt+J"));
  h.press("Ctrl+Alt+K");
  ASSERT_TRUE(h.visible("panel"));
  // Ctrl+Alt+K still reaches panel, shown by the null intent. Releasing command's failed binding
  // did not unregister panel's live one.
  EXPECT_EQ(h.payloads("panel:show").at(0)["intent"], nullptr);
  h.press("Ctrl+Alt+J");
  EXPECT_EQ(h.payloads("panel:show").back()["intent"], "command");
}

TEST(HotkeySet, RefusedArguments) {
  ShellHost h;
  h.start();
  // An unknown action and a non-string accelerator are refused with errors naming the bad
  // argument. The bindings stay at the defaults.
  EXPECT_NE(h.fails("hotkeys_set", {{"action", "open"}, {"accelerator", "Ctrl+O"}}).find("action"),
            std::string::npos);
  EXPECT_NE(h.fails("hotkeys_set", {{"action", "panel"}, {"accelerator", 5}}).find("accelerator"),
            std::string::npos);
  EXPECT_EQ(h.ok("hotkeys_get"), kDefaults);
}

TEST(HotkeySet, UnwritableSettingsDirectoryKeepsTheBindingActive) {
  ShellHost h;
  std::filesystem::create_directories(h.settings_dir().parent_path());
  // A regular file takes the settings directory's path, so hotkeys.json cannot be written there.
  std::ofstream(h.settings_dir()) << "blocked";
  h.start();
  // The failed save still answers success without a problem, and the new binding is registered and
  // works.
  EXPECT_EQ(h.ok("hotkeys_set", {{"action", "panel"}, {"accelerator", "Ctrl+Alt+Q"}})[0],
            entry("panel", "Ctrl+Alt+Q"));
  h.press("Ctrl+Alt+Q");
  EXPECT_TRUE(h.visible("panel"));
}

TEST(HotkeySet, BrokenLock) {
  ShellHost h;
  h.start();
  // Once the state is poisoned, both the read and the write command answer the shared lock error
  // text.
  h.state<shell::HotkeyState>().data.poison();
  EXPECT_EQ(h.fails("hotkeys_get"), kPoisonedLockText);
  EXPECT_EQ(h.fails("hotkeys_set", {{"action", "panel"}, {"accelerator", "Ctrl+Alt+Q"}}), kPoisonedLockText);
}

TEST(HotkeyHandler, KeysOpenThePanel) {
  struct Step {
    const char* keys;
    bool visible;
    const char* view;
    Json intent;
    Json source;  // in the last "panel:show" (null: an open panel switched)
  };
  ShellHost h;
  h.start();
  // The steps share one host and depend on the step before. Space toggles the panel, and N opens
  // it on tasks with the capture intent. While the panel is open, another hotkey switches the view
  // and sends source null instead of hiding. Hiding keeps the last view, so the final Space
  // reopens on tasks.
  const std::vector<Step> steps = {
      {"Ctrl+Alt+Space", true, "home", nullptr, "hotkey"},
      {"Ctrl+Alt+Space", false, "home", nullptr, "hotkey"},        // open panel: hides
      {"Ctrl+Alt+N", true, "tasks", "capture", "hotkey"},
      {"Ctrl+Alt+K", true, "home", "command", nullptr},            // open: switches
      {"Ctrl+Alt+N", true, "tasks", "capture", nullptr},
      {"Ctrl+Alt+Space", false, "tasks", "capture", nullptr},
      {"Ctrl+Alt+Space", true, "tasks", nullptr, "hotkey"},        // last view again
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.keys);
    h.press(s.keys);
    EXPECT_EQ(h.visible("panel"), s.visible);
    Json show = h.payloads("panel:show").back();
    EXPECT_EQ(show["view"], s.view);
    EXPECT_EQ(show["intent"], s.intent);
    EXPECT_EQ(show["source"], s.source);
    // requestedAt matches the simulated clock at the press.
    EXPECT_EQ(show["requestedAt"], h.sim.now_ms());
  }
}

TEST(HotkeyHandler, IgnoredDuringExclusiveFullScreenOnly) {
  // Each state gets a fresh host. Only state 3 leaves the panel hidden after the press.
  for (int state : {0, 1, 2, 3}) {
    SCOPED_TRACE(state);
    ShellHost h;
    h.start();
    h.sim.set_notification_state(state);
    h.press("Ctrl+Alt+N");
    EXPECT_EQ(h.visible("panel"), state != 3);
  }
}

TEST(HotkeyHandler, KeyUpDoesNothing) {
  ShellHost h;
  h.start();
  // The second argument false is the key-up call, which changes nothing; the following call with
  // true opens the panel.
  h.sim.callbacks().shortcut(*shell::parse_accelerator("Ctrl+Alt+N"), false);
  EXPECT_FALSE(h.visible("panel"));
  h.sim.callbacks().shortcut(*shell::parse_accelerator("Ctrl+Alt+N"), true);
  EXPECT_TRUE(h.visible("panel"));
}

// A conflict releases the old combination first. When another program takes
// it in that moment, the action is left without a hotkey: its stored status
// (hotkeys_get, the event) must say so, and a later choice must fix it.
TEST(HotkeySet, ConflictWhoseOldCombinationCannotComeBack) {
  struct Case {
    const char* name;
    bool old_taken_meanwhile;
    Json stored_panel;  // the panel's entry in hotkeys_get and the event
    bool old_works;     // pressing Ctrl+Alt+Space opens the panel
  };
  // In the second case, another program grabs the old combination while the host releases it for
  // the attempt. The old one then cannot be registered again, so the stored status reports a
  // conflict whose suggestions leave out Ctrl+Alt+Space.
  const std::vector<Case> cases = {
      {"old combination still free: it keeps working", false, entry("panel", "Ctrl+Alt+Space"), true},
      {"old combination taken meanwhile: reported", true,
       entry("panel", "Ctrl+Alt+Space", "conflict", {"Ctrl+Shift+Space", "Ctrl+Alt+T"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost h;
    h.sim.take_shortcut(*shell::parse_accelerator("Ctrl+Alt+Q"));
    h.start();
    // Held by this host now; another program's grab only bites once the
    // host lets it go.
    if (c.old_taken_meanwhile) h.sim.take_shortcut(*shell::parse_accelerator("Ctrl+Alt+Space"));
    // Only events from the change attempt are counted.
    h.events.clear();
    Json answer = h.ok("hotkeys_set", {{"action", "panel"}, {"accelerator", "Ctrl+Alt+Q"}});
    EXPECT_EQ(answer[0], entry("panel", "Ctrl+Alt+Space", "conflict", {"Ctrl+Alt+Space", "Ctrl+Shift+Space"}));
    Json stored = h.ok("hotkeys_get");
    EXPECT_EQ(stored[0], c.stored_panel);
    EXPECT_EQ(stored[1], entry("capture", "Ctrl+Alt+N"));
    ASSERT_EQ(h.payloads("hotkeys:status").size(), 1u);
    EXPECT_EQ(h.payloads("hotkeys:status")[0], stored);
    // A failed change writes no file in either case.
    EXPECT_EQ(h.read_settings("hotkeys.json"), "<missing>");
    h.press("Ctrl+Alt+Space");
    EXPECT_EQ(h.visible("panel"), c.old_works);
    // The panel is hidden again so the next press check starts from a closed panel.
    h.ok("panel_hide");
    // One of the suggestions repairs it.
    Json fixed = h.ok("hotkeys_set", {{"action", "panel"}, {"accelerator", "Ctrl+Alt+T"}});
    EXPECT_EQ(fixed[0], entry("panel", "Ctrl+Alt+T"));
    h.press("Ctrl+Alt+T");
    EXPECT_TRUE(h.visible("panel"));
  }
}

}  // namespace
}  // namespace tovira
