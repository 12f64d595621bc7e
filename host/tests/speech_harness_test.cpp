// Dictation through the headless harness: the real executable with the
// scripted sim recogniser. Recogniser threads are counted by the sim, so
// every answer arrives after the work it started has settled.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness_client.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Gives one directory per name, cleared and created, so each host starts with empty data. Two
// tests that use the same name would share and clear one directory.
fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tovira-speech-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Wraps a HarnessClient running the host on its own data directory, and exposes the speech
// commands and sim verbs as calls.
class SpeechHost {
 public:
  explicit SpeechHost(const std::string& name) : host(fresh_dir(name).string()) {}

  // Sends speech_start and waits for its reply, which carries ok plus either value or error.
  Json start(uint32_t session, const std::string& language = "en") {
    return host.call("speech_start", {{"session", session}, {"language", language}});
  }
  // Sends speech_start without waiting for its answer; answers the request id.
  int start_pending(uint32_t session, const std::string& language = "en") {
    // Ids count up from 100000, giving each pending start its own id for wait_reply to take later.
    const int id = next_pending_++;
    host.send_line(Json{{"id", id}, {"cmd", "speech_start"}, {"args", {{"session", session}, {"language", language}}}}
                       .dump());
    return id;
  }
  Json stop(uint32_t session) { return host.call("speech_stop", {{"session", session}}); }
  Json cancel(uint32_t session) { return host.call("speech_cancel", {{"session", session}}); }
  Json sim(const std::string& verb, const Json& args = Json::object()) {
    Json reply = host.sim(verb, args);
    // Every sim verb must succeed. Only its value is returned.
    EXPECT_TRUE(reply["ok"].get<bool>()) << verb << ": " << reply.dump();
    return reply["value"];
  }
  Json recognitions() { return sim("speech_recognitions"); }

  // The speech events written so far, taken out of the record. A sim verb
  // first, so that the events of the last command are all out.
  std::vector<Json> speech_events() {
    sim("now");
    std::vector<Json> out, rest;
    // Non-speech events stay in host.events and the speech ones are taken out, so each call
    // returns only the speech events since the previous call.
    for (auto& e : host.events) {
      // rfind from position 0 can only match at the start, so this is a prefix test for "speech:".
      const std::string name = e["event"].get<std::string>();
      (name.rfind("speech:", 0) == 0 ? out : rest).push_back(e);
    }
    host.events = rest;
    return out;
  }

  testing::HarnessClient host;

 private:
  int next_pending_ = 100000;
};

// The exact record the host writes for a partial: event name, a payload of session and text, and
// the panel as target.
Json partial(uint32_t session, const std::string& text) {
  return Json{{"event", "speech:partial"}, {"payload", {{"session", session}, {"text", text}}}, {"target", "panel"}};
}

// The record of a session's end. error is null for a normal end and an error code string
// otherwise.
Json end(uint32_t session, const std::string& text, const Json& error) {
  return Json{{"event", "speech:end"},
              {"payload", {{"session", session}, {"text", text}, {"error", error}}},
              {"target", "panel"}};
}

// Each case sets the sim's supported and system languages, starts a session and reads the language
// the recogniser was created with. For example, French asked with en-US and de-DE offered gives
// de-DE.
TEST(SpeechHarness, LanguageChoice) {
  struct Case {
    const char* name;
    std::string requested;
    Json supported;
    Json system;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"en-GB asked, en-GB system not offered", "en-GB", Json::array({"en-US", "de-DE"}), "en-GB", "en-US"},
      {"en-AU system offered", "en-GB", Json::array({"en-US", "de-DE", "en-AU"}), "en-AU", "en-AU"},
      {"French targets German", "fr", Json::array({"en-US", "de-DE"}), "en-US", "de-DE"},
      {"empty targets German", "", Json::array({"en-US", "de-DE"}), nullptr, "de-DE"},
      {"upper-case entry", "en", Json::array({"de-DE", "EN-US"}), nullptr, "EN-US"},
      {"only en-US (linux)", "de", Json::array({"en-US"}), "de-DE", "en-US"},
  };
  SpeechHost h("language");
  uint32_t session = 1;
  for (const auto& c : cases) {
    h.sim("speech_setup", {{"supported", c.supported}, {"system", c.system}});
    Json reply = h.start(session, c.requested);
    ASSERT_TRUE(reply["ok"].get<bool>()) << c.name << reply.dump();
    EXPECT_EQ(h.recognitions().back()["language"], c.chosen) << c.name;
    // Cancelling before the next case means each start begins without a live session, and each
    // case uses a new session number.
    h.cancel(session++);
  }
  // With no supported language, there is nothing to choose and the start fails.
  h.sim("speech_setup", {{"supported", Json::array()}});
  Json refused = h.start(session, "de");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "language");
}

// Each case makes one step of the sim's start fail, either with a numeric failure code or with a
// compile status, and checks the error text the start answers. A null error marks the compile
// statuses that let the start go on.
TEST(SpeechHarness, StartFailuresAnswerTheErrorCode) {
  struct Case {
    Json setup;
    Json error;  // null: the start goes on
  };
  const std::vector<Case> cases = {
      {{{"listFailure", "0x80045509"}}, "privacy"},
      {{{"createFailure", "0x80070005"}}, "microphone"},
      {{{"compileFailure", "0x8004503A"}}, "language"},
      {{{"startFailure", "0x80072EE7"}}, "network"},
      {{{"startFailure", "0x80072EFD"}}, "network"},
      {{{"startFailure", "0x80072EE2"}}, "network"},
      {{{"startFailure", "0x80004005"}}, "unknown"},
      {{{"compileStatus", "TopicLanguageNotSupported"}}, "language"},
      {{{"compileStatus", "GrammarLanguageMismatch"}}, "language"},
      {{{"compileStatus", "AudioQualityFailure"}}, "no_speech"},
      {{{"compileStatus", "NetworkFailure"}}, "network"},
      {{{"compileStatus", "MicrophoneUnavailable"}}, "no_microphone"},
      {{{"compileStatus", "GrammarCompilationFailure"}}, "unknown"},
      {{{"compileStatus", "Unknown"}}, "unknown"},
      {{{"compileStatus", "UserCanceled"}}, nullptr},
      {{{"compileStatus", "TimeoutExceeded"}}, nullptr},
      {{{"compileStatus", "PauseLimitExceeded"}}, nullptr},
  };
  SpeechHost h("failures");
  uint32_t session = 1;
  for (const auto& c : cases) {
    Json setup = c.setup;
    // reset is added to every case's setup, as it is for the final start that must work.
    setup["reset"] = true;
    h.sim("speech_setup", setup);
    Json reply = h.start(session);
    if (c.error.is_null()) {
      EXPECT_TRUE(reply["ok"].get<bool>()) << setup.dump();
      h.cancel(session);
    } else {
      EXPECT_EQ(reply["ok"], false) << setup.dump();
      EXPECT_EQ(reply["error"], c.error) << setup.dump();
      // The session is over: a stop ends nothing and nothing is sent.
      EXPECT_EQ(h.stop(session)["ok"], true);
    }
    // No case sends a speech event, whether the start failed or was cancelled.
    EXPECT_TRUE(h.speech_events().empty()) << setup.dump();
    // Whatever got created was closed.
    for (const auto& r : h.recognitions()) EXPECT_TRUE(r["closed"].get<bool>()) << setup.dump();
    // Each case gets a new session number, so no case can touch the previous one.
    ++session;
  }
  // And the next start works.
  h.sim("speech_setup", {{"reset", true}});
  EXPECT_TRUE(h.start(session)["ok"].get<bool>());
}

// Each case gives a session four results, of which only " hallo " and "welt" count, then completes
// it with a status. The normal statuses end with the joined text "hallo welt". Every failure ends
// with empty text and its error, and a missing status ends as unknown.
TEST(SpeechHarness, CompletionStatusDecidesTheEnd) {
  struct Case {
    Json status;
    std::string text;
    Json error;
  };
  const std::vector<Case> cases = {
      {"Success", "hallo welt", nullptr},
      {"UserCanceled", "hallo welt", nullptr},
      {"TimeoutExceeded", "hallo welt", nullptr},
      {"PauseLimitExceeded", "hallo welt", nullptr},
      {"AudioQualityFailure", "", "no_speech"},
      {"TopicLanguageNotSupported", "", "language"},
      {"GrammarLanguageMismatch", "", "language"},
      {"NetworkFailure", "", "network"},
      {"MicrophoneUnavailable", "", "no_microphone"},
      {"Unknown", "", "unknown"},
      {nullptr, "", "unknown"},
  };
  SpeechHost h("completion");
  uint32_t session = 1;
  for (const auto& c : cases) {
    ASSERT_TRUE(h.start(session)["ok"].get<bool>());
    h.sim("speech_result", {{"text", " hallo "}});
    // Only successful results with a usable confidence count.
    h.sim("speech_result", {{"text", "nein"}, {"rejected", true}});
    h.sim("speech_result", {{"text", "nie"}, {"status", "AudioQualityFailure"}});
    h.sim("speech_result", {{"text", "welt"}});
    // Drops the partials of these results so only the end event is left to check.
    h.speech_events();
    h.sim("speech_complete", {{"status", c.status}});
    auto events = h.speech_events();
    ASSERT_EQ(events.size(), 1u) << c.status.dump();
    EXPECT_EQ(events[0], end(session, c.text, c.error)) << c.status.dump();
    // The completion closes the recogniser in every case.
    EXPECT_TRUE(h.recognitions().back()["closed"].get<bool>());
    ++session;
  }
  // Nothing recognised, then stopped.
  ASSERT_TRUE(h.start(session)["ok"].get<bool>());
  // Stopping with nothing recognised ends with empty text and no_speech.
  h.stop(session);
  EXPECT_EQ(h.speech_events(), std::vector<Json>{end(session, "", "no_speech")});
}

TEST(SpeechHarness, TwoPhrasesThenStopGoToThePanelOnly) {
  SpeechHost h("phrases");
  // The dock listens too, but speech events are the panel's.
  h.host.call("event_listen", {{"event", "speech:partial"}}, "dock");
  h.host.call("event_listen", {{"event", "speech:end"}}, "dock");
  h.host.call("event_listen", {{"event", "speech:partial"}}, "panel");
  h.host.call("event_listen", {{"event", "speech:end"}}, "panel");
  // A successful start answers with a null value.
  ASSERT_EQ(h.start(7)["value"], nullptr);
  h.sim("speech_hypothesis", {{"text", "a"}});
  h.sim("speech_result", {{"text", "a"}});
  h.sim("speech_hypothesis", {{"text", "b"}});
  h.sim("speech_result", {{"text", "b"}});
  EXPECT_EQ(h.stop(7)["value"], nullptr);
  // Each hypothesis and each result sends a partial with the text so far. That gives "a" twice and
  // then "a b" twice, the second phrase joined with one space, followed by the end with the joined
  // text.
  EXPECT_EQ(h.speech_events(),
            (std::vector<Json>{partial(7, "a"), partial(7, "a"), partial(7, "a b"), partial(7, "a b"),
                               end(7, "a b", nullptr)}));
  Json r = h.recognitions()[0];
  EXPECT_TRUE(r["stopped"].get<bool>());
  EXPECT_FALSE(r["cancelled"].get<bool>());
  EXPECT_TRUE(r["closed"].get<bool>());
  EXPECT_TRUE(h.sim("deliveries", {{"label", "dock"}}).empty());
  Json panel = h.sim("deliveries", {{"label", "panel"}});
  int speech = 0;
  // Counts the panel deliveries that are speech events: the five checked above.
  for (const auto& m : panel) speech += m.contains("event") && m["event"].get<std::string>().rfind("speech:", 0) == 0;
  EXPECT_EQ(speech, 5);
  // Late words of the ended session go nowhere.
  h.sim("speech_hypothesis", {{"text", "c"}});
  // The hypothesis arrives after the end, so no partial is sent for it.
  EXPECT_TRUE(h.speech_events().empty());
}

TEST(SpeechHarness, CancelWhileListeningSendsNoEnd) {
  SpeechHost h("cancel-listening");
  ASSERT_TRUE(h.start(1)["ok"].get<bool>());
  h.sim("speech_result", {{"text", "weg damit"}});
  // A cancel answers with a null value, and its session ends without an end event.
  EXPECT_EQ(h.cancel(1)["value"], nullptr);
  // The recogniser's own completion after the cancel is not delivered.
  h.sim("speech_complete", {{"status", "Success"}, {"index", 0}});
  // Only the partial from before the cancel is recorded. Neither the cancel nor the late
  // completion adds an event.
  auto events = h.speech_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], partial(1, "weg damit"));
  Json r = h.recognitions()[0];
  EXPECT_TRUE(r["cancelled"].get<bool>());
  EXPECT_TRUE(r["closed"].get<bool>());
  // A later start works normally.
  ASSERT_TRUE(h.start(2)["ok"].get<bool>());
  // Session 2 runs normally on a new recogniser, with a partial and then an end carrying its text.
  h.sim("speech_result", {{"text", "neu"}});
  h.stop(2);
  EXPECT_EQ(h.speech_events(), (std::vector<Json>{partial(2, "neu"), end(2, "neu", nullptr)}));
}

TEST(SpeechHarness, CancelWhileStartingFreesTheSessionAtOnce) {
  SpeechHost h("cancel-starting");
  // hold makes the sim's recogniser start hang until speech_release, so the first start stays
  // pending.
  h.sim("speech_setup", {{"hold", true}});
  const int pending = h.start_pending(1);
  // The now verb is sent so the pending start has been taken in before the stop and the cancel.
  h.sim("now");
  // A stop while starting does nothing; the cancel answers at once although
  // the recogniser's start still hangs.
  EXPECT_EQ(h.stop(1)["value"], nullptr);
  EXPECT_EQ(h.cancel(1)["value"], nullptr);
  EXPECT_FALSE(h.recognitions()[0]["stopped"].get<bool>());
  // The session is free: a new one starts and runs while the old start hangs.
  h.sim("speech_setup", {{"hold", false}});
  ASSERT_TRUE(h.start(2)["ok"].get<bool>());
  // The hung start comes back: it answers null and its recogniser goes.
  h.sim("speech_release", {{"index", 0}});
  // Waits for the reply to the pending start's own request id.
  Json answer = h.host.wait_reply(pending);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["value"], nullptr);
  Json first = h.recognitions()[0];
  EXPECT_TRUE(first["closed"].get<bool>());
  EXPECT_TRUE(first["cancelled"].get<bool>());
  // A hypothesis on the cancelled recogniser sends nothing. Session 2's hypothesis sends a partial
  // but does not count as recognised text, so stopping it ends with empty text and no_speech.
  h.sim("speech_hypothesis", {{"text", "alt"}, {"index", 0}});
  // The second session is untouched.
  h.sim("speech_hypothesis", {{"text", "neu"}, {"index", 1}});
  h.stop(2);
  EXPECT_EQ(h.speech_events(), (std::vector<Json>{partial(2, "neu"), end(2, "", "no_speech")}));
}

TEST(SpeechHarness, SecondStartCancelsTheFirstSilently) {
  SpeechHost h("second-start");
  // The result "erste" sends its partial before the second start cancels this session.
  ASSERT_TRUE(h.start(1)["ok"].get<bool>());
  h.sim("speech_result", {{"text", "erste"}});
  ASSERT_TRUE(h.start(2)["ok"].get<bool>());
  Json first = h.recognitions()[0];
  EXPECT_TRUE(first["cancelled"].get<bool>());
  EXPECT_TRUE(first["closed"].get<bool>());
  // The first session's number no longer stops anything.
  h.stop(1);
  // Stopping the replaced session's number does not stop the live recogniser.
  EXPECT_FALSE(h.recognitions()[1]["stopped"].get<bool>());
  h.sim("speech_result", {{"text", "zweite"}});
  h.stop(2);
  EXPECT_EQ(h.speech_events(),
            (std::vector<Json>{partial(1, "erste"), partial(2, "zweite"), end(2, "zweite", nullptr)}));
}

// Session 1 starts at 0 ms and is still running at 59999 ms. It stops exactly at 60000 ms and ends
// with the text it had.
TEST(SpeechHarness, SessionStopsItselfAfterSixtySeconds) {
  SpeechHost h("limit");
  ASSERT_TRUE(h.start(1)["ok"].get<bool>());
  h.sim("speech_result", {{"text", "lang"}});
  h.speech_events();
  h.sim("advance", {{"ms", 59999}});
  EXPECT_FALSE(h.recognitions()[0]["stopped"].get<bool>());
  EXPECT_TRUE(h.speech_events().empty());
  h.sim("advance", {{"ms", 1}});
  EXPECT_TRUE(h.recognitions()[0]["stopped"].get<bool>());
  EXPECT_EQ(h.speech_events(), std::vector<Json>{end(1, "lang", nullptr)});

  // A session that ended early leaves no timer behind for the next one.
  ASSERT_TRUE(h.start(2)["ok"].get<bool>());  // at 60 s
  // Session 2 starts at 60 s and is stopped at 70 s, so its limit would have fallen at 120 s.
  // Session 3 (recognitions index 2) starts at 70 s and must survive that moment, then stop at its
  // own 130 s.
  h.sim("advance", {{"ms", 10000}});
  h.stop(2);
  ASSERT_TRUE(h.start(3)["ok"].get<bool>());  // at 70 s
  h.sim("advance", {{"ms", 55000}});           // 125 s: session 2's limit has passed
  EXPECT_FALSE(h.recognitions()[2]["stopped"].get<bool>());
  h.sim("advance", {{"ms", 5000}});  // 130 s: session 3's own limit
  EXPECT_TRUE(h.recognitions()[2]["stopped"].get<bool>());
}

TEST(SpeechHarness, OldSessionNumbersAreIgnored) {
  SpeechHost h("old-numbers");
  // Numbers lower or higher than the live session's are ignored by both stop and cancel, which
  // still answer null.
  ASSERT_TRUE(h.start(5)["ok"].get<bool>());
  EXPECT_EQ(h.stop(4)["value"], nullptr);
  EXPECT_EQ(h.cancel(4)["value"], nullptr);
  EXPECT_EQ(h.cancel(6)["value"], nullptr);
  Json r = h.recognitions()[0];
  EXPECT_FALSE(r["stopped"].get<bool>());
  EXPECT_FALSE(r["cancelled"].get<bool>());
  h.sim("speech_result", {{"text", "noch da"}});
  h.stop(5);
  EXPECT_EQ(h.speech_events(), (std::vector<Json>{partial(5, "noch da"), end(5, "noch da", nullptr)}));
}

// Session 1 starts at 0 s, and the same number starts again at 40 s. At 60 s the first session's
// limit passes without stopping the second. The second's own limit at 100 s ends it with its text.
TEST(SpeechHarness, ReloadedPageReusingANumberIsNotStoppedByTheOldTimer) {
  SpeechHost h("reload");
  // The page starts session 1, then reloads; its counter starts at 1 again.
  ASSERT_TRUE(h.start(1)["ok"].get<bool>());
  h.sim("advance", {{"ms", 40000}});
  ASSERT_TRUE(h.start(1)["ok"].get<bool>());
  h.sim("speech_result", {{"text", "nach dem neuladen"}});
  h.sim("advance", {{"ms", 20000}});  // the first session's limit
  EXPECT_FALSE(h.recognitions()[1]["stopped"].get<bool>());
  EXPECT_EQ(h.speech_events(), std::vector<Json>{partial(1, "nach dem neuladen")});
  h.sim("advance", {{"ms", 40000}});  // the second session's own limit
  EXPECT_EQ(h.speech_events(), std::vector<Json>{end(1, "nach dem neuladen", nullptr)});
}

// Two held starts share number 1: the first is cancelled while pending, then the second is sent.
TEST(SpeechHarness, HungStartOfAReusedNumberDoesNotTakeOverTheNewSession) {
  SpeechHost h("reload-hung");
  h.sim("speech_setup", {{"hold", true}});
  const int old_start = h.start_pending(1);
  h.sim("now");
  h.cancel(1);
  const int new_start = h.start_pending(1);
  h.sim("now");
  // The old start comes back first: it must not become session 1.
  h.sim("speech_release", {{"index", 0}});
  // Both pending starts answer with a null value. The first one's recogniser is closed and never
  // becomes session 1.
  EXPECT_EQ(h.host.wait_reply(old_start)["value"], nullptr);
  EXPECT_TRUE(h.recognitions()[0]["closed"].get<bool>());
  h.sim("speech_release", {{"index", 1}});
  EXPECT_EQ(h.host.wait_reply(new_start)["value"], nullptr);
  // Only recogniser 1 belongs to session 1. The hypothesis on recogniser 0 sends nothing, and the
  // result on recogniser 1 makes both the partial and the end text.
  h.sim("speech_hypothesis", {{"text", "alt"}, {"index", 0}});
  h.sim("speech_result", {{"text", "neu"}, {"index", 1}});
  h.stop(1);
  EXPECT_EQ(h.speech_events(), (std::vector<Json>{partial(1, "neu"), end(1, "neu", nullptr)}));
  EXPECT_FALSE(h.recognitions()[1]["cancelled"].get<bool>());
}

// session must fit a u32 (0 to 4294967295). -1, 4294967296 and a string are refused with error
// texts, and language is required. The largest u32 is accepted: stopping that unknown session
// answers null.
TEST(SpeechHarness, CapabilityAndArguments) {
  SpeechHost h("capability");
  EXPECT_EQ(h.host.call("speech_available")["value"], true);
  h.sim("speech_setup", {{"available", false}});
  EXPECT_EQ(h.host.call("speech_available")["value"], false);

  EXPECT_EQ(h.host.call("speech_start", {{"session", -1}, {"language", "de"}})["error"],
            "invalid args `session` for command `speech_start`: invalid value: -1, expected a u32");
  EXPECT_EQ(h.host.call("speech_stop", {{"session", 4294967296.0}})["ok"], false);
  EXPECT_EQ(h.host.call("speech_cancel", {{"session", "1"}})["error"],
            "invalid args `session` for command `speech_cancel`: invalid type: string, expected an integer");
  EXPECT_EQ(h.host.call("speech_start", {{"session", 1}})["error"],
            "invalid args `language` for command `speech_start`: missing required key language");
  EXPECT_EQ(h.host.call("speech_stop", {{"session", 4294967295u}})["value"], nullptr);
}

}  // namespace
}  // namespace tovira
