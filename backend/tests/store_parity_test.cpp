// The two stores answer alike: the same pushes from the same users give the
// same result per mutation (status, code and message) on the embedded store
// and on PostgreSQL with the migrations of backend/sql/, and leave the same
// rows visible to each user. Runs when TOVIRA_PG_URL names a database with
// the migrations applied (backend/tests/postgres/run.sh sets it); skipped
// otherwise.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "test_client.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// One connection to the PostgreSQL store. Requests of a user run as app_user
// with the user's id and the test server's clock, like the server's own.
class Pg {
 public:
  // PQconnectdb hands back a connection object even when connecting fails. The status is therefore
  // checked, and the libpq message is thrown when it is not OK.
  explicit Pg(const char* url) : c_(PQconnectdb(url)) {
    if (PQstatus(c_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c_));
  }
  ~Pg() { PQfinish(c_); }

  // Runs `sql` with text parameters; answers the first column of the first row (or "").
  std::string exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> p;
    for (const auto& s : params) p.push_back(s.c_str());
    // Parameters are sent as text, with their types left for the server to infer (a null type
    // array). The result comes back in text format, so every value read is a string.
    PGresult* r = PQexecParams(c_, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
    auto st = PQresultStatus(r);
    // Any other status is a failure. Its SQLSTATE, or "?" when the result carries none, is what
    // push and the time totals compare against the embedded store's error code.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      std::string e = code ? code : "?";
      PQclear(r);
      throw PgError{e};
    }
    // Only one cell is read. No row and an empty first cell both give an empty string.
    std::string out = PQntuples(r) > 0 && PQnfields(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return out;
  }

  // `sql` inside a request of `user` at the server time `now_ms`.
  std::string as(const std::string& user, int64_t now_ms, const std::string& sql, const std::vector<std::string>& params) {
    // The three settings use is_local true, so they end with this transaction. The next call
    // starts again as the connecting role, with no user id or time set.
    exec("BEGIN");
    try {
      exec("SELECT set_config('role', 'app_user', true), set_config('tovira.user_id', $1, true),"
           " set_config('tovira.now_ms', $2, true)",
           {user, std::to_string(now_ms)});
      std::string out = exec(sql, params);
      exec("COMMIT");
      return out;
    } catch (...) {
      // Any failure, including a refusal raised by the SQL, rolls the transaction back before
      // rethrowing. This leaves the connection ready for the next BEGIN.
      exec("ROLLBACK");
      throw;
    }
  }

  // Thrown by exec, carrying the SQLSTATE of the failed statement.
  struct PgError {
    std::string code;
  };

 private:
  // The owned connection, closed by the destructor.
  PGconn* c_;
};

// The columns each user reads back, per table (the pull's columns).
const std::vector<std::pair<std::string, std::string>>& read_tables() {
  // The list is built once, on the first call. The first column of each list becomes the sort
  // column in expect_same_rows. The same text is spliced into both the REST select and the SQL.
  static const std::vector<std::pair<std::string, std::string>> t = {
      {"clients", "id,owner_id,name,color,notes,sort_key,archived_at,deleted_at,field_clock"},
      {"projects", "id,owner_id,name,color,target_date,status_override,template_key,client_id,archived_at,deleted_at,field_clock"},
      {"milestones", "id,project_id,title,due_date,done_at,sort_key,deleted_at,field_clock"},
      {"lists", "id,owner_id,name,sort_key,client_id,deleted_at,field_clock"},
      {"tasks",
       "id,created_by,assignee_id,project_id,list_id,parent_task_id,title,notes,status,priority,due_date,due_time,"
       "duration_min,recurrence_rule,source,source_ref,sort_key,completed_at,created_at,deleted_at,field_clock"},
      {"time_entries", "id,user_id,task_id,started_at,ended_at,deleted_at,field_clock"},
      {"notes", "id,owner_id,title,body,project_id,client_id,pinned,archived_at,edited_at,created_at,deleted_at,field_clock"},
      {"profiles", "id,display_name,locale,timezone,dock_side,settings,analytics_opt_in,onboarding_done,field_clock"},
      {"project_members", "project_id,user_id,role"},
      {"client_members", "client_id,user_id,role"},
      {"public_profiles", "id,display_name"},
      {"notifications", "kind,payload,read_at"},
  };
  return t;
}

// A signed-in test user. The name labels failure messages, and the session supplies the user id
// and the access token.
struct User {
  std::string name;
  Session s;
};

// The embedded store is driven through the test server's HTTP routes, and PostgreSQL through the
// same SQL functions called directly. Both sides share the server's clock and the four users made
// in SetUp.
class StoreParity : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset or empty URL skips every test of this fixture before any connection is tried.
    const char* url = std::getenv("TOVIRA_PG_URL");
    if (!url || !*url) GTEST_SKIP() << "TOVIRA_PG_URL is not set";
    // One connection per test, made only after the skip check.
    pg_ = std::make_unique<Pg>(url);
    // A clean database for each test.
    pg_->exec(
        "TRUNCATE users, account_deletions, clients, projects, milestones, lists, tasks, time_entries, notes, profiles, project_members,"
        " client_members, project_invites, share_links, notifications, applied_mutations, action_log,"
        " action_log_entities, integrations, calendar_events");
    for (const char* n : {"owner", "editor", "viewer", "stranger"}) {
      User u{n, server_.sign_in(std::string(n) + "@parity.test")};
      // The account and the profile the sign-in made, on both stores.
      std::lock_guard lock(server_.backend().store().mutex());
      auto acc = server_.backend().store().db().prepare("SELECT email, created_at FROM users WHERE id=?1");
      acc.bind(1, u.s.user_id);
      // The account row made by the sign-in is copied with its id, email and creation time, so
      // both stores know the same users.
      if (acc.step())
        pg_->exec("INSERT INTO users(id, email, created_at) VALUES ($1, $2, $3)",
                  {u.s.user_id, acc.text(0), std::to_string(acc.int64(1))});
      auto row = server_.backend().store().get_row("profiles", u.s.user_id);
      if (row) {
        json r = row->data;
        // The row's data is given its server_seq before the copy. jsonb_populate_record maps each
        // key onto the profiles column of the same name and leaves absent columns NULL.
        r["server_seq"] = row->server_seq;
        pg_->exec("INSERT INTO profiles SELECT * FROM jsonb_populate_record(NULL::profiles, $1::jsonb)", {r.dump()});
      }
      users_.push_back(std::move(u));
    }
  }

  // u is one of kOwner to kStranger.
  const std::string& id(size_t u) { return users_[u].s.user_id; }

  // Pushes `batch` as user `u` to both stores and expects the same answer.
  json push(size_t u, const json& batch, const std::string& what) {
    // The embedded store is reached over HTTP with the user's access token.
    auto r = server_.push(users_[u].s.access_token, batch);
    // Non-200 answers are reduced to their error code, in the same shape the PostgreSQL branch
    // builds from a SQLSTATE. A refusal therefore compares equal only when the codes match.
    json sqlite = r.status == 200 ? r.json_body() : json{{"error", r.json_body().value("code", "?")}};
    json pg;
    try {
      // The same batch runs as the same user at the test server's current time. Checks that depend
      // on the server clock, such as how far ahead a stamp may be, thus see the same time on both
      // sides.
      pg = json::parse(pg_->as(id(u), server_.clock().now_ms(), "SELECT apply_mutations($1::jsonb)::text", {batch.dump()}));
    } catch (const Pg::PgError& e) {
      pg = json{{"error", e.code}};
    }
    EXPECT_EQ(sqlite, pg) << what << " by " << users_[u].name << "\nbatch: " << batch.dump();
    // The embedded store's answer is returned; the random tests read the status of its first
    // entry.
    return sqlite;
  }

  // Every user reads every table from both stores and sees the same rows.
  void expect_same_rows(const std::string& when) {
    for (size_t u = 0; u < users_.size(); ++u)
      for (const auto& [table, cols] : read_tables()) {
        // Rows are sorted by the table's first column. For most tables that is the id, but for the
        // member tables it is the project id, which gives no order within one project.
        std::string order = cols.substr(0, cols.find(','));
        auto r = server_.api("GET", "/rest/v1/" + table + "?select=" + cols + "&order=" + order + ".asc",
                             users_[u].s.access_token);
        // A failed ASSERT inside this helper only leaves the helper, so the caller carries on; the
        // random runs stop on HasFailure.
        ASSERT_EQ(r.status, 200) << table << " " << r.body;
        // On PostgreSQL the same columns are read under the user's rights. coalesce turns the NULL
        // that jsonb_agg gives for no rows into an empty array, and rows are ordered by the text
        // form of the order column.
        json sqlite = r.json_body();
        // Column names come from the table above, never from a request.
        json pg = json::parse(pg_->as(id(u), server_.clock().now_ms(),
                                      "SELECT coalesce(jsonb_agg(to_jsonb(t) ORDER BY t." + order + "::text), '[]')::text FROM (SELECT " +
                                          cols + " FROM " + table + ") t",
                                      {}));
        // These tables' order columns can repeat: notifications sort by kind, members by project
        // id.
        if (table == "notifications" || table == "project_members" || table == "client_members") {
          // No order the two stores share: compare as sets.
          std::sort(sqlite.begin(), sqlite.end());
          std::sort(pg.begin(), pg.end());
        }
        EXPECT_EQ(sqlite, pg) << when << ": " << table << " as seen by " << users_[u].name;
      }
  }

  // Every user's export and the answers of the account deletion are the same.
  void expect_same_account_answers(const std::string& when) {
    for (size_t u = 0; u < users_.size(); ++u) {
      // The export runs through the REST RPC route on the embedded side and as export_my_data() on
      // PostgreSQL, both as the same user.
      auto r = server_.api("POST", "/rest/v1/rpc/export_my_data", users_[u].s.access_token, "{}");
      ASSERT_EQ(r.status, 200) << r.body;
      json sqlite = r.json_body();
      json pg = json::parse(pg_->as(id(u), server_.clock().now_ms(), "SELECT export_my_data()::text", {}));
      // History ids are the engines' own counters (PostgreSQL's skip refused mutations).
      for (json* e : {&sqlite, &pg})
        for (auto& entry : (*e)["action_log"]) entry.erase("id");
      EXPECT_EQ(sqlite, pg) << when << ": export of " << users_[u].name;
    }
  }
  // Every user asks for the time totals of each project: the same answer, or
  // the same refusal, from both stores.
  void expect_same_time_totals(const std::vector<std::string>& projects) {
    // The counts come from the embedded side only. Because the two answers must match, they also
    // describe PostgreSQL whenever the comparison passed.
    int answered = 0, refused = 0;
    for (size_t u = 0; u < users_.size(); ++u)
      for (const auto& p : projects) {
        auto r = server_.api("POST", "/rest/v1/rpc/project_time_totals", users_[u].s.access_token,
                             json{{"p_project", p}}.dump());
        // Refusals are reduced to their code, as in push.
        json sqlite = r.status == 200 ? r.json_body() : json{{"error", r.json_body().value("code", "?")}};
        json pg;
        try {
          pg = json::parse(pg_->as(id(u), server_.clock().now_ms(),
                                   "SELECT coalesce(jsonb_agg(to_jsonb(t)), '[]')::text FROM project_time_totals($1) t", {p}));
        } catch (const Pg::PgError& e) {
          pg = json{{"error", e.code}};
        }
        // The function's rows carry no order, so arrays are sorted before comparing; an error
        // object is left as it is.
        if (sqlite.is_array()) std::sort(sqlite.begin(), sqlite.end());
        if (pg.is_array()) std::sort(pg.begin(), pg.end());
        EXPECT_EQ(sqlite, pg) << "time totals of " << p << " for " << users_[u].name;
        // An empty array counts as neither answered nor refused.
        if (sqlite.is_array() && !sqlite.empty()) ++answered;
        if (sqlite.is_object()) ++refused;
      }
    // Both counts must be positive, so the run covered at least one real total and one real
    // refusal, not only empty answers.
    EXPECT_GT(answered, 0) << "no project had tracked time to compare";
    EXPECT_GT(refused, 0) << "no refusal to compare";
  }

  // Runs one account-delete action as user u on both stores and compares the bodies whatever the
  // HTTP status. A PostgreSQL error is not caught here, so it ends the test.
  json account_delete(size_t u, const std::string& action) {
    auto r = server_.api("POST", "/functions/v1/account-delete", users_[u].s.access_token, json{{"action", action}}.dump());
    json pg = json::parse(pg_->as(id(u), server_.clock().now_ms(), "SELECT account_delete($1)::text", {action}));
    EXPECT_EQ(r.json_body(), pg) << action << " by " << users_[u].name;
    return pg;
  }

  // Adds `u` to a project with `role` on both stores, as an accepted invitation does.
  void add_member(const std::string& project, size_t u, const std::string& role) {
    // Using one timestamp string for both inserts keeps the membership's created_at equal on the
    // two stores.
    const std::string at = text::iso_utc(server_.clock().now_ms());
    {
      // The embedded store is written directly under its mutex, rather than through a push.
      std::lock_guard lock(server_.backend().store().mutex());
      server_.backend().store().put_member("project_members", project, id(u), role, at);
    }
    pg_->exec("INSERT INTO project_members(project_id, user_id, role, created_at) VALUES ($1, $2, $3, $4)",
              {project, id(u), role, at});
  }

  // Holds the embedded store and the clock whose time both stores are given.
  TestServer server_;
  std::unique_ptr<Pg> pg_;
  std::vector<User> users_;
};

// Indices into users_, in the order SetUp signs the users in.
constexpr size_t kOwner = 0, kEditor = 1, kViewer = 2, kStranger = 3;

// Wraps one mutation as a batch of one, the shape push sends.
json one(const json& m) { return json::array({m}); }

// Sets up a project with a task, plus a client and a list, all owned by the owner, with the editor
// and viewer as project members. It then runs the cases in order and compares every answer, the
// rows, the account-delete answers and the exports.
TEST_F(StoreParity, EveryCaseOfThePushContractAnswersAlike) {
  // Stamps in the cases are offsets from kStart, not from the advancing server clock.
  const int64_t now = kStart;
  // The ids are made up front so later cases can name the same rows. t2 is created by the
  // 24-hours-ahead case, then deleted, updated and restored. te is the time entry on t.
  const std::string p = uuid(), t = uuid(), t2 = uuid(), l = uuid(), c = uuid(), n = uuid(), te = uuid();
  push(kOwner, one(mutation(uuid(), "projects", p, "insert", {{"name", "Site"}}, hlc(now))), "project");
  push(kOwner, one(mutation(uuid(), "clients", c, "insert", {{"name", "Acme"}, {"color", "#112233"}}, hlc(now))), "client");
  push(kOwner, one(mutation(uuid(), "lists", l, "insert", {{"name", "Inbox"}}, hlc(now))), "list");
  push(kOwner, one(mutation(uuid(), "tasks", t, "insert", {{"title", "Draft"}, {"project_id", p}}, hlc(now))), "task");
  // Members are added directly, as an accepted invitation would add them, so the editor and viewer
  // cases below act with those roles.
  add_member(p, kEditor, "editor");
  add_member(p, kViewer, "viewer");

  struct Case {
    size_t user;
    const char* what;
    json batch;
  };
  // One client_id is used by the first case, repeated by the owner, reused by the stranger, and
  // finally named by the closing undo.
  const std::string cid = uuid();
  // The order matters, because each case reads the state left by those before it. For example, t
  // is assigned to the editor before the editor is removed, and the owner deletes the project only
  // near the end.
  std::vector<Case> cases = {
      {kOwner, "an update with a newer stamp", one(mutation(cid, "tasks", t, "update", {{"title", "Two"}, {"priority", 2}}, hlc(now + 1)))},
      {kOwner, "the same client_id again", one(mutation(cid, "tasks", t, "update", {{"title", "Again"}}, hlc(now + 2)))},
      {kStranger, "the owner's client_id from another user", one(mutation(cid, "lists", uuid(), "insert", {{"name", "Mine"}}, hlc(now)))},
      {kOwner, "an older stamp", one(mutation(uuid(), "tasks", t, "update", {{"title", "Old"}}, hlc(now - 5)))},
      {kOwner, "a stamp 24 hours ahead", one(mutation(uuid(), "tasks", t2, "insert", {{"title", "Edge"}}, hlc(now + 86400000)))},
      {kOwner, "a stamp further ahead", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "Far"}}, hlc(now + 86400001)))},
      {kOwner, "a malformed stamp", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}}, "123:0000:x"))},
      {kOwner, "an id that is not a uuid", one(mutation(uuid(), "tasks", "nope", "insert", {{"title", "x"}}, hlc(now)))},
      {kOwner, "a client_id that is not a uuid", one(mutation("nope", "tasks", uuid(), "insert", {{"title", "x"}}, hlc(now)))},
      {kOwner, "a mutation that is not an object", json::array({42, "x", nullptr})},
      {kOwner, "no action", json::array({{{"client_id", uuid()}, {"ops", json::array()}}})},
      {kOwner, "ops not an array", json::array({{{"client_id", uuid()}, {"action", "a"}, {"ops", json::object()}}})},
      {kOwner, "an unknown actor", json::array({{{"client_id", uuid()}, {"action", "a"}, {"actor", "robot"}, {"ops", json::array()}}})},
      {kOwner, "undoes not a uuid", json::array({{{"client_id", uuid()}, {"action", "a"}, {"undoes", "x"}, {"ops", json::array()}}})},
      {kOwner, "entity_ids not uuids", json::array({{{"client_id", uuid()}, {"action", "a"}, {"entity_ids", {1}}, {"ops", json::array()}}})},
      {kOwner, "an operation without kind",
       json::array({{{"client_id", uuid()}, {"action", "a"}, {"ops", {{{"table", "tasks"}, {"id", uuid()}, {"hlc", hlc(now)}}}}}})},
      {kOwner, "an unknown kind", one(mutation(uuid(), "tasks", uuid(), "upsert", {{"title", "x"}}, hlc(now)))},
      {kOwner, "an unknown table", one(mutation(uuid(), "secrets", uuid(), "insert", json::object(), hlc(now)))},
      {kOwner, "a read-only table", one(mutation(uuid(), "action_log", uuid(), "insert", json::object(), hlc(now)))},
      {kOwner, "an unknown column", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"secret", 1}}, hlc(now)))},
      {kOwner, "values.id differs", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"id", uuid()}}, hlc(now)))},
      {kOwner, "a wrong type", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"priority", "high"}}, hlc(now)))},
      {kOwner, "a float priority", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"priority", 1.5}}, hlc(now)))},
      {kOwner, "a bad timestamp", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"completed_at", "yesterday"}}, hlc(now)))},
      {kOwner, "a priority out of range", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"priority", 4}}, hlc(now)))},
      {kOwner, "a huge duration", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"duration_min", 99999999999LL}}, hlc(now)))},
      {kOwner, "an empty title", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", " \t "}}, hlc(now)))},
      {kOwner, "a long title", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", std::string(501, 'x')}}, hlc(now)))},
      {kOwner, "500 umlauts", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", [] { std::string s; for (int i = 0; i < 500; ++i) s += "ä"; return s; }()}}, hlc(now)))},
      {kOwner, "no title", one(mutation(uuid(), "tasks", uuid(), "insert", {{"notes", "x"}}, hlc(now)))},
      {kOwner, "a null title", one(mutation(uuid(), "tasks", t, "update", {{"title", nullptr}}, hlc(now + 3)))},
      {kOwner, "a status outside the list", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"status", "later"}}, hlc(now)))},
      {kOwner, "29 February of a common year", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"due_date", "2027-02-29"}}, hlc(now)))},
      {kOwner, "29 February of a leap year", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"due_date", "2028-02-29"}}, hlc(now)))},
      {kOwner, "a time with seconds", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"due_time", "23:59:59"}}, hlc(now)))},
      {kOwner, "24:00", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"due_time", "24:00"}}, hlc(now)))},
      {kOwner, "sort keys", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"sort_key", "a0V0"}}, hlc(now)))},
      {kOwner, "a good sort key", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"sort_key", "Zz1"}}, hlc(now)))},
      {kOwner, "source_ref with a bad note id", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"source_ref", {{"note_id", 3}}}}, hlc(now)))},
      {kOwner, "a colour without #", one(mutation(uuid(), "projects", uuid(), "insert", {{"name", "x"}, {"color", "FF0000"}}, hlc(now)))},
      {kOwner, "a profile setting that is not an object", one(mutation(uuid(), "profiles", id(kOwner), "update", {{"settings", json::array()}}, hlc(now)))},
      {kOwner, "a profile change", one(mutation(uuid(), "profiles", id(kOwner), "update", {{"display_name", "Owner"}}, hlc(now + 1)))},
      {kOwner, "another's profile", one(mutation(uuid(), "profiles", id(kEditor), "update", {{"display_name", "x"}}, hlc(now + 1)))},
      {kOwner, "a task in a missing project", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"project_id", uuid()}}, hlc(now)))},
      {kOwner, "a time entry of a missing task", one(mutation(uuid(), "time_entries", uuid(), "insert", {{"task_id", uuid()}, {"started_at", "2026-12-01T10:00:00+01:00"}}, hlc(now)))},
      {kOwner, "a time entry", one(mutation(uuid(), "time_entries", te, "insert", {{"task_id", t}, {"started_at", "2026-12-01T10:00:00+01:00"}}, hlc(now)))},
      {kOwner, "a list in someone else's name", one(mutation(uuid(), "lists", uuid(), "insert", {{"name", "x"}, {"owner_id", id(kStranger)}}, hlc(now)))},
      {kOwner, "a changed creator", one(mutation(uuid(), "tasks", t, "update", {{"created_by", id(kEditor)}}, hlc(now + 4)))},
      {kOwner, "a note of the client", one(mutation(uuid(), "notes", n, "insert", {{"title", "Idea"}, {"client_id", c}}, hlc(now)))},
      {kOwner, "a task on the owner's list", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"list_id", l}}, hlc(now)))},
      {kEditor, "a task on another's list", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"list_id", l}}, hlc(now)))},
      {kOwner, "a bad mutation refused alone",
       json::array({mutation(uuid(), "tasks", uuid(), "insert", {{"title", ""}}, hlc(now)),
                    mutation(uuid(), "tasks", uuid(), "insert", {{"title", "Fine"}}, hlc(now))})},
      {kEditor, "an editor changes a task", one(mutation(uuid(), "tasks", t, "update", {{"notes", "edited"}}, hlc(now + 5)))},
      {kEditor, "an editor deletes the project", one(mutation(uuid(), "projects", p, "delete", json::object(), hlc(now + 5)))},
      {kViewer, "a viewer changes a task", one(mutation(uuid(), "tasks", t, "update", {{"title", "viewed"}}, hlc(now + 6)))},
      {kViewer, "a viewer adds a task", one(mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"project_id", p}}, hlc(now)))},
      {kStranger, "a stranger changes the task", one(mutation(uuid(), "tasks", t, "update", {{"title", "taken"}}, hlc(now + 7)))},
      {kStranger, "a stranger takes the task's id", one(mutation(uuid(), "tasks", t, "insert", {{"title", "taken"}}, hlc(now + 7)))},
      {kStranger, "a stranger names the owner's rows", json::array({{{"client_id", uuid()}, {"action", "a"}, {"entity_ids", {t, p, l}}, {"ops", json::array()}}})},
      {kOwner, "assigning to the editor", one(mutation(uuid(), "tasks", t, "update", {{"assignee_id", id(kEditor)}}, hlc(now + 8)))},
      {kOwner, "assigning to a stranger", one(mutation(uuid(), "tasks", t, "update", {{"assignee_id", id(kStranger)}}, hlc(now + 9)))},
      {kOwner, "a viewer's role", one(mutation(uuid(), "project_members", p, "update", {{"user_id", id(kViewer)}, {"role", "editor"}}, hlc(now)))},
      {kOwner, "a bad role", one(mutation(uuid(), "project_members", p, "update", {{"user_id", id(kViewer)}, {"role", "owner"}}, hlc(now)))},
      {kOwner, "the owner's own entry", one(mutation(uuid(), "project_members", p, "delete", {{"user_id", id(kOwner)}}, hlc(now)))},
      {kEditor, "a member removes a member", one(mutation(uuid(), "project_members", p, "delete", {{"user_id", id(kViewer)}}, hlc(now)))},
      {kOwner, "a member added directly", one(mutation(uuid(), "project_members", p, "insert", {{"user_id", id(kStranger)}, {"role", "editor"}}, hlc(now)))},
      {kOwner, "removing the editor drops the assignment", one(mutation(uuid(), "project_members", p, "delete", {{"user_id", id(kEditor)}}, hlc(now)))},
      {kOwner, "an invitation made directly", one(mutation(uuid(), "project_invites", uuid(), "insert", {{"email", "x@y.at"}}, hlc(now)))},
      {kOwner, "cancelling a missing invitation", one(mutation(uuid(), "project_invites", uuid(), "delete", json::object(), hlc(now)))},
      {kOwner, "a status link with a token", one(mutation(uuid(), "share_links", uuid(), "insert", {{"entity_id", p}, {"token", std::string(64, 'a')}}, hlc(now)))},
      {kStranger, "a stranger's status link", one(mutation(uuid(), "share_links", uuid(), "insert", {{"entity_id", p}}, hlc(now)))},
      {kOwner, "a link of a missing project", one(mutation(uuid(), "share_links", uuid(), "insert", {{"entity_id", uuid()}}, hlc(now)))},
      {kOwner, "a notification of someone else", one(mutation(uuid(), "notifications", uuid(), "update", {{"read_at", "2026-12-01T10:00:00Z"}}, hlc(now)))},
      {kOwner, "a connection of someone else", one(mutation(uuid(), "integrations", uuid(), "delete", json::object(), hlc(now)))},
      {kOwner, "delete", one(mutation(uuid(), "tasks", t2, "delete", json::object(), hlc(now + 10)))},
      {kOwner, "an update of a deleted row", one(mutation(uuid(), "tasks", t2, "update", {{"title", "Ghost"}}, hlc(now + 11)))},
      {kOwner, "an older restore", one(mutation(uuid(), "tasks", t2, "restore", json::object(), hlc(now + 9)))},
      {kOwner, "a newer restore", one(mutation(uuid(), "tasks", t2, "restore", json::object(), hlc(now + 12)))},
      {kOwner, "the owner deletes the project", one(mutation(uuid(), "projects", p, "delete", json::object(), hlc(now + 13)))},
      {kOwner, "undo", json::array({{{"client_id", uuid()}, {"action", "undo"}, {"undoes", cid}, {"ops", json::array()}}})},
      {kOwner, "not a batch", json::object()},
  };
  // Each push is compared as it runs, so a mismatch names its case. The clock moves one second
  // between cases.
  for (const auto& c : cases) {
    push(c.user, c.batch, c.what);
    server_.clock().advance(1000);
  }
  // Rows are compared once, after every case, so any difference in what was applied shows up here.
  expect_same_rows("after the cases");
  // The owner cancels with nothing pending, requests twice in a row, then sends an unknown action;
  // each answer is compared.
  for (const char* action : {"cancel", "request", "request", "other"}) {
    account_delete(kOwner, action);
    server_.clock().advance(1000);
  }
  // The editor then makes a request and cancels it.
  account_delete(kEditor, "request");
  account_delete(kEditor, "cancel");
  expect_same_account_answers("after the cases");
}

// A seeded run of random pushes by four users over a small set of rows: every
// answer and, every few steps, every user's view must be the same on both stores.
TEST_F(StoreParity, SeededRandomPushesGiveTheSameAnswersAndRows) {
  // A fixed seed: mt19937_64 is specified by the standard, so every run replays the same pushes.
  std::mt19937_64 rng(20261214);
  // Draws 0 to n-1 from the generator. Every draw advances it, so adding or reordering a pick
  // changes all later steps.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const std::vector<std::string> projects = {uuid(), uuid()};
  std::vector<std::string> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(uuid());
  push(kOwner, one(mutation(uuid(), "projects", projects[0], "insert", {{"name", "One"}}, hlc(kStart))), "project one");
  push(kEditor, one(mutation(uuid(), "projects", projects[1], "insert", {{"name", "Two"}}, hlc(kStart))), "project two");
  add_member(projects[0], kEditor, "editor");
  add_member(projects[0], kViewer, "viewer");
  // The second project belongs to the editor, with the owner only a viewer of it, so rights differ
  // by project.
  add_member(projects[1], kOwner, "viewer");
  std::vector<std::string> sent;
  // Repeats weight the kinds: out of 7 draws, insert gets 2, update 3, delete 1 and restore 1.
  const char* kinds[] = {"insert", "insert", "update", "update", "update", "delete", "restore"};
  // "later" is the value the case list above tests as a status outside the list.
  const char* statuses[] = {"todo", "doing", "done", "later"};
  std::map<std::string, int> outcomes;
  // Each step, one random user pushes one task mutation with random fields, then the clock
  // advances 0 to 1999 ms.
  for (int step = 0; step < 300; ++step) {
    size_t u = pick(4);
    json values = json::object();
    // When the title is set, it is empty one time in ten.
    if (pick(2)) values["title"] = pick(10) ? "T" + std::to_string(step) : "";
    if (pick(3) == 0) values["status"] = statuses[pick(4)];
    // Priorities range from -1 to 4, which includes 4, a value the case list treats as out of
    // range.
    if (pick(3) == 0) values["priority"] = static_cast<int>(pick(6)) - 1;
    if (pick(4) == 0) {
      size_t which = pick(4);
      // A draw of 0 or 1 picks a known project, 2 clears the project, and 3 names a fresh uuid
      // that no project has.
      values["project_id"] = which < 2 ? json(projects[which]) : which == 2 ? json(nullptr) : json(uuid());
    }
    if (pick(6) == 0) values["assignee_id"] = pick(5) == 0 ? json(nullptr) : json(id(pick(4)));
    // Stamps from a little before to a little after the server's time, now and then far ahead.
    int64_t at = server_.clock().now_ms() - 3000 + static_cast<int64_t>(pick(6000));
    // One push in 50 is moved 48 hours ahead, twice the 24 hours of the edge case above.
    if (pick(50) == 0) at += 2 * 86400000;
    // One time in eight an earlier client_id comes back, possibly first sent by another user, so
    // duplicates occur. sent keeps the repeats too.
    std::string cid = !sent.empty() && pick(8) == 0 ? sent[pick(sent.size())] : uuid();
    sent.push_back(cid);
    // Each user stamps with its own letter, 'a' for the owner through 'd' for the stranger.
    json m = mutation(cid, "tasks", tasks[pick(tasks.size())], kinds[pick(7)], values,
                      hlc(at, std::string(1, static_cast<char>('a' + u))));
    // Outcomes are tallied by the status of the embedded answer's only entry.
    ++outcomes[push(u, one(m), "step " + std::to_string(step))[0].value("status", "")];
    server_.clock().advance(static_cast<int64_t>(pick(2000)));
    // Rows are compared at steps 49, 99 and so on up to 299, six times in all.
    if (step % 50 == 49) expect_same_rows("after step " + std::to_string(step));
    // After the first mismatch the run stops, since every later step would build on state that has
    // already diverged.
    if (HasFailure()) break;
  }
  expect_same_account_answers("after the random pushes");
  // The run is worth something only when it both applied and refused plenty.
  EXPECT_GT(outcomes["applied"], 50);
  EXPECT_GT(outcomes["rejected"], 50);
  // At least one duplicate shows that the reused client_ids reached the stores.
  EXPECT_GT(outcomes["duplicate"], 0);
}

// The same over every replicated table and the member actions: rows come and
// go in projects, notes, milestones and time entries, members change roles,
// leave and come back, so rights change under the pushes.
TEST_F(StoreParity, SeededRandomPushesOverEveryTableAndMembership) {
  std::mt19937_64 rng(4242);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Picks a random element; the vector must not be empty.
  auto any_of = [&](const std::vector<std::string>& v) { return v[pick(v.size())]; };
  std::vector<std::string> projects, tasks, notes, milestones, entries;
  for (int i = 0; i < 3; ++i) projects.push_back(uuid());
  for (int i = 0; i < 6; ++i) tasks.push_back(uuid());
  for (int i = 0; i < 3; ++i) notes.push_back(uuid());
  for (int i = 0; i < 3; ++i) milestones.push_back(uuid());
  for (int i = 0; i < 3; ++i) entries.push_back(uuid());
  // Here, out of 6 draws, insert gets 2, update 2, delete 1 and restore 1.
  const char* kinds[] = {"insert", "insert", "update", "update", "delete", "restore"};
  // "owner" appears in the case list above as a bad role.
  const char* roles[] = {"editor", "viewer", "owner", "guest"};
  std::map<std::string, int> outcomes;
  // The strings mix a UTC time, an offset with fractional seconds, a bare date and 30 February, so
  // both stores' timestamp checks meet varied forms.
  const char* times[] = {"2026-12-01T10:00:00Z", "2026-12-01T11:30:00.5+01:00", "2026-12-01", "2026-02-30T10:00:00Z"};
  for (int step = 0; step < 300; ++step) {
    size_t u = pick(4);
    // Stamps fall within two seconds either side of the server time; unlike the previous test,
    // none is pushed far ahead.
    int64_t at = server_.clock().now_ms() - 2000 + static_cast<int64_t>(pick(4000));
    const std::string h = hlc(at, std::string(1, static_cast<char>('a' + u)));
    const std::string kind = kinds[pick(6)];
    json values = json::object();
    json m;
    // Draws 0 to 4 pick one table each and 5 to 9 fall to tasks, so about half the steps push
    // tasks.
    switch (pick(10)) {
      case 0:  // projects
        if (pick(2)) values["name"] = pick(8) ? "P" + std::to_string(step) : " ";
        if (pick(4) == 0) values["color"] = pick(3) ? "#A0B0C0" : "red";
        if (pick(4) == 0) values["status_override"] = pick(3) ? json("at_risk") : json("late");
        m = mutation(uuid(), "projects", any_of(projects), kind, values, h);
        break;
      case 1:  // notes
        if (pick(2)) values["title"] = "N" + std::to_string(step);
        if (pick(3) == 0) values["project_id"] = pick(4) ? json(any_of(projects)) : json(nullptr);
        if (pick(4) == 0) values["pinned"] = pick(5) ? json(pick(2) == 0) : json(nullptr);
        m = mutation(uuid(), "notes", any_of(notes), kind, values, h);
        break;
      case 2:  // milestones
        if (pick(3)) values["project_id"] = any_of(projects);
        if (pick(2)) values["title"] = pick(8) ? "M" + std::to_string(step) : "";
        if (pick(4) == 0) values["due_date"] = pick(3) ? "2027-03-01" : "2027-13-01";
        m = mutation(uuid(), "milestones", any_of(milestones), kind, values, h);
        break;
      case 3:  // time entries
        if (pick(3)) values["task_id"] = any_of(tasks);
        if (pick(2)) values["started_at"] = times[pick(4)];
        if (pick(3) == 0) values["ended_at"] = pick(3) ? json(times[pick(4)]) : json(nullptr);
        m = mutation(uuid(), "time_entries", any_of(entries), kind, values, h);
        break;
      case 4: {  // members: a role, a removal, or (as an accepted invitation) a return
        const std::string p = any_of(projects);
        size_t who = pick(4);
        // One time in four, the step instead re-adds the user as a member, as an accepted
        // invitation would.
        if (pick(4) == 0) {
          std::lock_guard lock(server_.backend().store().mutex());
          // known is true when the user already has a role or the project row is missing from the
          // embedded store. Only when neither holds is the member added.
          bool known = !server_.backend().store().member_role("project_members", p, id(who)).empty() ||
                       !server_.backend().store().get_row("projects", p);
          if (!known) add_member(p, who, pick(2) ? "editor" : "viewer");  // the store's lock is recursive
          // continue skips the push and the clock advance. On steps 49, 99 and so on, it also
          // skips that step's row comparison and failure check.
          continue;
        }
        values["user_id"] = id(who);
        if (pick(2)) values["role"] = roles[pick(4)];
        // Two in three member mutations change the role; one in three removes the member named by
        // user_id.
        m = mutation(uuid(), "project_members", p, pick(3) ? "update" : "delete", values, h);
        break;
      }
      default:  // tasks
        if (pick(2)) values["title"] = pick(10) ? "T" + std::to_string(step) : "";
        if (pick(3) == 0) values["project_id"] = pick(4) ? json(any_of(projects)) : json(nullptr);
        if (pick(5) == 0) values["assignee_id"] = pick(4) ? json(id(pick(4))) : json(nullptr);
        if (pick(5) == 0) values["parent_task_id"] = any_of(tasks);
        m = mutation(uuid(), "tasks", any_of(tasks), kind, values, h);
        break;
    }
    // As in the previous test, each answer is compared and tallied by status.
    ++outcomes[push(u, one(m), "step " + std::to_string(step))[0].value("status", "")];
    server_.clock().advance(static_cast<int64_t>(pick(1500)));
    if (step % 50 == 49) expect_same_rows("after step " + std::to_string(step));
    if (HasFailure()) break;
  }
  // A last comparison captures the end state even when step 299 took the continue branch.
  expect_same_rows("at the end");
  expect_same_account_answers("at the end");
  // Every user asks for the totals of each of the three projects. The helper requires at least one
  // answer with rows and one refusal.
  expect_same_time_totals(projects);
  EXPECT_GT(outcomes["applied"], 50);
  EXPECT_GT(outcomes["rejected"], 50);
}

}  // namespace
