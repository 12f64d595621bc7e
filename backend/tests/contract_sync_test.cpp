// The sync contract over real HTTP: pull pages by server_seq, the visibility
// request, apply_mutations and the read-only queries of the views.
#include <gtest/gtest.h>

#include "test_client.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// Columns a task pull selects; pull and get_task append server_seq themselves, so it is not listed
// here, and field_clock carries the per-field clocks that the merge tests inspect.
const char* kTaskCols =
    "id,created_by,assignee_id,project_id,list_id,parent_task_id,title,notes,status,priority,due_date,due_time,"
    "duration_min,recurrence_rule,source,source_ref,sort_key,completed_at,created_at,deleted_at,field_clock";

// Inserts `n` tasks through apply_mutations, 200 mutations per push.
std::vector<std::string> insert_tasks(TestServer& s, const std::string& token, int n, const std::string& prefix = "t") {
  // Each task gets a fresh id and a fresh mutation client_id, with hlc(kStart + i), so clocks rise
  // with i and titles run prefix0, prefix1, and so on; ids come back in insertion order, and n of
  // 0 pushes nothing and returns an empty list.
  std::vector<std::string> ids;
  json batch = json::array();
  for (int i = 0; i < n; ++i) {
    ids.push_back(uuid());
    batch.push_back(mutation(uuid(), "tasks", ids.back(), "insert", {{"title", prefix + std::to_string(i)}},
                             hlc(kStart + i), "task.create"));
    // Flushes at 200 or at the last task, so n = 1000 makes five pushes of 200, and n = 2300 makes
    // eleven pushes of 200 plus one of 100.
    if (batch.size() == 200 || i == n - 1) {
      auto r = s.push(token, batch);
      EXPECT_EQ(r.status, 200) << r.body;
      batch = json::array();
    }
  }
  return ids;
}

// Builds one page request: the given columns plus server_seq, only rows with server_seq strictly
// above from, sorted ascending and capped at limit. For from = 0 that is
// select=...,server_seq&server_seq=gt.0&order=server_seq&limit=1000; a non-200 answer is recorded
// as a failure but its body is still returned.
json pull(TestServer& s, const std::string& token, const std::string& table, const std::string& cols, int64_t from,
          int limit = 1000) {
  auto r = s.api("GET",
                 "/rest/v1/" + table + "?select=" + cols + ",server_seq&server_seq=gt." + std::to_string(from) +
                     "&order=server_seq&limit=" + std::to_string(limit),
                 token);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json_body();
}

// Looks up one task by id=eq. and yields a null json unless exactly one row matches.
json get_task(TestServer& s, const std::string& token, const std::string& id) {
  auto rows = s.api("GET", std::string("/rest/v1/tasks?select=") + kTaskCols + ",server_seq&id=eq." + id, token).json_body();
  return rows.size() == 1 ? rows[0] : json();
}

}  // namespace

// Exactly 1000 rows fill one page, so the client cannot tell the table has ended and must ask once
// more; that extra request must come back empty.
TEST(Pull, PagesOfExactly1000AreFollowedByAnother) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  insert_tasks(s, a.access_token, 1000);
  // Page through as the client does: a full page means ask again after its last row.
  int64_t from = 0;
  std::vector<int> pages;
  std::set<std::string> seen;
  int64_t last_seq = -1;
  while (true) {
    json page = pull(s, a.access_token, "tasks", kTaskCols, from);
    pages.push_back(static_cast<int>(page.size()));
    for (const auto& r : page) {
      // server_seq must rise strictly across all rows and pages, since the cursor relies on it.
      EXPECT_GT(r["server_seq"].get<int64_t>(), last_seq);
      last_seq = r["server_seq"];
      seen.insert(r["id"].get<std::string>());
      EXPECT_TRUE(r["field_clock"].is_object());
    }
    // The next request starts after the last row's server_seq; the empty page leaves from
    // unchanged.
    if (page.size() < 1000) break;
    from = page.back()["server_seq"];
  }
  // One full page, then an empty one that ends the loop.
  EXPECT_EQ(pages, (std::vector<int>{1000, 0}));
  EXPECT_EQ(seen.size(), 1000u);

  // from still holds the last server_seq of the full page, so the one new task is the only row
  // above it.
  insert_tasks(s, a.access_token, 1);
  EXPECT_EQ(pull(s, a.access_token, "tasks", kTaskCols, from).size(), 1u) << "a page of 999 or fewer ends the table";
}

TEST(Pull, CursorOverlapReReadsRecentRowsAndReturnsDeletedOnes) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  auto ids = insert_tasks(s, a.access_token, 5);
  json all = pull(s, a.access_token, "tasks", kTaskCols, 0);
  int64_t cursor = all.back()["server_seq"];
  // The client restarts 1000 below its cursor, so rows it already holds come again.
  json again = pull(s, a.access_token, "tasks", kTaskCols, std::max<int64_t>(0, cursor - 1000));
  EXPECT_EQ(again.size(), 5u);
  ASSERT_EQ(s.push(a.access_token, json::array({mutation(uuid(), "tasks", ids[0], "delete", json::object(),
                                                          hlc(kStart + 100), "task.delete")}))
                .json_body()[0]["status"],
            "applied");
  // The delete gave the row a new server_seq above the cursor, so it comes back with deleted_at
  // set instead of vanishing.
  json after = pull(s, a.access_token, "tasks", kTaskCols, cursor);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["id"], ids[0]);
  EXPECT_FALSE(after[0]["deleted_at"].is_null());
  EXPECT_GT(after[0]["server_seq"].get<int64_t>(), cursor);
}

TEST(Pull, ServerSeqIsOneSequenceOverAllTables) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string list = uuid(), client = uuid();
  // Both mutations go in one push, list first, and neither passes an action.
  s.push(a.access_token, json::array({mutation(uuid(), "lists", list, "insert", {{"name", "L"}}, hlc(kStart)),
                                      mutation(uuid(), "clients", client, "insert", {{"name", "C"}}, hlc(kStart))}));
  auto l = pull(s, a.access_token, "lists", "id,owner_id,name,sort_key,client_id,deleted_at,field_clock", 0);
  auto c = pull(s, a.access_token, "clients", "id,owner_id,name,color,notes,sort_key,archived_at,deleted_at,field_clock", 0);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  // A lists row and a clients row draw from the same counter, so the list pushed first has the
  // lower server_seq even though it is in another table.
  EXPECT_LT(l[0]["server_seq"].get<int64_t>(), c[0]["server_seq"].get<int64_t>());
  EXPECT_EQ(l[0]["owner_id"], a.user_id) << "owner set to the creator";
  // Default values the server fills in when the insert gives none.
  EXPECT_EQ(l[0]["sort_key"], "a0");
  EXPECT_EQ(c[0]["color"], "#8FA8FF");
}

// The visibility request has no limit and no server_seq filter, so all 2300 ids come in one
// response, unlike the pages of 1000.
TEST(Visibility, ReturnsEveryVisibleIdInOneAnswer) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  auto ids = insert_tasks(s, a.access_token, 2300);
  auto r = s.api("GET", "/rest/v1/tasks?select=id", a.access_token);
  ASSERT_EQ(r.status, 200);
  json rows = r.json_body();
  EXPECT_EQ(rows.size(), 2300u);
  // Each row object has a single key, the selected id.
  EXPECT_EQ(rows[0].size(), 1u) << "only the id column";
}

TEST(ApplyMutations, AppliedDuplicateAndRejected) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string m1 = uuid(), task = uuid(), bad = uuid();
  json first = mutation(m1, "tasks", task, "insert", {{"title", "Hallo"}}, hlc(kStart), "task.create");
  // The unknown column makes this mutation fail on its own, while the first mutation in the same
  // push still applies.
  json rejected = mutation(bad, "tasks", uuid(), "insert", {{"title", "x"}, {"no_such_column", 1}}, hlc(kStart));
  auto r = s.push(a.access_token, json::array({first, rejected}));
  ASSERT_EQ(r.status, 200);
  json res = r.json_body();
  ASSERT_EQ(res.size(), 2u);
  // Exact equality: an applied result carries only client_id and status, with no code or message.
  EXPECT_EQ(res[0], (json{{"client_id", m1}, {"status", "applied"}}));
  EXPECT_EQ(res[1]["client_id"], bad);
  EXPECT_EQ(res[1]["status"], "rejected");
  // 42703 is the PostgreSQL SQLSTATE for an undefined column.
  EXPECT_EQ(res[1]["code"], "42703");
  EXPECT_TRUE(res[1]["message"].is_string());

  // The same client_id again, even with other content, is a duplicate and changes nothing.
  json replay = mutation(m1, "tasks", task, "update", {{"title", "Anders"}}, hlc(kStart + 5));
  // Deduplication goes by client_id alone, so the changed kind, title and clock are ignored.
  auto dup = s.push(a.access_token, json::array({replay})).json_body();
  EXPECT_EQ(dup[0]["status"], "duplicate");
  json row = get_task(s, a.access_token, task);
  EXPECT_EQ(row["title"], "Hallo");
  // created_by, status and priority are filled by the server, since the insert sent only a title.
  EXPECT_EQ(row["created_by"], a.user_id);
  EXPECT_EQ(row["status"], "todo");
  EXPECT_EQ(row["priority"], 0);
  // The clock of the title is still that of the first insert, which confirms that the replay wrote
  // nothing.
  EXPECT_EQ(row["field_clock"]["title"], hlc(kStart));
}

// Each malformed operation sits behind a valid lists insert in the same mutation, so the test
// shows the mutation is applied all or nothing.
TEST(ApplyMutations, RejectsMalformedOperationsWholeAndKeepsOthers) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string t = uuid();
  struct Case {
    const char* name;
    json op;
    const char* code;
  } cases[] = {
      {"bad hlc", {{"table", "tasks"}, {"id", t}, {"kind", "insert"}, {"values", {{"title", "x"}}}, {"hlc", "yesterday"}}, "22023"},
      {"bad kind", {{"table", "tasks"}, {"id", t}, {"kind", "upsert"}, {"values", json::object()}, {"hlc", hlc(kStart)}}, "22023"},
      {"bad id", {{"table", "tasks"}, {"id", "1; DROP TABLE rows"}, {"kind", "insert"}, {"values", json::object()}, {"hlc", hlc(kStart)}}, "22P02"},
      {"unknown table", {{"table", "users"}, {"id", t}, {"kind", "insert"}, {"values", json::object()}, {"hlc", hlc(kStart)}}, "42P01"},
      {"wrong type", {{"table", "tasks"}, {"id", t}, {"kind", "insert"}, {"values", {{"priority", "high"}}}, {"hlc", hlc(kStart)}}, "22P02"},
      {"server_seq is not writable", {{"table", "tasks"}, {"id", t}, {"kind", "insert"}, {"values", {{"server_seq", 1}}}, {"hlc", hlc(kStart)}}, "42703"},
  };
  for (const auto& c : cases) {
    // A fresh client_id each round keeps any case from being answered as a duplicate.
    json m = {{"client_id", uuid()}, {"action", "task.create"}, {"payload", json::object()}, {"entity_ids", json::array()},
              {"ops", json::array({{{"table", "lists"}, {"id", uuid()}, {"kind", "insert"}, {"values", {{"name", "ok"}}}, {"hlc", hlc(kStart)}}, c.op})}};
    auto res = s.push(a.access_token, json::array({m})).json_body();
    EXPECT_EQ(res[0]["status"], "rejected") << c.name;
    EXPECT_EQ(res[0]["code"], c.code) << c.name;
  }
  // The valid first operation of each rejected mutation was rolled back with it.
  EXPECT_EQ(s.api("GET", "/rest/v1/lists?select=id", a.access_token).json_body().size(), 0u);
}

// Conflicts are resolved per field by the higher hlc, not by arrival order.
TEST(ApplyMutations, MergesConcurrentUpdatesOfTwoDevicesPerField) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string t = uuid();
  s.push(a.access_token, json::array({mutation(uuid(), "tasks", t, "insert", {{"title", "Start"}, {"priority", 0}}, hlc(kStart, "dev1"))}));
  // Device 2 changed the title later than device 1, but arrives first; device 1 also changed priority.
  json d2 = mutation(uuid(), "tasks", t, "update", {{"title", "Device 2"}}, hlc(kStart + 20, "dev2"));
  // The title at kStart + 10 loses to device 2's kStart + 20, but the priority at kStart + 10
  // beats the insert's kStart, so each device wins one field.
  json d1 = mutation(uuid(), "tasks", t, "update", {{"title", "Device 1"}, {"priority", 3}}, hlc(kStart + 10, "dev1"));
  auto r2 = s.push(a.access_token, json::array({d2})).json_body();
  auto r1 = s.push(a.access_token, json::array({d1})).json_body();
  // Both report applied even though d1 lost its title change.
  EXPECT_EQ(r2[0]["status"], "applied");
  EXPECT_EQ(r1[0]["status"], "applied");
  json row = get_task(s, a.access_token, t);
  EXPECT_EQ(row["title"], "Device 2");
  EXPECT_EQ(row["priority"], 3);
  // field_clock stores the winning clock per field, each from a different device.
  EXPECT_EQ(row["field_clock"]["title"], hlc(kStart + 20, "dev2"));
  EXPECT_EQ(row["field_clock"]["priority"], hlc(kStart + 10, "dev1"));
}

TEST(ApplyMutations, DeleteRestoreAndInsertOfAnExistingRow) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string t = uuid();
  // Pushes a single mutation and returns only its status.
  auto push1 = [&](const json& m) { return s.push(a.access_token, json::array({m})).json_body()[0]["status"]; };
  push1(mutation(uuid(), "tasks", t, "insert", {{"title", "Eins"}}, hlc(kStart + 1)));
  // The delete at kStart + 3 is the clock the later update and restores are compared against.
  push1(mutation(uuid(), "tasks", t, "delete", json::object(), hlc(kStart + 3)));
  EXPECT_FALSE(get_task(s, a.access_token, t)["deleted_at"].is_null());
  // Updates of a deleted row and restores older than the delete change nothing.
  push1(mutation(uuid(), "tasks", t, "update", {{"title", "Zwei"}}, hlc(kStart + 4)));
  // kStart + 2 is older than the delete at kStart + 3.
  push1(mutation(uuid(), "tasks", t, "restore", json::object(), hlc(kStart + 2)));
  json row = get_task(s, a.access_token, t);
  EXPECT_FALSE(row["deleted_at"].is_null());
  EXPECT_EQ(row["title"], "Eins");
  // A later restore brings the row back with the values it had.
  push1(mutation(uuid(), "tasks", t, "restore", json::object(), hlc(kStart + 5)));
  row = get_task(s, a.access_token, t);
  EXPECT_TRUE(row["deleted_at"].is_null());
  EXPECT_EQ(row["title"], "Eins");
  // An insert of a row that exists acts as an update.
  EXPECT_EQ(push1(mutation(uuid(), "tasks", t, "insert", {{"title", "Drei"}}, hlc(kStart + 6))), "applied");
  EXPECT_EQ(get_task(s, a.access_token, t)["title"], "Drei");
}

TEST(ActionLog, HistoryAndUndo) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string t = uuid(), m1 = uuid(), m2 = uuid(), undo = uuid();
  s.push(a.access_token, json::array({mutation(m1, "tasks", t, "insert", {{"title", "x"}}, hlc(kStart), "task.create")}));
  // The server clock moves between pushes, so the three log entries get distinct created_at values
  // and the descending order below is fixed.
  s.clock().advance(1000);
  s.push(a.access_token, json::array({mutation(m2, "tasks", t, "update", {{"title", "y"}}, hlc(kStart + 1), "task.update")}));
  s.clock().advance(1000);
  json u = mutation(undo, "tasks", t, "update", {{"title", "x"}}, hlc(kStart + 2), "task.update");
  // undoes names the client_id of the mutation being undone, here m2.
  u["undoes"] = m2;
  s.push(a.access_token, json::array({u}));
  // %7B and %7D encode braces, so the filter is entity_ids=cs.{t}: log entries whose entity_ids
  // array contains the task.
  auto r = s.api("GET",
                 "/rest/v1/action_log?select=id,user_id,actor,action,payload,created_at,undone_at&entity_ids=cs.%7B" + t +
                     "%7D&order=created_at.desc&limit=30",
                 a.access_token);
  ASSERT_EQ(r.status, 200) << r.body;
  json h = r.json_body();
  ASSERT_EQ(h.size(), 3u);
  // Newest first: h[0] is the undo, which is logged as task.update and is not itself undone.
  EXPECT_EQ(h[0]["action"], "task.update");
  EXPECT_TRUE(h[0]["undone_at"].is_null());
  // h[1] is m2, which the undo marked with undone_at.
  EXPECT_FALSE(h[1]["undone_at"].is_null()) << "the undone update";
  EXPECT_EQ(h[2]["action"], "task.create");
  EXPECT_EQ(h[2]["actor"], "user");
  EXPECT_EQ(h[2]["user_id"], a.user_id);
  // Log ids are numbers, not uuids like the ones the client sends.
  EXPECT_TRUE(h[2]["id"].is_number());
}

TEST(Procedures, ProjectTimeTotalsReportClientAndFunnel) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string p = uuid(), t = uuid(), e1 = uuid(), e2 = uuid();
  // One mutation creates the project, a task in it and two time entries, so they apply together or
  // not at all.
  json m = {{"client_id", uuid()}, {"action", "project.create"}, {"payload", json::object()}, {"entity_ids", json::array({p})},
            {"ops", json::array({
                {{"table", "projects"}, {"id", p}, {"kind", "insert"}, {"values", {{"name", "P"}}}, {"hlc", hlc(kStart)}},
                {{"table", "tasks"}, {"id", t}, {"kind", "insert"}, {"values", {{"title", "T"}, {"project_id", p}}}, {"hlc", hlc(kStart + 1)}},
                {{"table", "time_entries"}, {"id", e1}, {"kind", "insert"},
                 {"values", {{"task_id", t}, {"started_at", "2026-12-12T10:00:00.000Z"}, {"ended_at", "2026-12-12T11:30:00.000Z"}}}, {"hlc", hlc(kStart + 2)}},
                {{"table", "time_entries"}, {"id", e2}, {"kind", "insert"},
                 {"values", {{"task_id", t}, {"started_at", "2026-12-12T12:00:00Z"}, {"ended_at", "2026-12-12T12:00:59Z"}}}, {"hlc", hlc(kStart + 3)}}})}};
  ASSERT_EQ(s.push(a.access_token, json::array({m})).json_body()[0]["status"], "applied");
  auto totals = s.api("POST", "/rest/v1/rpc/project_time_totals", a.access_token, json{{"p_project", p}}.dump());
  ASSERT_EQ(totals.status, 200) << totals.body;
  // 10:00 to 11:30 is 5400 seconds and 12:00:00 to 12:00:59 is 59, giving one row of 5459 for this
  // task and user.
  EXPECT_EQ(totals.json_body(), json::array({{{"task_id", t}, {"user_id", a.user_id}, {"seconds", 5459}}}));

  // The owner is a member of the new project, with a public name.
  auto members = s.api("GET", "/rest/v1/project_members?select=user_id,role&project_id=eq." + p, a.access_token).json_body();
  // Creating the project added its creator as a member with the owner role.
  EXPECT_EQ(members, json::array({{{"user_id", a.user_id}, {"role", "owner"}}}));
  auto names = s.api("GET", "/rest/v1/public_profiles?select=id,display_name&id=in.(" + a.user_id + ")", a.access_token).json_body();
  EXPECT_EQ(names, json::array({{{"id", a.user_id}, {"display_name", "a"}}}));

  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/report_client", a.access_token, json{{"p_platform", "windows"}, {"p_version", "0.1.15"}}.dump()).status, 200);
  // A null version is accepted as well.
  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/report_client", a.access_token, json{{"p_platform", "windows"}, {"p_version", nullptr}}.dump()).status, 200);
  // The funnel counts steps before anyone signs in.
  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/app_funnel_count", "", json{{"p_step", "first_start"}, {"p_platform", "windows"}, {"p_version", "0.1.15"}}.dump()).status, 200);
  // An unknown step name is refused with 400.
  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/app_funnel_count", "", json{{"p_step", "hacked"}, {"p_platform", "windows"}, {"p_version", "0.1.15"}}.dump()).status, 400);
  // An unknown procedure gives 404.
  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/no_such_procedure", a.access_token, "{}").status, 404);
}

// Each query here must answer 200 with a body of exactly "[]" for a new account.
TEST(Reads, TablesEveryReloadReadsAnswerEmptyLists) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  // These queries use aliases over JSON paths such as calendars:settings->availableCalendars, and
  // %3A encodes the colon in the timestamps.
  for (std::string q : {"/rest/v1/notifications?select=id,kind,payload,read_at,created_at&read_at=is.null&order=created_at.desc&limit=50",
                        "/rest/v1/integrations?select=id,provider,status,account_email,last_sync_at,last_error,scopes,tasks_account,"
                        "blocks_target,calendar_selection,tasks_config,calendars:settings->availableCalendars,"
                        "google_tasklists:settings->availableTasklists,google_tasklist_state:settings->tasklists&order=created_at.asc",
                        "/rest/v1/calendar_events?select=id,title,starts_at,ends_at&starts_at=lt.2026-12-20T00%3A00%3A00.000Z"
                        "&ends_at=gte.2026-12-10T00%3A00%3A00.000Z&order=starts_at.asc&limit=2000",
                        "/rest/v1/account_deletions?select=due_at,requested_at"}) {
    auto r = s.api("GET", q, a.access_token);
    EXPECT_EQ(r.status, 200) << q << r.body;
    EXPECT_EQ(r.body, "[]") << q;
  }
}

TEST(Reads, FiltersAndOrder) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  auto ids = insert_tasks(s, a.access_token, 5);
  // ids[1] is the task titled t1; it alone gets priority 3 and a due date.
  s.push(a.access_token, json::array({mutation(uuid(), "tasks", ids[1], "update", {{"priority", 3}, {"due_date", "2026-12-24"}}, hlc(kStart + 50))}));
  auto q = [&](const std::string& query) { return s.api("GET", "/rest/v1/tasks?" + query, a.access_token).json_body(); };
  EXPECT_EQ(q("select=id&priority=eq.3").size(), 1u);
  // Repeated filters on one column combine with AND, so 0 <= priority < 3 matches the other four
  // tasks.
  EXPECT_EQ(q("select=id&priority=gte.0&priority=lt.3").size(), 4u);
  EXPECT_EQ(q("select=id&due_date=is.null").size(), 4u);
  EXPECT_EQ(q("select=id&id=in.(" + ids[0] + "," + ids[2] + ")").size(), 2u);
  json ordered = q("select=title&order=title.desc&limit=2");
  // Titles are compared as text; with single-digit suffixes that matches numeric order, giving t4
  // and t3.
  EXPECT_EQ(ordered, json::array({{{"title", "t4"}}, {{"title", "t3"}}}));
  // The offset skips t0, so the second title ascending is t1.
  EXPECT_EQ(q("select=title&order=title.asc&limit=1&offset=1"), json::array({{{"title", "t1"}}}));
}
