// Invalid UTF-8 in anything the host sends: error texts (the system's,
// the platform's, built from arguments), arguments, stored values and event
// payloads. Every answer and event must still go out as valid JSON, with
// U+FFFD in place of each bad sequence, and the host must keep running.
#include <gtest/gtest.h>

#include "app/json_text.h"
#include "app/line_protocol.h"
#include "harness_client.h"
#include "platform/os_text.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::HarnessClient;
using testing::ShellHost;

const std::string kReplacement = "\xEF\xBF\xBD";

// Strict parse (nlohmann refuses invalid UTF-8): the text is one valid
// JSON value.
Json strict(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  EXPECT_FALSE(parsed.is_discarded()) << "not valid JSON: " << platform::utf8_repaired(text);
  return parsed;
}

TEST(Utf8Repair, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string r = kReplacement;
  const std::vector<Case> cases = {
      {"valid text is unchanged", "Zeitpunkt \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", "Zeitpunkt \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a" + r + "z"},
      {"Latin-1 text", "Fehler: Datei \xFC" "berschrieben", "Fehler: Datei " + r + "berschrieben"},
      {"overlong slash", "\xC0\xAF", r + r},
      {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"truncated at the end: one replacement", "ok\xE2\x82", "ok" + r},
      {"truncated in the middle: one replacement", "\xE2\x82z", r + "z"},
      {"bytes that never start a sequence", "\xFE\xFF", r + r},
      {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::utf8_repaired(c.in), c.out);
    // The same text inside JSON comes out the same way.
    EXPECT_EQ(strict(json_text(Json(c.in))).get<std::string>(), c.out);
  }
  // The system's own messages (here in the C or a UTF-8 locale).
  EXPECT_EQ(strict(json_text(Json(platform::os_error_text(2)))).get<std::string>(), platform::os_error_text(2));
  EXPECT_FALSE(platform::os_error_text(2).empty());
}

// In process: texts JSON input cannot carry reach the answer writer and the
// event bus directly.
TEST(InvalidUtf8, AnswersAndEventsInProcess) {
  ShellHost h;
  h.start();
  const std::string bad = "\xC3\x28\xFF";
  // A window subscribed to a page event, so the bus delivers to the page too.
  ASSERT_TRUE(h.invoke("event_listen", {{"event", "app:theme"}}, "dock").ok);
  h.sim.control("deliveries", {{"label", "dock"}});

  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* cmd;
    Json args;
    bool ok;
    // Whether a refusal's text carries the invalid input (replaced).
    bool echoes = true;
  };
  const std::vector<Case> cases = {
      {"unknown command name", [] {}, nullptr, Json::object(), false},
      // Argument refusals name the argument, never its value (it may be the
      // user's text); the answer is still well-formed.
      {"argument outside its values", [] {}, "hotkeys_set", {{"action", bad}, {"accelerator", "Ctrl+Alt+Q"}}, false,
       false},
      {"argument in a feature's error text", [] {}, "panel_toggle", {{"view", bad}, {"requestedAt", 1}}, false},
      {"window failure text from the platform",
       [&] { h.sim.control("fail_window", {{"label", "panel"}, {"textHex", "ff41c328"}}); }, "panel_reveal",
       Json::object(), false},
      {"credential store failure text", [&] { h.sim.control("credential_failure", {{"textHex", "80e282"}}); },
       "auth_token_get", Json::object(), false},
      {"autostart failure text", [&] { h.sim.control("autostart_failure", {{"textHex", "edb080"}}); },
       "autostart_get", Json::object(), false},
      {"page event payload", [] {}, "event_emit", {{"event", "app:theme"}, {"payload", {{"name", bad}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::string cmd = c.cmd ? c.cmd : "cmd_" + bad;
    Outcome out;
    bool answered = false;
    h.host.invoke("panel", cmd, c.args, [&](const Outcome& o) {
      out = o;
      answered = true;
    });
    h.sim.drain();
    ASSERT_TRUE(answered);
    EXPECT_EQ(out.ok, c.ok) << platform::utf8_repaired(out.error);
    // The line the harness writes and the message a page gets.
    Json line = strict(Host::answer(7, out));
    EXPECT_EQ(line["id"], 7);
    EXPECT_EQ(line["ok"], c.ok);
    if (!c.ok && c.echoes) {
      EXPECT_NE(line["error"].get<std::string>().find(kReplacement), std::string::npos) << line.dump();
    } else if (!c.ok) {
      EXPECT_EQ(line["error"].get<std::string>().find(kReplacement), std::string::npos) << line.dump();
    }
  }
  // Events went out whole: to the observers' protocol lines and to the page.
  std::vector<std::string> lines;
  LineProtocol writer(h.host, [&lines](const std::string& l) { lines.push_back(l); });
  for (const auto& e : h.events) writer.write_event(e.name, e.payload, std::nullopt);
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) strict(l);
  Json delivered = h.sim.control("deliveries", {{"label", "dock"}});  // parses every message strictly
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0]["payload"]["name"], "\xEF\xBF\xBD(\xEF\xBF\xBD");
  // The host still answers.
  EXPECT_TRUE(h.invoke("dock_mode_get").ok);
}

// A value stored with invalid bytes comes back in the load answer (which is
// spliced from stored texts) as valid JSON.
TEST(InvalidUtf8, StoredUserIdLoadsAsValidJson) {
  ShellHost h;
  h.start();
  ASSERT_TRUE(h.invoke("local_db_reset", {{"userId", "u\xFF"}}).ok);
  Outcome loaded;
  h.host.invoke("panel", "local_db_load", Json::object(), [&](const Outcome& o) { loaded = o; });
  ASSERT_TRUE(loaded.ok) << loaded.error;
  Json line = strict(Host::answer(1, loaded));
  EXPECT_EQ(line["value"]["userId"], "u" + kReplacement);
}

// Through the headless harness, a separate process: bad bytes in the
// platform's texts and in a second start's command line. Every line the
// host writes must parse (the client parses strictly) and the host lives on.
TEST(InvalidUtf8, ThroughTheHarness) {
  const auto dir = testing::fresh_test_dir();
  HarnessClient host(dir.string());
  struct Case {
    const char* name;
    const char* verb;
    Json verb_args;
    const char* cmd;
  };
  const std::vector<Case> cases = {
      {"window failure", "fail_window", {{"label", "panel"}, {"textHex", "c328a0a1ff"}}, "panel_reveal"},
      {"credential failure", "credential_failure", {{"textHex", "f0288c28"}}, "auth_token_set"},
      {"autostart failure", "autostart_failure", {{"textHex", "fc80808080af"}}, "autostart_set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host.sim(c.verb, c.verb_args)["ok"].get<bool>());
    Json args = std::string(c.cmd) == "auth_token_set"   ? Json{{"token", "t"}}
                : std::string(c.cmd) == "autostart_set" ? Json{{"enabled", true}}
                                                         : Json::object();
    Json reply = host.call(c.cmd, args);
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_NE(reply["error"].get<std::string>().find(kReplacement), std::string::npos) << reply.dump();
  }
  // A second start hands over a deep link that is not UTF-8.
  host.events.clear();
  ASSERT_TRUE(host.sim("second_instance", {{"argsHex", Json::array({"746f76697261",  // "tovira"
                                                                     "71656c742d7769646765743a2f2f696e766974652f61ff62"})}})["ok"]
                  .get<bool>());
  host.call("dock_mode_get");  // the posted link has gone out by now
  bool seen = false;
  for (const auto& e : host.events) {
    if (e["event"] == "invite:open") {
      seen = true;
      EXPECT_EQ(e["payload"], "qelt-widget://invite/a" + kReplacement + "b");
    }
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(host.call("dock_mode_get")["ok"].get<bool>());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovira
