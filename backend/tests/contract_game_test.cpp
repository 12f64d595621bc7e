// The weekly game over real HTTP: the game state with the unlock rule and the
// week's game, every answer of session start and score, three scored rounds a
// day and practice after them, the score check against seed and telemetry,
// challenges, teams (by invitation and by mail domain) with goal and
// leaderboard, the user's game data in their export, the settable "today" and
// game page of test runs and the game's site pages.
//
// The fake clock starts on Friday 2026-12-11, 15:40 in Vienna (the profiles'
// time zone): the week of Monday 2026-12-07 plays "inbox-breakout".
#include <gtest/gtest.h>

#include <set>

#include "test_client.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// The tests that never move the clock or set "today" expect this date as the state's today and as
// a finished round's day in the export.
constexpr const char* kToday = "2026-12-11";
// Monday of the week of kToday; the state's week, each started session and the team's week are all
// expected to carry it as week_start.
constexpr const char* kWeek = "2026-12-07";

// Builds the telemetry object that game-score reads, with its camelCase keys; nothing here is
// checked, so the tests can pass zero, negative or out-of-range values and watch the server judge
// them.
json telemetry(int64_t duration_ms, int64_t steps, int64_t items, int64_t inputs, double fps) {
  return {{"durationMs", duration_ms}, {"steps", steps}, {"items", items}, {"inputs", inputs}, {"fps", fps}};
}

// A Breakout round of 30 seconds (1500 steps of 20 ms) with `items` mails.
json breakout(int64_t items) { return telemetry(30000, 1500, items, 12, 59.5); }

// Turns on the test controls, so the /test/v1 routes for setting today and the week's page exist;
// a plain TestServer answers those routes with 404.
BackendOptions with_controls() {
  BackendOptions o;
  o.test_controls = true;
  return o;
}

// Gives each test one server with test controls and the helpers the game tests share; every
// mutation pushed through it takes its timestamp from next().
struct World {
  TestServer s{with_controls()};
  // Grows by one on every next() call and is never reset, so two mutations made at the same fake
  // millisecond still get distinct, increasing timestamps.
  int64_t tick = 0;

  // With the clock at T, the first call gives hlc(T+1) and the second hlc(T+2); after a 30000 ms
  // advance the third gives hlc(T+30003), so the order of pushes is kept.
  std::string next() { return hlc(s.clock().now_ms() + (++tick)); }

  // Inserts a task of `who` with the given fields; true when applied.
  bool task(const Session& who, json values) {
    // Supplies a title when the caller gives none, so each case only names the fields it is about.
    if (!values.contains("title")) values["title"] = "Task";
    // A given id is kept so the test can point at the task later, as the subtask case does with
    // parent_task_id.
    std::string id = values.contains("id") ? values["id"].get<std::string>() : uuid();
    // The mutation's own id is a fresh uuid, apart from the row id, so each push is a new change.
    auto r = s.push(who.access_token, json::array({mutation(uuid(), "tasks", id, "insert", values, next())}));
    // A rejected mutation still comes back inside a 200 answer, so both the HTTP status and the
    // first result's status must be checked.
    return r.status == 200 && r.json_body()[0]["status"] == "applied";
  }
  // `n` of the user's own tasks completed at `at`.
  void complete(const Session& who, int n, const std::string& at = "2026-12-11T10:00:00Z") {
    // The default time is 10:00 UTC on the 11th, which is 11:00 in Vienna in winter and so counts
    // as today; the ASSERT leaves only this helper on failure, but the failure is still recorded
    // against the test.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(task(who, {{"status", "done"}, {"completed_at", at}}));
  }
  void rename(const Session& who, const std::string& name) {
    // The profile row is addressed by the user's own id; only display_name changes, and it is what
    // leaderboards and challenge pages show.
    auto r = s.push(who.access_token, json::array({mutation(uuid(), "profiles", who.user_id, "update",
                                                            {{"display_name", name}}, next())}));
    ASSERT_EQ(r.json_body()[0]["status"], "applied") << r.body;
  }
  // Posts the arguments as the JSON body and leaves the status unchecked, so callers can expect
  // 400, 403 or 409 themselves.
  HttpResult rpc(const Session& who, const std::string& name, const json& args = json::object()) {
    return s.api("POST", "/rest/v1/rpc/" + name, who.access_token, args.dump());
  }
  json state(const Session& who) {
    auto r = rpc(who, "game_state");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  // Takes the body as raw text so tests can send broken JSON or arrays that a json value could not
  // express.
  HttpResult fn(const Session& who, const std::string& name, const std::string& body) {
    return s.api("POST", "/functions/v1/" + name, who.access_token, body);
  }
  // An empty body starts a round without a challenge; a challenge code goes in as {"challenge":
  // code}.
  json start(const Session& who, const json& body = json::object()) {
    auto r = fn(who, "game-session-start", body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  // The session id and token come straight from start's answer; the function is expected to answer
  // 200 even for rejected scores, giving the outcome in the body's status.
  json score(const Session& who, const json& session, int64_t points, const json& tel) {
    auto r = fn(who, "game-score",
                json{{"session_id", session["session_id"]}, {"token", session["token"]}, {"score", points},
                     {"telemetry", tel}}
                    .dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  // A whole valid Breakout round of `items` mails: start, 30 s of play, score.
  json play(const Session& who, int64_t items, json* session_out = nullptr) {
    // A fresh round each call; its status is checked here so a locked or limited start shows up
    // before scoring.
    json session = start(who);
    EXPECT_EQ(session["status"], "ok") << session.dump();
    // Advancing the clock by the 30 seconds the Breakout telemetry claims keeps the round within
    // the time since its start, which the server checks.
    s.clock().advance(30000);
    // Handed out before scoring, so the caller has the session id, seed and token even when the
    // score answer is not the expected one.
    if (session_out) *session_out = session;
    // Ten points per mail is the only score the checks accept for a set of items: 7 mails give 70
    // points.
    return score(who, session, items * 10, breakout(items));
  }
  HttpResult today(const json& value) {
    // Sent without an access token; a null value goes back to the date of the fake clock.
    return s.api("POST", "/test/v1/game-today", "", json{{"today", value}}.dump());
  }
  HttpResult page(const std::string& path) { return http(s.port(), "GET", path); }
  // Moves the clock on by `ms` and signs the user in afresh (access tokens last an hour).
  void later(Session& who, int64_t ms) {
    // The clock moves first so the new sign-in's access token is issued at the new time and is
    // still valid for the calls after it.
    s.clock().advance(ms);
    // Signs in again with the email from the earlier sign-in answer and overwrites the caller's
    // Session in place.
    who = s.sign_in(who.answer["user"]["email"]);
  }
};

}  // namespace

TEST(GameState, AnswersTheShapeTheProgramReads) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  // A fresh user with no tasks: the state is expected with every count at its start value.
  json st = w.state(a);
  EXPECT_EQ(st["timezone"], "Europe/Vienna");
  EXPECT_EQ(st["today"], kToday);
  EXPECT_EQ(st["done_today"], 0);
  EXPECT_EQ(st["scored_today"], 0);
  EXPECT_EQ(st["unlocked"], false);
  // Three scored rounds a day; the count goes down as rounds are started with scored true.
  EXPECT_EQ(st["scored_left"], 3);
  EXPECT_EQ(st["week"], (json{{"week_start", kWeek}, {"game_key", "inbox-breakout"}, {"bundle_version", "1.0.0"}}));
  // Weeks alternate between the two games, so the week after a Breakout week plays task-snake.
  EXPECT_EQ(st["next_game_key"], "task-snake");
  EXPECT_TRUE(st["best"].is_null());
  EXPECT_TRUE(st["team"].is_null());

  // Without an access token the RPC and the function both refuse the call with 401 rather than
  // answering a locked state.
  auto anonymous = w.s.api("POST", "/rest/v1/rpc/game_state", "", "{}");
  EXPECT_EQ(anonymous.status, 401);
  auto no_token = w.s.api("POST", "/functions/v1/game-session-start", "", "{}");
  EXPECT_EQ(no_token.status, 401);
}

TEST(GameState, CountsTheUsersOwnTopLevelTasksCompletedTodayInTheirZone) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  Session b = w.s.sign_in("ben@gmail.com");
  // A parent task is needed so one case can be a subtask; the parent itself is open and never
  // counts.
  std::string parent = uuid();
  ASSERT_TRUE(w.task(a, {{"id", parent}, {"title", "Parent"}}));
  // Deletion time is the fake clock's start, so the deleted case is deleted before any state read.
  std::string deleted_at = text::iso_utc(kStart);
  struct Case {
    const char* name;
    json values;
    bool counts;
  } cases[] = {
      {"done this afternoon", {{"status", "done"}, {"completed_at", "2026-12-11T13:00:00Z"}}, true},
      {"done at 00:30 in Vienna, still the 10th in UTC", {{"status", "done"}, {"completed_at", "2026-12-10T23:30:00Z"}}, true},
      {"done at 23:30 in Vienna the day before", {{"status", "done"}, {"completed_at", "2026-12-10T22:30:00Z"}}, false},
      {"a subtask", {{"status", "done"}, {"completed_at", "2026-12-11T13:00:00Z"}, {"parent_task_id", parent}}, false},
      {"deleted", {{"status", "done"}, {"completed_at", "2026-12-11T13:00:00Z"}, {"deleted_at", deleted_at}}, false},
      {"open with a completion time", {{"status", "doing"}, {"completed_at", "2026-12-11T13:00:00Z"}}, false},
      {"done without a completion time", {{"status", "done"}}, false},
  };
  // Raised only for the counting cases and checked after every insert, so a case that counts
  // wrongly fails under its own SCOPED_TRACE name.
  int64_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(w.task(a, c.values));
    if (c.counts) ++expected;
    EXPECT_EQ(w.state(a)["done_today"], expected);
  }
  // Another user's completed tasks are theirs alone.
  w.complete(b, 3);
  EXPECT_EQ(w.state(a)["done_today"], expected);
  EXPECT_EQ(w.state(b)["done_today"], 3);
  // Three completions today are what unlocks the game.
  EXPECT_EQ(w.state(b)["unlocked"], true);
}

TEST(GameSession, AnswersEveryStatus) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  // One completion leaves two missing of the three the unlock needs, as the locked answer reports.
  w.complete(a, 1);
  json locked = w.start(a);
  EXPECT_EQ(locked, (json{{"status", "locked"}, {"missing", 2}}));

  w.complete(a, 2);
  json ok = w.start(a);
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_TRUE(text::is_uuid(ok.value("session_id", "")));
  // Only a lower bound on the token's length is expected; its form is left open.
  EXPECT_GE(ok.value("token", "").size(), 32u);
  EXPECT_TRUE(ok["seed"].is_number_integer());
  // The seed is expected in 0 to 2147483647, the range of a non-negative signed 32-bit integer.
  EXPECT_GE(ok["seed"].get<int64_t>(), 0);
  EXPECT_LE(ok["seed"].get<int64_t>(), 2147483647);
  EXPECT_EQ(ok["game_key"], "inbox-breakout");
  EXPECT_EQ(ok["bundle_version"], "1.0.0");
  EXPECT_EQ(ok["week_start"], kWeek);
  // The first round of the day takes one of the three scored rounds.
  EXPECT_EQ(ok["scored"], true);

  struct Case {
    const char* name;
    std::string body;
    const char* status;
  } malformed[] = {
      {"not JSON", "{", "invalid"},
      {"an array", "[]", "invalid"},
      {"a challenge that is no text", R"({"challenge":5})", "invalid"},
      {"an unknown challenge", R"({"challenge":"AAAAAAAAAAAAAAAA"})", "invalid_challenge"},
      {"a challenge of the wrong shape", R"({"challenge":"../../x"})", "invalid_challenge"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.name);
    auto r = w.fn(a, "game-session-start", c.body);
    // Malformed start requests still answer 200; the kind of failure lies in the body's status,
    // invalid for a bad body and invalid_challenge for a bad code.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json_body(), (json{{"status", c.status}}));
  }

  // Before the first week of the schedule there is no game.
  ASSERT_EQ(w.today("2026-11-20").status, 200);
  EXPECT_EQ(w.start(a), (json{{"status", "no_game"}}));
  // A null today goes back to the clock's own date before the limit is counted.
  ASSERT_EQ(w.today(nullptr).status, 200);

  // A day allows 30 rounds in all; the first is started above.
  for (int i = 1; i < 30; ++i) ASSERT_EQ(w.start(a)["status"], "ok") << i;
  EXPECT_EQ(w.start(a), (json{{"status", "limit"}}));
  // The next day starts afresh.
  w.later(a, 24LL * 60 * 60 * 1000);
  // Yesterday's completions do not unlock the new day, so three tasks are completed on the 12th.
  w.complete(a, 3, "2026-12-12T09:00:00Z");
  EXPECT_EQ(w.start(a)["status"], "ok");
}

TEST(GameScore, ThreeScoredRoundsADayThenPractice) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  w.complete(a, 3);
  // Scores 40, 90 and 60, so the best goes 40, then 90, and stays 90 after the lower third round.
  int64_t items[] = {4, 9, 6};
  int64_t best = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    json session;
    json r = w.play(a, items[round], &session);
    EXPECT_EQ(session["scored"], true);
    best = std::max(best, items[round] * 10);
    EXPECT_EQ(r, (json{{"status", "ok"}, {"valid", true}, {"scored", true}, {"score", items[round] * 10}, {"best", best}}));
    json st = w.state(a);
    EXPECT_EQ(st["scored_today"], round + 1);
    // Left after round r (from 0) is 2 - r: 2, 1, then 0.
    EXPECT_EQ(st["scored_left"], 2 - round);
    EXPECT_EQ(st["best"], best);
  }
  // The fourth round is valid practice: it counts for nothing, not even the best.
  json session;
  // 12 mails give 120 points, above the best of 90, yet the best stays 90 because the round is
  // practice.
  json practice = w.play(a, 12, &session);
  EXPECT_EQ(session["scored"], false);
  EXPECT_EQ(practice, (json{{"status", "ok"}, {"valid", true}, {"scored", false}, {"score", 120}, {"best", 90}}));
  json st = w.state(a);
  EXPECT_EQ(st["scored_today"], 3);
  EXPECT_EQ(st["scored_left"], 0);
  EXPECT_EQ(st["best"], 90);

  // The next day has three scored rounds again; the week's best carries on.
  w.later(a, 24LL * 60 * 60 * 1000);
  w.complete(a, 3, "2026-12-12T09:00:00Z");
  json next_day = w.start(a);
  EXPECT_EQ(next_day["scored"], true);
  EXPECT_EQ(w.state(a)["best"], 90);
}

TEST(GameScore, AScoredRoundIsTakenWhenItsSessionStarts) {
  // Rounds left unscored still use up the day's scored rounds, so nobody can
  // start rounds until one goes well and throw the others away.
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  w.complete(a, 3);
  // Three starts with no score at all each take a scored round.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.start(a)["scored"], true);
  EXPECT_EQ(w.state(a)["scored_today"], 3);
  EXPECT_EQ(w.start(a)["scored"], false);
}

TEST(GameScore, ChecksTheScoreAgainstSeedAndTelemetry) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  w.complete(a, 3);
  struct Case {
    const char* name;
    int64_t score;
    json telemetry;  // null: the seed's full inbox in 1500 steps
    bool valid;
  } cases[] = {
      {"a plain round", 50, breakout(5), true},
      {"the whole inbox of the seed", -1, nullptr, true},
      {"no mail, no points", 0, breakout(0), true},
      {"left early: zero telemetry and no points", 0, telemetry(0, 0, 0, 0, 0), true},
      {"left early: zero telemetry with points", 40, telemetry(0, 0, 0, 0, 0), false},
      {"points that are not the mails'", 55, breakout(5), false},
      {"more points than mails", 60, breakout(5), false},
      {"game time that is not whole steps", 50, telemetry(30010, 1500, 5, 12, 60), false},
      {"longer than a round", 50, telemetry(61000, 3050, 5, 12, 60), false},
      {"more mails than the seed's inbox", -2, nullptr, false},
      {"more than 50 key presses a second", 50, telemetry(30000, 1500, 5, 1521, 60), false},
      {"steps without a single frame", 50, telemetry(30000, 1500, 5, 12, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json session = w.start(a);
    ASSERT_EQ(session["status"], "ok");
    // The seed decides the inbox size: seed % 3 is 0, 1 or 2, giving 24, 32 or 40 mails; a seed of
    // 7 gives 8 * (3 + 1) = 32 mails.
    const int64_t mails = 8 * (3 + session["seed"].get<int64_t>() % 3);
    json tel = c.telemetry;
    int64_t points = c.score;
    // A null telemetry marks the two seed cases: -1 plays exactly the seed's mails and -2 one mail
    // more, each with ten points per mail and 40 key presses.
    if (tel.is_null()) {
      int64_t n = points == -1 ? mails : mails + 1;
      tel = telemetry(30000, 1500, n, 40, 60);
      points = n * 10;
    }
    // Long enough that the time since the start never decides a case here.
    w.s.clock().advance(65000);
    json r = w.score(a, session, points, tel);
    EXPECT_EQ(r["status"], "ok") << r.dump();
    EXPECT_EQ(r["valid"], c.valid) << r.dump();
    EXPECT_EQ(r["score"], points);
    // A round judged not valid never counts, even while scored rounds are still left.
    if (!c.valid) {
      EXPECT_EQ(r["scored"], false);
    }
  }
}

TEST(GameScore, ARoundCannotOutlastTheTimeSinceItsSessionBegan) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  w.complete(a, 3);
  json early = w.start(a);
  // Ten seconds after the start, a claim of 30 seconds of play cannot be true.
  w.s.clock().advance(10000);
  // 30 seconds of play claimed 10 seconds after the start.
  EXPECT_EQ(w.score(a, early, 50, breakout(5))["valid"], false);
  json fair = w.start(a);
  // 28.5 seconds against 30 claimed: 1.5 seconds short and still valid, so the allowed slack is at
  // least that.
  w.s.clock().advance(28500);
  // Within the slack that frames and messages take.
  EXPECT_EQ(w.score(a, fair, 50, breakout(5))["valid"], true);
}

TEST(GameScore, AnswersInvalidAndEnded) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  Session b = w.s.sign_in("ben@gmail.com");
  w.complete(a, 3);
  json session = w.start(a);
  ASSERT_EQ(session["status"], "ok");
  w.s.clock().advance(30000);
  // The one body the session accepts; each case below changes one field of it.
  json good = {{"session_id", session["session_id"]}, {"token", session["token"]}, {"score", 50}, {"telemetry", breakout(5)}};
  // A null value drops the key from the body; any other value replaces it.
  auto with = [&](const char* k, json v) {
    json body = good;
    if (v.is_null()) body.erase(k);
    else body[k] = std::move(v);
    return body.dump();
  };
  json bad_tel = breakout(5);
  // An fps of 1001 is just over the ceiling of 1000 the case name gives.
  bad_tel["fps"] = 1001;
  json negative = breakout(5);
  negative["steps"] = -1;
  json fractional = breakout(5);
  // Items must be whole numbers; 2.5 is a JSON number but not an integer.
  fractional["items"] = 2.5;
  struct Case {
    const char* name;
    const Session* who;
    std::string body;
  } cases[] = {
      {"not JSON", &a, "nope"},
      {"an array", &a, "[]"},
      {"no session", &a, with("session_id", nullptr)},
      {"an unknown session", &a, with("session_id", uuid())},
      {"a session id that is no uuid", &a, with("session_id", "1")},
      {"a wrong token", &a, with("token", "x" + session["token"].get<std::string>())},
      {"no token", &a, with("token", nullptr)},
      {"another user's session", &b, good.dump()},
      {"a negative score", &a, with("score", -10)},
      {"a score that is text", &a, with("score", "50")},
      {"no telemetry", &a, with("telemetry", nullptr)},
      {"fps above 1000", &a, with("telemetry", bad_tel)},
      {"negative steps", &a, with("telemetry", negative)},
      {"fractional items", &a, with("telemetry", fractional)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = w.fn(*c.who, "game-score", c.body);
    EXPECT_EQ(r.status, 200) << r.body;
    // Every broken request gets the same bare invalid answer with status 200, whether the fault is
    // the body, the token or the owner.
    EXPECT_EQ(r.json_body(), (json{{"status", "invalid"}}));
  }
  // None of these used the session up.
  EXPECT_EQ(w.score(a, session, 50, breakout(5))["status"], "ok");
  // A session takes one score.
  EXPECT_EQ(w.score(a, session, 50, breakout(5)), (json{{"status", "ended"}}));
  // A session older than an hour has ended.
  json stale = w.start(a);
  // One millisecond past the lifetime the session has ended; later() signs in again so the call is
  // not refused for an old access token.
  w.later(a, game::GameService::kSessionLifetimeMs + 1);
  EXPECT_EQ(w.score(a, stale, 50, breakout(5)), (json{{"status", "ended"}}));
}

TEST(GameChallenge, IsMadeForValidRoundsAndReplaysTheirSeed) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  Session b = w.s.sign_in("ben@gmail.com");
  w.complete(a, 3);
  w.complete(b, 3);
  // A name full of markup characters, used later to check the challenge page escapes it.
  w.rename(a, "<img src=x onerror=alert(1)> & \"Anna\"");
  json session;
  ASSERT_EQ(w.play(a, 7, &session)["valid"], true);
  auto r = w.rpc(a, "challenge_create", {{"p_session", session["session_id"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(r.json_body().is_string()) << r.body;
  const std::string code = r.json_body();
  // A challenge code is 16 characters, the same length as the well-formed unknown codes tested
  // elsewhere.
  EXPECT_EQ(code.size(), 16u);
  // Asking again gives the same code.
  EXPECT_EQ(w.rpc(a, "challenge_create", {{"p_session", session["session_id"]}}).json_body(), code);

  json invalid_round = w.start(a);
  w.s.clock().advance(30000);
  // 55 points for 5 mails is not ten per mail, so the round is judged not valid.
  ASSERT_EQ(w.score(a, invalid_round, 55, breakout(5))["valid"], false);
  // Started but never scored, so it has no outcome a challenge could be made from.
  json unfinished = w.start(a);
  struct Case {
    const char* name;
    const Session* who;
    json session;
  } nulls[] = {
      {"a round judged not valid", &a, invalid_round["session_id"]},
      {"a round not finished", &a, unfinished["session_id"]},
      {"another user's round", &b, session["session_id"]},
      {"an unknown session", &a, uuid()},
      {"no uuid", &a, "abc"},
  };
  for (const auto& c : nulls) {
    SCOPED_TRACE(c.name);
    auto n = w.rpc(*c.who, "challenge_create", {{"p_session", c.session}});
    EXPECT_EQ(n.status, 200) << n.body;
    // Each refused challenge is a 200 answer with a JSON null body, not an error status.
    EXPECT_EQ(n.body, "null");
  }
  // A missing p_session argument is a malformed call and gets 400 instead of null.
  EXPECT_EQ(w.rpc(a, "challenge_create", json::object()).status, 400);

  // The challenged round plays the challenger's game with the same seed; a
  // seed known in advance never counts, nor uses up a scored round.
  json challenged = w.start(b, {{"challenge", code}});
  EXPECT_EQ(challenged["status"], "ok");
  // The challenged round replays the challenger's seed, so both play the same inbox.
  EXPECT_EQ(challenged["seed"], session["seed"]);
  EXPECT_EQ(challenged["game_key"], "inbox-breakout");
  EXPECT_EQ(challenged["scored"], false);
  w.s.clock().advance(30000);
  // ben has no scored round this week, so his best is still null.
  EXPECT_EQ(w.score(b, challenged, 70, breakout(7)), (json{{"status", "ok"}, {"valid", true}, {"scored", false}, {"score", 70}, {"best", nullptr}}));
  EXPECT_EQ(w.state(b)["scored_today"], 0);
  // The challenged round did not use up a scored round: ben's next plain start still counts.
  EXPECT_EQ(w.start(b)["scored"], true);

  // Next week has another game: the challenge is over.
  ASSERT_EQ(w.today("2026-12-15").status, 200);
  // ben is unlocked on the new day, so the refused start is about the challenge and not the unlock
  // rule.
  w.complete(b, 3, "2026-12-15T09:00:00Z");
  EXPECT_EQ(w.start(b, {{"challenge", code}}), (json{{"status", "invalid_challenge"}}));

  // The challenge page names the challenger, escaped.
  for (const char* prefix : {"/site/play/", "/site/en/play/"}) {
    SCOPED_TRACE(prefix);
    auto p = w.page(prefix + code);
    EXPECT_EQ(p.status, 200);
    // The name comes back with each special character written as an HTML entity.
    EXPECT_NE(p.body.find("&lt;img src=x onerror=alert(1)&gt; &amp; &quot;Anna&quot;"), std::string::npos) << p.body;
    EXPECT_EQ(p.body.find("<img"), std::string::npos);
    // The page is expected to show the score 70 and the game's display name.
    EXPECT_NE(p.body.find("70"), std::string::npos);
    EXPECT_NE(p.body.find("Inbox Breakout"), std::string::npos);
    EXPECT_EQ(p.headers["referrer-policy"], "no-referrer");
    EXPECT_EQ(p.headers["cache-control"], "no-store");
  }
  // A well-formed code that was never handed out is not found.
  EXPECT_EQ(w.page("/site/play/AAAAAAAAAAAAAAAA").status, 404);
  EXPECT_EQ(w.page("/site/play/%3Cscript%3E").status, 404);
}

TEST(GameTeam, CreateJoinAndLeave) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  Session b = w.s.sign_in("ben@gmail.com");
  Session c = w.s.sign_in("carla@gmail.com");

  struct NameCase {
    const char* name;
    json value;
    int status;
  } names[] = {
      {"empty", "", 400},
      {"only spaces", "   ", 400},
      {"61 characters", std::string(61, 'x'), 400},
      {"not text", 7, 400},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(w.rpc(a, "team_create", {{"p_name", n.value}}).status, n.status);
  }
  // 60 characters of two bytes each are 60 characters.
  std::string umlauts;
  // Each "ä" is two bytes in UTF-8, so the name is 120 bytes but 60 characters and must pass the
  // 60-character limit.
  for (int i = 0; i < 60; ++i) umlauts += "ä";
  // Spaces around the name are trimmed, so the stored name is the 60 umlauts alone.
  auto created = w.rpc(a, "team_create", {{"p_name", "  " + umlauts + " "}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string team = created.json_body();
  EXPECT_TRUE(text::is_uuid(team));

  json st = w.state(a);
  ASSERT_TRUE(st["team"].is_object()) << st.dump();
  EXPECT_EQ(st["team"]["id"], team);
  EXPECT_EQ(st["team"]["name"], umlauts);
  EXPECT_EQ(st["team"]["by_domain"], false);
  EXPECT_EQ(st["team"]["week_start"], kWeek);
  // The goal for one member is 15; with three members it is 45 and a domain team of two has 30, so
  // it grows by 15 per member.
  EXPECT_EQ(st["team"]["goal"], 15);
  EXPECT_EQ(st["team"]["progress"], 0);
  EXPECT_EQ(st["team"]["leaderboard"], json::array());
  const std::string token = st["team"]["invite_token"];
  EXPECT_EQ(token.size(), 32u);

  // One team at a time.
  EXPECT_EQ(w.rpc(a, "team_create", {{"p_name", "Second"}}).status, 409);

  struct JoinCase {
    const char* name;
    std::string pasted;
  } unusable[] = {
      {"empty", ""},
      {"garbage", "hello"},
      {"an unknown token", std::string(32, 'A')},
      {"a link to another page", "http://127.0.0.1:54321/site/status/" + token},
      {"a token cut short", token.substr(0, 31)},
      {"over 300 characters", "http://127.0.0.1:54321/site/team/" + token + "?" + std::string(300, 'x')},
  };
  for (const auto& j : unusable) {
    SCOPED_TRACE(j.name);
    auto r = w.rpc(b, "team_join", {{"p_invite", j.pasted}});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "null");
  }
  // A missing p_invite is a malformed call (400), unlike unusable text, which answers null.
  EXPECT_EQ(w.rpc(b, "team_join", json::object()).status, 400);

  // The link as the program hands it out, in either language, or the bare token.
  auto joined = w.rpc(b, "team_join", {{"p_invite", " http://127.0.0.1:54321/site/en/team/" + token + "\n"}});
  EXPECT_EQ(joined.status, 200);
  EXPECT_EQ(joined.json_body(), team);
  // Joining again by the bare token while already a member answers the same team id.
  EXPECT_EQ(w.rpc(b, "team_join", {{"p_invite", token}}).json_body(), team);
  // A link with a trailing slash is accepted too.
  EXPECT_EQ(w.rpc(c, "team_join", {{"p_invite", "http://127.0.0.1:54321/site/team/" + token + "/"}}).json_body(), team);
  EXPECT_EQ(w.state(c)["team"]["goal"], 45);

  // Leaving answers null; the last one out closes the team and its link.
  for (const Session* who : {&b, &c, &a}) {
    auto left = w.rpc(*who, "team_leave");
    EXPECT_EQ(left.status, 200) << left.body;
    EXPECT_EQ(left.body, "null");
    EXPECT_TRUE(w.state(*who)["team"].is_null());
  }
  // Leaving when in no team still answers null rather than an error.
  EXPECT_EQ(w.rpc(a, "team_leave").body, "null");
  EXPECT_EQ(w.rpc(b, "team_join", {{"p_invite", token}}).body, "null");
  // With the team closed, its invite page is gone as well.
  EXPECT_EQ(w.page("/site/team/" + token).status, 404);
}

TEST(GameTeam, ColleaguesOfOneMailDomainShareATeamTheyCannotLeave) {
  World w;
  Session a = w.s.sign_in("anna@acme.example");
  // Alone in the domain: no team yet.
  EXPECT_TRUE(w.state(a)["team"].is_null());
  // The upper-case domain lands in the same team, so the domain is compared without regard to
  // case.
  Session b = w.s.sign_in("ben@ACME.example");
  Session outsider = w.s.sign_in("olga@other.example");
  Session freemail = w.s.sign_in("fred@gmail.com");
  Session friend_ = w.s.sign_in("fritz@gmail.com");
  w.rename(a, "Anna");
  w.rename(b, "Ben");

  json sb = w.state(b);
  ASSERT_TRUE(sb["team"].is_object()) << sb.dump();
  EXPECT_EQ(sb["team"]["by_domain"], true);
  EXPECT_EQ(sb["team"]["name"], "acme.example");
  json sa = w.state(a);
  EXPECT_EQ(sa["team"]["id"], sb["team"]["id"]);
  // Two members give a goal of 30, at 15 per member.
  EXPECT_EQ(sa["team"]["goal"], 30);
  EXPECT_TRUE(w.state(outsider)["team"].is_null());
  // Public mail services form no team.
  EXPECT_TRUE(w.state(freemail)["team"].is_null());
  EXPECT_TRUE(w.state(friend_)["team"].is_null());

  auto leave = w.rpc(a, "team_leave");
  // Members of a domain team cannot leave it: 403, and the membership stays.
  EXPECT_EQ(leave.status, 403) << leave.body;
  EXPECT_EQ(w.state(a)["team"]["id"], sb["team"]["id"]);
  EXPECT_EQ(w.rpc(a, "team_create", {{"p_name", "Elsewhere"}}).status, 409);
  // Someone of another domain cannot join it by its link.
  const std::string token = sa["team"]["invite_token"];
  EXPECT_EQ(w.rpc(outsider, "team_join", {{"p_invite", token}}).body, "null");

  // Both play; the leaderboard shows each one's best scored round of the
  // week, highest first; the goal's progress sums the week's completed tasks.
  w.complete(a, 3);
  // ben's four tasks on Tuesday fall within the week, so progress is 3 + 4 + 3 = 10 while only
  // today's three unlock him.
  w.complete(b, 4, "2026-12-08T09:00:00Z");
  w.complete(b, 3);
  // anna's scored rounds are 40 and 60; the board keeps her best, 60, under ben's 90.
  EXPECT_EQ(w.play(a, 4)["scored"], true);
  EXPECT_EQ(w.play(a, 6)["scored"], true);
  EXPECT_EQ(w.play(b, 9)["scored"], true);
  json board = w.state(a)["team"];
  EXPECT_EQ(board["progress"], 10);
  EXPECT_EQ(board["leaderboard"],
            (json::array({{{"user_id", b.user_id}, {"name", "Ben"}, {"score", 90}},
                          {{"user_id", a.user_id}, {"name", "Anna"}, {"score", 60}}})));
  EXPECT_EQ(w.state(b)["team"]["leaderboard"], board["leaderboard"]);
  // A third colleague joins on their first look.
  Session c = w.s.sign_in("carla@acme.example");
  EXPECT_EQ(w.state(c)["team"]["id"], sa["team"]["id"]);
}

TEST(GameExport, HoldsTheUsersOwnRoundsChallengesAndTeam) {
  World w;
  Session a = w.s.sign_in("anna@acme.example");
  Session b = w.s.sign_in("ben@acme.example");
  Session c = w.s.sign_in("carl@gmail.com");
  w.complete(a, 3);
  w.complete(b, 3);
  json played;
  ASSERT_EQ(w.play(a, 6, &played)["scored"], true);
  auto r = w.rpc(a, "challenge_create", {{"p_session", played["session_id"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string code = r.json_body();
  // A started round left unscored shows up in the export with no outcome.
  json open = w.start(a);
  ASSERT_EQ(open["status"], "ok");
  ASSERT_EQ(w.play(b, 2)["scored"], true);
  const json team = w.state(a)["team"];
  ASSERT_TRUE(team.is_object());

  auto exported = [&](const Session& who) {
    auto e = w.s.api("POST", "/rest/v1/rpc/export_my_data", who.access_token, "{}");
    EXPECT_EQ(e.status, 200) << e.body;
    return e.json_body();
  };
  json ex = exported(a);
  // Both of anna's rounds, finished and open, in the order they were started; ben's round is not
  // among them.
  ASSERT_EQ(ex["game_sessions"].size(), 2u) << ex["game_sessions"].dump();
  json first = ex["game_sessions"][0];
  EXPECT_EQ(first["id"], played["session_id"]);
  EXPECT_EQ(first["game_key"], "inbox-breakout");
  EXPECT_EQ(first["bundle_version"], "1.0.0");
  EXPECT_EQ(first["week_start"], kWeek);
  EXPECT_EQ(first["day"], kToday);
  EXPECT_EQ(first["seed"], played["seed"]);
  EXPECT_TRUE(first["started_at"].is_string());
  EXPECT_TRUE(first["finished_at"].is_string());
  EXPECT_EQ(first["scored"], true);
  // The round was not played from a challenge, so it names none even though a challenge was made
  // from it.
  EXPECT_EQ(first["challenge"], nullptr);
  EXPECT_EQ(first["score"], 60);
  EXPECT_EQ(first["valid"], true);
  EXPECT_EQ(first["counted"], true);
  // The round still open: no outcome yet.
  json second = ex["game_sessions"][1];
  EXPECT_EQ(second["id"], open["session_id"]);
  EXPECT_EQ(second["finished_at"], nullptr);
  EXPECT_EQ(second["score"], nullptr);
  EXPECT_EQ(second["valid"], nullptr);
  EXPECT_EQ(second["counted"], false);
  ASSERT_EQ(ex["game_challenges"].size(), 1u);
  EXPECT_EQ(ex["game_challenges"][0]["code"], code);
  EXPECT_EQ(ex["game_challenges"][0]["session_id"], played["session_id"]);
  EXPECT_EQ(ex["game_team"], (json{{"id", team["id"]},
                                   {"name", "acme.example"},
                                   {"by_domain", true},
                                   {"joined_at", ex["game_team"]["joined_at"]},
                                   {"created_by_you", false}}));
  EXPECT_TRUE(ex["game_team"]["joined_at"].is_string());
  // The round tokens are secrets of their moment: not even a hash of them.
  const std::string text = ex.dump();
  for (const json& session : {played, open}) EXPECT_EQ(text.find(session["token"].get<std::string>()), std::string::npos);
  // No field anywhere in the export may even be called token.
  EXPECT_EQ(text.find("token"), std::string::npos);

  // A colleague's export holds their own round and the same team only.
  json exb = exported(b);
  ASSERT_EQ(exb["game_sessions"].size(), 1u);
  EXPECT_EQ(exb["game_sessions"][0]["score"], 20);
  EXPECT_EQ(exb["game_challenges"], json::array());
  EXPECT_EQ(exb["game_team"]["id"], team["id"]);
  // ben's export must not mention anna's user id at all, not even through the shared team.
  EXPECT_EQ(exb.dump().find(a.user_id), std::string::npos);
  // Someone who never played: empty lists, no team.
  json exc = exported(c);
  EXPECT_EQ(exc["game_sessions"], json::array());
  EXPECT_EQ(exc["game_challenges"], json::array());
  EXPECT_EQ(exc["game_team"], nullptr);
  // A team of one's own making says so.
  ASSERT_EQ(w.rpc(c, "team_create", {{"p_name", "Solo"}}).status, 200);
  EXPECT_EQ(exported(c)["game_team"]["created_by_you"], true);
}

TEST(GameToday, IsSetOnlyWithTestControls) {
  {
    // A server built without test controls has no test route at all.
    TestServer plain;
    auto r = plain.api("POST", "/test/v1/game-today", "", R"({"today":"2026-11-20"})");
    EXPECT_EQ(r.status, 404);
  }
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  // Sent without the API key header, the call is refused with 401 before the body is read.
  EXPECT_EQ(http(w.s.port(), "POST", "/test/v1/game-today", {}, R"({"today":"2026-11-20"})").status, 401);
  // Each is refused: an empty object, an impossible date, words, a number instead of a date
  // string, and text that is not JSON.
  for (const char* bad : {R"({})", R"({"today":"2026-02-30"})", R"({"today":"tomorrow"})", R"({"today":20261120})", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(w.s.api("POST", "/test/v1/game-today", "", bad).status, 400);
  }
  struct Case {
    const char* today;
    json week;
    json next;
  } cases[] = {
      {"2026-11-20", nullptr, nullptr},
      {"2026-11-29", nullptr, "task-snake"},
      {"2026-11-30", {{"week_start", "2026-11-30"}, {"game_key", "task-snake"}, {"bundle_version", "1.0.0"}}, "inbox-breakout"},
      {"2026-12-13", {{"week_start", "2026-12-07"}, {"game_key", "inbox-breakout"}, {"bundle_version", "1.0.0"}}, "task-snake"},
      {"2026-12-14", {{"week_start", "2026-12-14"}, {"game_key", "task-snake"}, {"bundle_version", "1.0.0"}}, "inbox-breakout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today);
    auto r = w.today(c.today);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json_body(), (json{{"today", c.today}}));
    json st = w.state(a);
    EXPECT_EQ(st["today"], c.today);
    EXPECT_EQ(st["week"], c.week);
    EXPECT_EQ(st["next_game_key"], c.next);
  }
  // Today decides which completed tasks unlock and which rounds count.
  w.complete(a, 3, "2026-12-14T09:00:00Z");
  EXPECT_EQ(w.state(a)["done_today"], 3);
  json snake = w.start(a);
  EXPECT_EQ(snake["game_key"], "task-snake");
  EXPECT_EQ(snake["week_start"], "2026-12-14");
  // Clearing today answers null and puts the state back on the clock's date, the 11th.
  ASSERT_EQ(w.today(nullptr).json_body(), (json{{"today", nullptr}}));
  json st = w.state(a);
  EXPECT_EQ(st["today"], kToday);
  // The 14th's tasks and round belong to another day, so the 11th's counts are all zero again.
  EXPECT_EQ(st["done_today"], 0);
  EXPECT_EQ(st["scored_today"], 0);
}

TEST(GameTestPage, EveryWeekPlaysTheTestsOwnPageOnlyWithTestControls) {
  // A minimal page that only posts the ready message to its parent frame.
  const std::string page = "<!doctype html><title>probe</title><script>parent.postMessage({v:1,type:'ready',game:'Probe'},'*')</script>";
  const json set = {{"key", "probe-page"}, {"version", "2.0.1"}, {"html", page}};
  {
    TestServer plain;
    // Without test controls neither the setting route nor the page exists.
    EXPECT_EQ(plain.api("POST", "/test/v1/game-page", "", set.dump()).status, 404);
    EXPECT_EQ(http(plain.port(), "GET", "/site/games/probe-page/2.0.1").status, 404);
  }
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  // Sent without the API key header, the call is refused with 401.
  EXPECT_EQ(http(w.s.port(), "POST", "/test/v1/game-page", {}, set.dump()).status, 401);
  for (const json& bad : {json::object(), json{{"key", "Probe"}, {"version", "1.0.0"}, {"html", page}},
                          json{{"key", "probe-page"}, {"version", "1.2"}, {"html", page}},
                          json{{"key", "probe-page"}, {"version", "1.0.0"}, {"html", ""}},
                          json{{"key", "probe-page"}, {"version", "1.0.0"}},
                          json{{"key", "probe-page"}, {"version", "1.0.0"}, {"html", std::string(256 * 1024 + 1, 'x')}},
                          json{{"key", 7}, {"version", "1.0.0"}, {"html", page}}}) {
    SCOPED_TRACE(bad.dump().substr(0, 80));
    EXPECT_EQ(w.s.api("POST", "/test/v1/game-page", "", bad.dump()).status, 400);
  }
  // Refused requests set nothing, so the page is still absent.
  EXPECT_EQ(w.page("/site/games/probe-page/2.0.1").status, 404);

  auto r = w.s.api("POST", "/test/v1/game-page", "", set.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json_body(), (json{{"game", {{"key", "probe-page"}, {"version", "2.0.1"}}}}));
  // Served like a bundle; the schedule's own bundles stay where they are.
  auto p = w.page("/site/games/probe-page/2.0.1");
  EXPECT_EQ(p.status, 200);
  EXPECT_EQ(p.body, page);
  EXPECT_NE(p.headers["content-security-policy"].find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(p.headers["referrer-policy"], "no-referrer");
  // Only the version that was set is served; the next patch version is not found.
  EXPECT_EQ(w.page("/site/games/probe-page/2.0.2").status, 404);
  EXPECT_EQ(w.page("/site/games/task-snake/1.0.0").status, 200);
  // This week and the next play it; a round of it is handed out and scored.
  json st = w.state(a);
  EXPECT_EQ(st["week"], (json{{"week_start", kWeek}, {"game_key", "probe-page"}, {"bundle_version", "2.0.1"}}));
  EXPECT_EQ(st["next_game_key"], "probe-page");
  w.complete(a, 3);
  json session = w.start(a);
  ASSERT_EQ(session["status"], "ok") << session.dump();
  EXPECT_EQ(session["game_key"], "probe-page");
  EXPECT_EQ(session["bundle_version"], "2.0.1");
  // Two seconds pass, so the 1250 ms of play claimed below fits within the time since the start.
  w.s.clock().advance(2000);
  json scored = w.score(a, session, 10, telemetry(1250, 10, 1, 3, 60));
  EXPECT_EQ(scored["valid"], true) << scored.dump();

  // A null key clears the test's page; the answer's game is then null.
  ASSERT_EQ(w.s.api("POST", "/test/v1/game-page", "", R"({"key":null})").json_body(), (json{{"game", nullptr}}));
  EXPECT_EQ(w.page("/site/games/probe-page/2.0.1").status, 404);
  // Without the test's page the schedule's own game is back for this week.
  EXPECT_EQ(w.state(a)["week"]["game_key"], "inbox-breakout");
}

TEST(GameSite, ServesTheBundlesOfKnownReferencesOnly) {
  World w;
  for (const char* key : {"task-snake", "inbox-breakout"}) {
    SCOPED_TRACE(key);
    auto p = w.page(std::string("/site/games/") + key + "/1.0.0");
    EXPECT_EQ(p.status, 200);
    EXPECT_EQ(p.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(p.headers["content-security-policy"].find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(p.headers["referrer-policy"], "no-referrer");
    // No X-Frame-Options header, so the bundle can be shown in a frame.
    EXPECT_EQ(p.headers.count("x-frame-options"), 0u);
    // The page talks to the frame around it and to nothing else.
    EXPECT_NE(p.body.find("type: 'ready'"), std::string::npos);
    for (const char* never : {"localStorage", "sessionStorage", "document.cookie", "fetch(", "XMLHttpRequest", "indexedDB"})
      EXPECT_EQ(p.body.find(never), std::string::npos) << never;
  }
  // Each is refused: a two-part version, a key in capitals, path climbing in plain and encoded
  // form, an unknown version, a trailing slash, a missing version, an unknown game, a four-part
  // version and a language prefix.
  for (const char* path : {"/site/games/task-snake/1.2", "/site/games/Snake/1.0.0", "/site/games/../x",
                           "/site/games/task-snake/../x", "/site/games/%2e%2e/x", "/site/games/task-snake/9.9.9",
                           "/site/games/task-snake/1.0.0/", "/site/games/task-snake", "/site/games/tetris/1.0.0",
                           "/site/games/task-snake/1.0.0.0", "/site/en/games/task-snake/1.0.0"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(w.page(path).status, 404);
  }
}

TEST(GameSite, TeamPagesEscapeTheName) {
  World w;
  Session a = w.s.sign_in("anna@gmail.com");
  ASSERT_EQ(w.rpc(a, "team_create", {{"p_name", "<script>alert('x')</script> & Co"}}).status, 200);
  const std::string token = w.state(a)["team"]["invite_token"];
  for (const char* prefix : {"/site/team/", "/site/en/team/"}) {
    SCOPED_TRACE(prefix);
    auto p = w.page(prefix + token);
    EXPECT_EQ(p.status, 200);
    // The apostrophe is written as a numeric entity, the other characters as named ones.
    EXPECT_NE(p.body.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; Co"), std::string::npos) << p.body;
    EXPECT_EQ(p.body.find("<script>"), std::string::npos);
    EXPECT_EQ(p.headers["cache-control"], "no-store");
  }
  // A well-formed token that no team holds is not found.
  EXPECT_EQ(w.page("/site/team/" + std::string(32, 'B')).status, 404);
  EXPECT_EQ(w.page("/site/team/%3Cb%3E").status, 404);
}
