// project_time_totals over real HTTP: who may ask, whose time is counted,
// deleted entries, and running entries counted up to the server's now.
#include <gtest/gtest.h>

#include "test_client.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// Builds one insert op for a push batch; `at` is turned into the op's clock stamp by hlc(), and
// callers pass rising values (kStart, kStart + 1, kStart + 10, kStart + 20 ...) for ops that
// follow one another.
json insert(const std::string& table, const std::string& id, json values, int64_t at) {
  return {{"table", table}, {"id", id}, {"kind", "insert"}, {"values", std::move(values)}, {"hlc", hlc(at)}};
}

// Wraps the ops in a batch of exactly one mutation with a fresh client_id, so the reply for each
// push is a one-element array read at [0]; action, payload and entity_ids are the same for every
// call.
json batch_of(json ops) {
  return json::array({{{"client_id", uuid()}, {"action", "setup"}, {"payload", json::object()},
                       {"entity_ids", json::array()}, {"ops", std::move(ops)}}});
}

// Owner `a` with a project of two tasks; `b` a member (editor) of it, `c`
// signed in without any share.
struct SharedProject {
  // Each fixture builds its own TestServer member, so state never carries from one test to the
  // next.
  TestServer s;
  Session a, b, c;
  // Default member initializers run before the constructor body, so these ids already exist when
  // the setup push names them.
  std::string project = uuid(), t1 = uuid(), t2 = uuid();

  SharedProject() {
    a = s.sign_in("a@b.at");
    b = s.sign_in("b@b.at");
    c = s.sign_in("c@b.at");
    // The project and both tasks arrive in one push by `a`; each task points at the project
    // through project_id, which is how its time is counted under that project.
    push(a, json::array({insert("projects", project, {{"name", "P"}}, kStart),
                         insert("tasks", t1, {{"title", "T1"}, {"project_id", project}}, kStart + 1),
                         insert("tasks", t2, {{"title", "T2"}, {"project_id", project}}, kStart + 2)}));
    // `b`'s editor membership is written straight into the store, not pushed; `c` gets no row at
    // all, which is why `c` is refused as a stranger.
    s.backend().store().put_member("project_members", project, b.user_id, "editor", "2026-12-12T09:00:00Z");
  }

  // ASSERT_* in a void helper returns only from this helper, so a failed push is recorded but the
  // calling test goes on.
  void push(const Session& who, json ops) {
    auto r = s.push(who.access_token, batch_of(std::move(ops)));
    // Status 200 only says the request was handled; whether the mutation took effect is the
    // "status" field of its result object.
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.json_body()[0]["status"], "applied") << r.body;
  }

  void track(const Session& who, const std::string& task, const std::string& start, const json& end) {
    // Every entry gets a fresh uuid, so repeated calls make separate rows even though all share
    // the stamp kStart + 10; `end` is written as given into ended_at.
    push(who, json::array({insert("time_entries", uuid(), {{"task_id", task}, {"started_at", start}, {"ended_at", end}}, kStart + 10)}));
  }

  HttpResult totals(const Session& who) {
    // Returns the raw reply so callers can check refusals by status.
    return s.api("POST", "/rest/v1/rpc/project_time_totals", who.access_token, json{{"p_project", project}}.dump());
  }

  // The answer as (task, user) → seconds, independent of its order.
  std::map<std::pair<std::string, std::string>, int64_t> seconds(const Session& who) {
    auto r = totals(who);
    EXPECT_EQ(r.status, 200) << r.body;
    std::map<std::pair<std::string, std::string>, int64_t> out;
    // Keying by (task_id, user_id) makes the check independent of row order; if the reply held the
    // same pair twice, the later row would overwrite the earlier one here.
    for (const auto& row : r.json_body()) out[{row["task_id"], row["user_id"]}] = row["seconds"].get<int64_t>();
    return out;
  }
};

}  // namespace

TEST(TimeTotals, EveryMemberGetsEveryMembersTimePerTask) {
  SharedProject p;
  // `a` on t1: 10:00–11:00 is 3600 s, plus 12:00:00–12:00:30.600 is 30.6 s; the expected 3630, not
  // 3631, means the fraction is dropped.
  p.track(p.a, p.t1, "2026-12-12T10:00:00Z", "2026-12-12T11:00:00Z");
  p.track(p.a, p.t1, "2026-12-12T12:00:00Z", "2026-12-12T12:00:30.600Z");
  p.track(p.b, p.t1, "2026-12-12T10:00:00Z", "2026-12-12T10:30:00Z");
  // The +01:00 offset sits on both ends, so the span is 60 s and only the conversion of each stamp
  // is exercised.
  p.track(p.b, p.t2, "2026-12-12T10:00:00+01:00", "2026-12-12T10:01:00+01:00");
  const std::map<std::pair<std::string, std::string>, int64_t> expected{
      {{p.t1, p.a.user_id}, 3630}, {{p.t1, p.b.user_id}, 1800}, {{p.t2, p.b.user_id}, 60}};
  // Owner and editor get the same map, so the totals include every member's entries whoever asks.
  EXPECT_EQ(p.seconds(p.a), expected);
  EXPECT_EQ(p.seconds(p.b), expected);
}

TEST(TimeTotals, NonMembersAndBadInputAreRefused) {
  SharedProject p;
  struct Case {
    const char* name;
    std::string token, body;
    int status;
  } cases[] = {
      {"a stranger", p.c.access_token, json{{"p_project", p.project}}.dump(), 403},
      {"an unknown project", p.a.access_token, json{{"p_project", uuid()}}.dump(), 403},
      {"no uuid", p.a.access_token, json{{"p_project", "../x"}}.dump(), 400},
      {"no project", p.a.access_token, "{}", 400},
      {"no token", "", json{{"p_project", p.project}}.dump(), 401},
  };
  // The unknown project gets the same 403 as a foreign one, while a malformed id or missing key is
  // 400 and a missing token 401.
  for (const auto& c : cases)
    EXPECT_EQ(p.s.api("POST", "/rest/v1/rpc/project_time_totals", c.token, c.body).status, c.status) << c.name;
}

TEST(TimeTotals, AMemberWhoLeftIsNoLongerCounted) {
  SharedProject p;
  p.track(p.a, p.t1, "2026-12-12T10:00:00Z", "2026-12-12T11:00:00Z");
  p.track(p.b, p.t1, "2026-12-12T10:00:00Z", "2026-12-12T10:30:00Z");
  {
    // The lock is held until the statement has run at the end of the block, while the membership
    // row is removed behind the API's back.
    std::lock_guard lock(p.s.backend().store().mutex());
    auto st = p.s.backend().store().db().prepare("DELETE FROM project_members WHERE project_id=?1 AND user_id=?2");
    st.bind(1, p.project).bind(2, p.b.user_id);
    st.run();
  }
  // `b`'s 1800 s entry is still stored; only the membership is gone, and its time drops out of the
  // answer.
  const std::map<std::pair<std::string, std::string>, int64_t> expected{{{p.t1, p.a.user_id}, 3600}};
  EXPECT_EQ(p.seconds(p.a), expected);
  // Having left, `b` is refused like a stranger.
  EXPECT_EQ(p.totals(p.b).status, 403);
}

TEST(TimeTotals, DeletedEntriesAreLeftOutAndARunningOneCountsToTheServersNow) {
  SharedProject p;
  std::string gone = uuid(), running = uuid();
  p.push(p.a, json::array({insert("time_entries", gone, {{"task_id", p.t1}, {"started_at", "2026-12-12T08:00:00Z"}, {"ended_at", "2026-12-12T09:00:00Z"}}, kStart + 20)}));
  // The entry inserted at kStart + 20 is deleted at kStart + 21; its 3600 s must not show up in
  // any of the maps below.
  p.push(p.a, json::array({{{"table", "time_entries"}, {"id", gone}, {"kind", "delete"}, {"hlc", hlc(kStart + 21)}}}));
  // The fake server clock: 90 s after the running entry began.
  const int64_t began = p.s.clock().now_ms() - 90'000;
  // Formats epoch milliseconds as UTC with three fraction digits: for ms % 1000 = 7, 1000 + 7 =
  // "1007" and substr(1) gives "007".
  auto iso = [](int64_t ms) {
    std::time_t secs = ms / 1000;
    char buf[40];
    // gmtime yields UTC, which is what the appended "Z" states.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", std::gmtime(&secs));
    return std::string(buf) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
  };
  // No ended_at, so the entry is running; it began 90 s before the fake clock's now, hence the 90
  // expected below.
  p.push(p.b, json::array({insert("time_entries", running, {{"task_id", p.t2}, {"started_at", iso(began)}}, kStart + 22)}));
  std::map<std::pair<std::string, std::string>, int64_t> expected{{{p.t2, p.b.user_id}, 90}};
  EXPECT_EQ(p.seconds(p.a), expected);
  p.s.clock().advance(60'000);
  // After advancing 60 s the running entry counts 90 + 60 = 150.
  expected[{p.t2, p.b.user_id}] = 150;
  EXPECT_EQ(p.seconds(p.a), expected);
  // A running entry that starts after the server's now counts nothing yet.
  p.push(p.a, json::array({insert("time_entries", uuid(), {{"task_id", p.t1}, {"started_at", iso(p.s.clock().now_ms() + 3'600'000)}}, kStart + 23)}));
  auto rows = p.seconds(p.a);
  auto future = rows.find({p.t1, p.a.user_id});
  // `a` has no other live entry on t1 here, so the future entry may either be absent or be listed
  // with 0; both pass.
  EXPECT_EQ(future == rows.end() ? 0 : future->second, 0);
}
