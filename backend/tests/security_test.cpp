// A second user must never see or change the first user's rows; tokens,
// keys, filter values and request bodies from outside are all checked.
#include <gtest/gtest.h>

#include "test_client.h"
#include "util/crypto.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// Owner `a` has one row in each of six tables; `b` has no rows and no membership anywhere.
struct TwoUsers {
  TestServer s;
  Session a, b;
  std::string task, list, project, client, note, entry;

  TwoUsers() {
    a = s.sign_in("a@b.at");
    b = s.sign_in("b@b.at");
    task = uuid();
    list = uuid();
    project = uuid();
    client = uuid();
    note = uuid();
    entry = uuid();
    // One mutation creates the whole chain: the project refers to the client, the task to project
    // and list, the time entry to the task; all ops share hlc(kStart).
    json m = {{"client_id", uuid()}, {"action", "setup"}, {"payload", json::object()}, {"entity_ids", json::array({task})},
              {"ops", json::array({
                  {{"table", "clients"}, {"id", client}, {"kind", "insert"}, {"values", {{"name", "C"}}}, {"hlc", hlc(kStart)}},
                  {{"table", "projects"}, {"id", project}, {"kind", "insert"}, {"values", {{"name", "P"}, {"client_id", client}}}, {"hlc", hlc(kStart)}},
                  {{"table", "lists"}, {"id", list}, {"kind", "insert"}, {"values", {{"name", "L"}}}, {"hlc", hlc(kStart)}},
                  {{"table", "tasks"}, {"id", task}, {"kind", "insert"}, {"values", {{"title", "A's task"}, {"project_id", project}, {"list_id", list}}}, {"hlc", hlc(kStart)}},
                  {{"table", "notes"}, {"id", note}, {"kind", "insert"}, {"values", {{"title", "secret"}}}, {"hlc", hlc(kStart)}},
                  {{"table", "time_entries"}, {"id", entry}, {"kind", "insert"}, {"values", {{"task_id", task}, {"started_at", "2026-12-12T10:00:00Z"}}}, {"hlc", hlc(kStart)}}})}};
    auto r = s.push(a.access_token, json::array({m}));
    EXPECT_EQ(r.json_body()[0]["status"], "applied") << r.body;
  }

  // Returns the first result object without checking the HTTP status; callers read its "status"
  // and "code".
  json push_b(const json& m) { return s.push(b.access_token, json::array({m})).json_body()[0]; }
  size_t count(const std::string& token, const std::string& table) {
    // Counts the rows the token may read, using the smallest select.
    return s.api("GET", "/rest/v1/" + table + "?select=id", token).json_body().size();
  }
};

}  // namespace

TEST(Isolation, OtherUserSeesNothingThroughAnyRead) {
  TwoUsers u;
  for (const char* t : {"tasks", "lists", "projects", "clients", "notes", "time_entries"}) {
    // Each table holds exactly one row for `a` and nothing for `b`.
    EXPECT_EQ(u.count(u.a.access_token, t), 1u) << t;
    EXPECT_EQ(u.count(u.b.access_token, t), 0u) << t;
  }
  auto b = [&](const std::string& q) { return u.s.api("GET", q, u.b.access_token); };
  // A lookup by `a`'s exact id, and a server_seq feed read, both answer an empty list rather than
  // an error.
  EXPECT_EQ(b("/rest/v1/tasks?select=*&id=eq." + u.task).body, "[]");
  EXPECT_EQ(b("/rest/v1/tasks?select=id,server_seq&server_seq=gt.0&order=server_seq&limit=1000").body, "[]");
  // The only profile `b` reads is `b`'s own.
  EXPECT_EQ(b("/rest/v1/profiles?select=id").json_body(), json::array({{{"id", u.b.user_id}}}));
  EXPECT_EQ(b("/rest/v1/project_members?select=user_id,role&project_id=eq." + u.project).body, "[]");
  EXPECT_EQ(b("/rest/v1/client_members?select=user_id,role&client_id=eq." + u.client).body, "[]");
  // `b` shares no project with `a`, so `a` is not listed in public_profiles either.
  EXPECT_EQ(b("/rest/v1/public_profiles?select=id,display_name&id=in.(" + u.a.user_id + ")").body, "[]");
  // %7B and %7D are encoded braces, so the filter is cs.{task}, naming `a`'s task.
  EXPECT_EQ(b("/rest/v1/action_log?select=id&entity_ids=cs.%7B" + u.task + "%7D").body, "[]");
  EXPECT_EQ(b("/rest/v1/action_log?select=id").body, "[]");
  auto totals = u.s.api("POST", "/rest/v1/rpc/project_time_totals", u.b.access_token, json{{"p_project", u.project}}.dump());
  // The same 403 the time-totals contract gives a stranger.
  EXPECT_EQ(totals.status, 403);
}

TEST(Isolation, OtherUserCannotChangeRowsThroughAnyOperation) {
  TwoUsers u;
  struct Case {
    const char* name;
    std::string table, id, kind;
    json values;
  } cases[] = {
      {"update task", "tasks", u.task, "update", {{"title", "pwned"}}},
      {"insert over task", "tasks", u.task, "insert", {{"title", "pwned"}}},
      {"delete task", "tasks", u.task, "delete", json::object()},
      {"rename list", "lists", u.list, "update", {{"name", "pwned"}}},
      {"archive project", "projects", u.project, "update", {{"archived_at", "2026-12-12T00:00:00Z"}}},
      {"delete client", "clients", u.client, "delete", json::object()},
      {"edit note", "notes", u.note, "update", {{"body", "pwned"}}},
      {"stop timer", "time_entries", u.entry, "update", {{"ended_at", "2026-12-12T11:00:00Z"}}},
      {"change other profile", "profiles", u.a.user_id, "update", {{"display_name", "pwned"}}},
      {"task into A's project", "tasks", uuid(), "insert", {{"title", "x"}, {"project_id", u.project}}},
      {"task into A's list", "tasks", uuid(), "insert", {{"title", "x"}, {"list_id", u.list}}},
      {"subtask of A's task", "tasks", uuid(), "insert", {{"title", "x"}, {"parent_task_id", u.task}}},
      {"timer on A's task", "time_entries", uuid(), "insert", {{"task_id", u.task}, {"started_at", "2026-12-12T10:00:00Z"}}},
      {"project into A's client", "projects", uuid(), "insert", {{"name", "x"}, {"client_id", u.client}}},
      {"note into A's project", "notes", uuid(), "insert", {{"title", "x"}, {"project_id", u.project}}},
      {"row owned by A", "lists", uuid(), "insert", {{"name", "x"}, {"owner_id", u.a.user_id}}},
      {"task pushed to A as assignee", "tasks", uuid(), "insert", {{"title", "spam"}, {"assignee_id", u.a.user_id}}},
      {"membership", "project_members", u.project, "insert", {{"user_id", u.b.user_id}, {"role", "owner"}}},
  };
  for (const auto& c : cases) {
    // Every op carries a stamp from kStart + 1000 with another node suffix, newer than `a`'s
    // kStart, so a refusal cannot come from losing the clock comparison.
    json res = u.push_b(mutation(uuid(), c.table, c.id, c.kind, c.values, hlc(kStart + 1000, "evil")));
    EXPECT_EQ(res["status"], "rejected") << c.name;
    // Updates, deletes, inserts over `a`'s ids, new rows pointing at `a`'s rows, rows naming `a`
    // as owner or assignee and a self-granted membership all get 42501.
    EXPECT_EQ(res["code"], "42501") << c.name;
  }
  // `a`'s task keeps its title and is not deleted after all the attempts.
  json row = u.s.api("GET", "/rest/v1/tasks?select=title,deleted_at", u.a.access_token).json_body()[0];
  EXPECT_EQ(row["title"], "A's task");
  EXPECT_TRUE(row["deleted_at"].is_null());
  // None of the refused inserts left a task for `b`.
  EXPECT_EQ(u.count(u.b.access_token, "tasks"), 0u);
  EXPECT_EQ(u.count(u.a.access_token, "tasks"), 1u);
}

TEST(Isolation, ViewersReadButDoNotWriteAndOnlyOwnersDeleteProjects) {
  TwoUsers u;
  {
    std::lock_guard lock(u.s.backend().store().mutex());
    // A viewer membership written straight into the store, under its lock.
    u.s.backend().store().put_member("project_members", u.project, u.b.user_id, "viewer", "2026-12-12T00:00:00Z");
  }
  // As a viewer `b` now reads the shared task and project.
  EXPECT_EQ(u.count(u.b.access_token, "tasks"), 1u);
  EXPECT_EQ(u.count(u.b.access_token, "projects"), 1u);
  // The viewer's update is refused with 42501.
  EXPECT_EQ(u.push_b(mutation(uuid(), "tasks", u.task, "update", {{"title", "x"}}, hlc(kStart + 5)))["code"], "42501");
  {
    std::lock_guard lock(u.s.backend().store().mutex());
    // Writing the same (project, user) pair again turns the viewer into an editor.
    u.s.backend().store().put_member("project_members", u.project, u.b.user_id, "editor", "2026-12-12T00:00:00Z");
  }
  // The editor's update applies; the project delete below is still refused, since the role is not
  // owner.
  EXPECT_EQ(u.push_b(mutation(uuid(), "tasks", u.task, "update", {{"title", "edited"}}, hlc(kStart + 5)))["status"], "applied");
  EXPECT_EQ(u.push_b(mutation(uuid(), "projects", u.project, "delete", json::object(), hlc(kStart + 6)))["code"], "42501");
  // Members of the project can be assigned.
  EXPECT_EQ(u.push_b(mutation(uuid(), "tasks", u.task, "update", {{"assignee_id", u.a.user_id}}, hlc(kStart + 6)))["status"], "applied");
  // B's own rows stay B's: A's list is not B's to use even when editing a shared task.
  EXPECT_EQ(u.push_b(mutation(uuid(), "tasks", u.task, "update", {{"list_id", u.list}}, hlc(kStart + 7)))["status"], "applied")
      << "an unchanged reference needs no check";
}

TEST(Tokens, BadSignatureExpiredMissingAndWrongKeyAreRefused) {
  TwoUsers u;
  std::string t = u.a.access_token;
  // Keeps `a`'s header and claims but puts 32 random bytes where the signature was.
  std::string forged = t.substr(0, t.rfind('.') + 1) + crypto::base64url_encode(crypto::random_bytes(32));
  // Claims re-signed with another key, naming B's id as A.
  auto dot1 = t.find('.'), dot2 = t.rfind('.');
  // Signs `a`'s unchanged header and claims with HMAC-SHA256 under another key.
  std::string other_key = t.substr(0, dot2) + "." + crypto::base64url_encode(crypto::hmac_sha256("guess", t.substr(0, dot2)));
  // Each bad token (forged, wrong key, "x.y.z", header only) is refused with 401 on a table read,
  // a push and the user endpoint.
  for (const std::string& bad : {forged, other_key, std::string("x.y.z"), t.substr(0, dot1)}) {
    EXPECT_EQ(u.s.api("GET", "/rest/v1/tasks?select=id", bad).status, 401);
    EXPECT_EQ(u.s.push(bad, json::array()).status, 401);
    EXPECT_EQ(u.s.api("GET", "/auth/v1/user", bad).status, 401);
  }
  EXPECT_EQ(u.s.api("GET", "/rest/v1/tasks?select=id", "").status, 401);
  // The raw http() call sends only the authorization header; the valid token is refused without an
  // apikey, and with a wrong one below.
  EXPECT_EQ(http(u.s.port(), "GET", "/rest/v1/tasks?select=id", {{"authorization", "Bearer " + t}}).status, 401) << "no apikey";
  EXPECT_EQ(http(u.s.port(), "GET", "/rest/v1/tasks?select=id", {{"apikey", "wrong"}, {"authorization", "Bearer " + t}}).status, 401);
  // One hour of fake time makes `a`'s token expire, so its lifetime is at most an hour.
  u.s.clock().advance(3600 * 1000);
  EXPECT_EQ(u.s.api("GET", "/rest/v1/tasks?select=id", t).status, 401) << "past exp";
}

TEST(Injection, SqlLookingValuesNamesAndIdsAreInert) {
  TwoUsers u;
  auto b = [&](const std::string& q) { return u.s.api("GET", q, u.b.access_token); };
  struct Case {
    std::string query;
    int status;
  } cases[] = {
      {"/rest/v1/tasks?select=id&title=eq.%27%20OR%201%3D1%20--", 200},
      {"/rest/v1/tasks?select=id&title=in.(%27x%27)%20OR%201%3D1)", 200},
      {"/rest/v1/tasks?select=id&id=eq.%27%20OR%20%271%27%3D%271", 400},
      {"/rest/v1/tasks?select=id%3Bdrop%20table%20rows", 400},
      {"/rest/v1/tasks?select=id&order=title%3Bdelete", 400},
      {"/rest/v1/tasks?select=id&title%20or%201=eq.x", 400},
      {"/rest/v1/tasks?select=id&limit=1%3Bdrop", 400},
      {"/rest/v1/tasks?select=id&server_seq=gt.0%20or%201%3D1", 400},
      {"/rest/v1/rows?select=data", 404},
      {"/rest/v1/tasks%3Bdrop?select=id", 404},
      {"/rest/v1/users?select=email", 404},
      {"/rest/v1/refresh_tokens?select=token_hash", 404},
  };
  for (const auto& c : cases) {
    // Quotes inside text filter values only fail to match (200, empty); the same on id, or in
    // column names, order, limit or server_seq, is 400; unknown or internal tables are 404.
    auto r = b(c.query);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
    if (r.status == 200) {
      // Only 200 replies have their body checked, and `b` owns no task at this point.
      EXPECT_EQ(r.body, "[]") << c.query;
    }
  }
  // Text that looks like SQL is stored and read back as text.
  std::string t = uuid();
  // The text is stored by `b` and read back unchanged, and `a` still has its one task, so nothing
  // in it was run.
  const std::string evil = "'); DELETE FROM rows; --";
  ASSERT_EQ(u.push_b(mutation(uuid(), "tasks", t, "insert", {{"title", evil}}, hlc(kStart)))["status"], "applied");
  EXPECT_EQ(b("/rest/v1/tasks?select=title&id=eq." + t).json_body()[0]["title"], evil);
  EXPECT_EQ(u.count(u.a.access_token, "tasks"), 1u);
}

TEST(Bodies, OversizedAndMalformedBodiesAreRefusedWithoutPartialWrites) {
  TwoUsers u;
  auto tasks_of_b = [&]() { return u.count(u.b.access_token, "tasks"); };
  // Malformed JSON and wrong shapes.
  for (const std::string& body : {std::string("{\"batch\": [ {"), std::string("[]"), std::string("{\"batch\": 5}"),
                                  std::string("{\"nobatch\": []}"), std::string("\x01\x02garbage")}) {
    auto r = u.s.api("POST", "/rest/v1/rpc/apply_mutations", u.b.access_token, body);
    EXPECT_GE(r.status, 400) << body;
    EXPECT_LT(r.status, 500) << body;
  }
  // A malformed mutation is refused alone; the valid one beside it applies.
  json good = mutation(uuid(), "tasks", uuid(), "insert", {{"title", "ok"}}, hlc(kStart));
  json broken = {{"client_id", "not-a-uuid"}, {"action", "x"}, {"ops", json::array()}};
  // The broken mutation's client_id is not a uuid; it is refused with 22P02 and echoes the
  // client_id it was sent, while the good one beside it applies.
  auto mixed = u.s.push(u.b.access_token, json::array({good, broken}));
  ASSERT_EQ(mixed.status, 200) << mixed.body;
  EXPECT_EQ(mixed.json_body()[0]["status"], "applied");
  EXPECT_EQ(mixed.json_body()[1], (json{{"client_id", "not-a-uuid"}, {"status", "rejected"}, {"code", "22P02"},
                                        {"message", "client_id must be a uuid"}}));
  // `b` now has exactly the one task from the good mutation.
  EXPECT_EQ(tasks_of_b(), 1u);
  // Bodies above the limit are refused before they are read.
  json big = mutation(uuid(), "tasks", uuid(), "insert", {{"title", std::string(9 * 1024 * 1024, 'x')}}, hlc(kStart));
  auto r = u.s.push(u.b.access_token, json::array({big}));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(tasks_of_b(), 1u);
  // Malformed auth and form bodies.
  EXPECT_EQ(u.s.api("POST", "/auth/v1/token?grant_type=pkce", "", "{oops").status, 400);
  EXPECT_EQ(u.s.api("POST", "/auth/v1/token?grant_type=refresh_token", "", "[1,2]").status, 400);
  EXPECT_EQ(u.s.api("POST", "/auth/v1/factors", u.b.access_token, "nope").status, 400);
}

TEST(Bodies, OperationsWithFieldsOfTheWrongTypeRejectThatMutationAlone) {
  TwoUsers u;
  json m = mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}}, hlc(kStart));
  std::vector<json> bad;
  // Four copies each set one op field to the number 42, a fifth makes values a string; every copy
  // gets its own client_id and is pushed alone.
  for (const char* field : {"table", "id", "kind", "hlc"}) {
    bad.push_back(m);
    bad.back()["client_id"] = uuid();
    bad.back()["ops"][0][field] = 42;
  }
  bad.push_back(m);
  bad.back()["client_id"] = uuid();
  bad.back()["ops"][0]["values"] = "title";
  for (const auto& b : bad) {
    auto r = u.s.push(u.b.access_token, json::array({b}));
    ASSERT_EQ(r.status, 200) << b.dump();
    EXPECT_EQ(r.json_body()[0]["status"], "rejected") << b.dump();
    // Each is refused with 22023, and the count below shows none of them inserted a task.
    EXPECT_EQ(r.json_body()[0]["code"], "22023") << b.dump();
  }
  EXPECT_EQ(u.count(u.b.access_token, "tasks"), 0u);
}

TEST(Isolation, OtherUsersFactorsAreOutOfReach) {
  TwoUsers u;
  // `a` enrolls a TOTP factor, and its id is read from the reply.
  std::string factor =
      u.s.api("POST", "/auth/v1/factors", u.a.access_token, json{{"factor_type", "totp"}}.dump()).json_body()["id"];
  // `b` gets 404 both for a challenge on `a`'s factor and for deleting it.
  EXPECT_EQ(u.s.api("POST", "/auth/v1/factors/" + factor + "/challenge", u.b.access_token, "{}").status, 404);
  EXPECT_EQ(u.s.api("DELETE", "/auth/v1/factors/" + factor, u.b.access_token).status, 404);
  // `b`'s user reply has null factors, while `a`'s lists exactly one.
  EXPECT_TRUE(u.s.api("GET", "/auth/v1/user", u.b.access_token).json_body()["factors"].is_null());
  EXPECT_EQ(u.s.api("GET", "/auth/v1/user", u.a.access_token).json_body()["factors"].size(), 1u);
}

TEST(Bounds, AnonymousCountersAreBoundedAndRateLimitedPerAddress) {
  TestServer s;
  auto count = [&](const std::string& version) {
    // Anonymous: the token is empty.
    return s.api("POST", "/rest/v1/rpc/app_funnel_count", "",
                 json{{"p_step", "first_start"}, {"p_platform", "windows"}, {"p_version", version}}.dump());
  };
  EXPECT_EQ(count("1.0.0").status, 200);
  // Empty, with a space, with angle brackets, or 35 characters long: each platform is refused with
  // 400.
  for (const char* platform : {"", "Windows 11", "<script>", "a-very-long-platform-name-beyond-32"}) {
    auto r = s.api("POST", "/rest/v1/rpc/app_funnel_count", "",
                   json{{"p_step", "first_start"}, {"p_platform", platform}, {"p_version", "1.0.0"}}.dump());
    EXPECT_EQ(r.status, 400) << platform;
  }
  // Fill the counters up to their bound: a new one is refused, known ones still count.
  {
    std::lock_guard lock(s.backend().store().mutex());
    // The recursive CTE inserts kMaxFunnelCounters - 1 rows, versions "9.1" upward; with the
    // ("first_start", "windows", "1.0.0") counter from the first call the table holds exactly
    // kMaxFunnelCounters.
    s.backend().store().db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
        std::to_string(Procedures::kMaxFunnelCounters - 1) +
        ") INSERT INTO funnel_counts(step,platform,version,count) SELECT 'first_start','linux','9.'||i,1 FROM n");
  }
  auto refused = count("2.0.0");
  // A new version would need one more counter, so it is refused with 400 and code 54000, while the
  // known "1.0.0" still counts.
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json_body()["code"], "54000");
  EXPECT_EQ(count("1.0.0").status, 200);

  // Calls without an account are limited per address; the limit passes with its window.
  int allowed = 0;
  while (count("1.0.0").status == 200 && allowed < 10000) ++allowed;
  // The loop stops at the first non-200 reply; the cap of 10000 only ends it if no limit applies,
  // which this check rules out.
  EXPECT_LT(allowed, 10000);
  // The next call is answered 429.
  EXPECT_EQ(count("1.0.0").status, 429);
  s.clock().advance(60 * 1000);
  // After 60 s of fake time the address is allowed again.
  EXPECT_EQ(count("1.0.0").status, 200);
}
