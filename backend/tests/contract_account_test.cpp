// The account requests over real HTTP: the data export holds every row that is
// the caller's own and nothing of anybody else, and the deletion can be
// scheduled, read back and canceled by its owner only.
#include <gtest/gtest.h>

#include <set>

#include "test_client.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// One user's rows of every owned table, pushed through apply_mutations.
struct Owned {
  // Maps each table name to the one id seeded in that table.
  std::map<std::string, std::string> ids;  // table -> id
};

// Inserts one row into each of seven tables in a single batch, in dependency order. Projects point
// at the client; milestones, tasks and notes point at the project; the task also points at the
// list; the time entry points at the task. Each row's text carries the tag, so the export text can
// be searched for another user's tag. Each result must come back as "applied".
Owned seed(TestServer& s, const Session& who, const std::string& tag) {
  Owned o;
  // The ids are drawn before the batch is built, so later rows can refer to earlier ones in the
  // same push.
  for (const char* t : {"clients", "projects", "milestones", "lists", "tasks", "time_entries", "notes"}) o.ids[t] = uuid();
  json batch = json::array();
  // Each call gets a fresh uuid as its first argument and stamps the row with hlc(kStart) and the
  // origin "test.seed".
  auto add = [&](const std::string& table, json values) {
    batch.push_back(mutation(uuid(), table, o.ids[table], "insert", values, hlc(kStart), "test.seed"));
  };
  add("clients", {{"name", tag + " client"}});
  add("projects", {{"name", tag + " project"}, {"client_id", o.ids["clients"]}});
  add("milestones", {{"title", tag + " milestone"}, {"project_id", o.ids["projects"]}});
  add("lists", {{"name", tag + " list"}});
  add("tasks", {{"title", tag + " task"}, {"project_id", o.ids["projects"]}, {"list_id", o.ids["lists"]}});
  // The time entry starts one minute (60000 ms) before the test clock's start time.
  add("time_entries", {{"task_id", o.ids["tasks"]}, {"started_at", text::iso_utc(kStart - 60000)}});
  add("notes", {{"title", tag + " note"}, {"project_id", o.ids["projects"]}});
  auto r = s.push(who.access_token, batch);
  EXPECT_EQ(r.status, 200) << r.body;
  for (const auto& res : r.json_body()) EXPECT_EQ(res.value("status", ""), "applied") << res.dump();
  return o;
}

// Collects the "id" of each row. A row with no id adds the empty string, so the set comparison
// still catches it.
std::set<std::string> ids_of(const json& rows) {
  std::set<std::string> out;
  for (const auto& r : rows) out.insert(r.value("id", ""));
  return out;
}

}  // namespace

TEST(Export, HoldsEveryOwnRowAndNothingOfAnotherUser) {
  TestServer s;
  Session a = s.sign_in("anna@example.at");
  Session b = s.sign_in("bernd@example.at");
  Owned mine = seed(s, a, "anna");
  Owned theirs = seed(s, b, "bernd");
  // Bernd shares his project with Anna and assigns her a task in it: she sees
  // it, but the project, its milestone and the task stay Bernd's data.
  s.backend().store().put_member("project_members", theirs.ids["projects"], a.user_id, "editor", text::iso_utc(kStart));
  std::string assigned = uuid();
  auto r = s.push(b.access_token, json::array({mutation(uuid(), "tasks", assigned, "insert",
                                                         {{"title", "for anna"}, {"project_id", theirs.ids["projects"]},
                                                          {"assignee_id", a.user_id}},
                                                         hlc(kStart), "task.create")}));
  ASSERT_EQ(r.status, 200) << r.body;
  // Anna can read the assigned task. Its absence from her export therefore comes from ownership,
  // not from visibility.
  ASSERT_EQ(s.api("GET", "/rest/v1/tasks?select=id&id=eq." + assigned, a.access_token).json_body().size(), 1u);
  // Anna starts a second factor: its secret must not leave the server.
  auto enrol = s.api("POST", "/auth/v1/factors", a.access_token,
                     json{{"factor_type", "totp"}, {"friendly_name", "Tovira"}, {"issuer", "Tovira"}}.dump());
  ASSERT_EQ(enrol.status, 200) << enrol.body;
  // The TOTP secret is kept so the export text can be checked for it below.
  std::string secret = enrol.json_body()["totp"]["secret"];

  auto ex = s.api("POST", "/rest/v1/rpc/export_my_data", a.access_token, "{}");
  ASSERT_EQ(ex.status, 200) << ex.body;
  json data = ex.json_body();
  ASSERT_TRUE(data.is_object());

  EXPECT_EQ(data["account"]["id"], a.user_id);
  EXPECT_EQ(data["account"]["email"], "anna@example.at");
  EXPECT_EQ(data["profile"]["id"], a.user_id);
  // For each of the seven tables the export holds exactly her one seeded row, and rows do not
  // include the field_clock column.
  for (const auto& [table, id] : mine.ids) {
    SCOPED_TRACE(table);
    EXPECT_EQ(ids_of(data[table]), std::set<std::string>{id});
    EXPECT_FALSE(data[table][0].contains("field_clock"));
  }
  // Her own memberships (the owner rows of her project and client) only.
  ASSERT_EQ(data["project_members"].size(), 2u);  // her project (owner) and Bernd's (editor)
  // Membership rows leave out the user_id field.
  for (const auto& m : data["project_members"]) EXPECT_FALSE(m.contains("user_id"));
  ASSERT_EQ(data["client_members"].size(), 1u);
  EXPECT_EQ(data["client_members"][0]["client_id"], mine.ids["clients"]);
  ASSERT_FALSE(data["action_log"].empty());
  // No deletion has been requested, so account_deletion is JSON null.
  EXPECT_EQ(data["account_deletion"], nullptr);

  // Nothing of Bernd's anywhere in the file, nor any credential of Anna's.
  // Only the id of his project appears, in her own membership of it.
  std::string text = ex.body;
  // "bernd" matches both his address and the tag in the names of his seeded rows. Anna's own
  // tokens and TOTP secret must not appear either.
  std::vector<std::string> foreign{b.user_id, "bernd@example.at", "bernd", assigned, a.access_token, a.refresh_token,
                                   secret};
  // His project id is skipped because it legitimately appears in Anna's editor membership, as
  // checked next.
  for (const auto& [table, id] : theirs.ids)
    if (table != "projects") foreign.push_back(id);
  std::set<std::string> member_of;
  for (const auto& m : data["project_members"]) member_of.insert(m["project_id"].get<std::string>());
  EXPECT_EQ(member_of, (std::set<std::string>{mine.ids["projects"], theirs.ids["projects"]}));
  for (const auto& f : foreign) EXPECT_EQ(text.find(f), std::string::npos) << f;
}

// Each case is sent to both endpoints: without the apikey, without a bearer token, and with a
// token that is not a valid JWT. The body asks account-delete to schedule a deletion, so a 401
// means the request was refused before any action ran.
TEST(Export, RefusesCallsWithoutAValidAccessToken) {
  TestServer s;
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    int status;
  };
  Session a = s.sign_in("a@b.at");
  std::vector<Case> cases{
      {"no key", {{"authorization", "Bearer " + a.access_token}}, 401},
      {"no token", {{"apikey", kKey}}, 401},
      {"bad token", {{"apikey", kKey}, {"authorization", "Bearer x.y.z"}}, 401},
  };
  for (const auto& c : cases) {
    for (const char* target : {"/rest/v1/rpc/export_my_data", "/functions/v1/account-delete"}) {
      auto h = c.headers;
      h["content-type"] = "application/json";
      // Plain http is used instead of s.api so that the apikey header can be left out entirely.
      auto r = http(s.port(), "POST", target, h, "{\"action\":\"request\"}");
      EXPECT_EQ(r.status, c.status) << c.name << " " << target << " " << r.body;
    }
  }
  // A signed-out session's token stops working for the export as for the data.
  s.api("POST", "/auth/v1/logout?scope=local", a.access_token, "{}");
  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/export_my_data", a.access_token, "{}").status, 401);
}

TEST(Deletion, IsScheduledSevenDaysAheadReadBackAndCanceledByItsOwner) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  Session b = s.sign_in("c@d.at");
  // Reads the caller's deletion rows through the REST API, so the result shows what that user can
  // see.
  auto state = [&](const Session& who) {
    auto r = s.api("GET", "/rest/v1/account_deletions?select=due_at,requested_at", who.access_token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  };
  auto call = [&](const Session& who, const std::string& body) {
    return s.api("POST", "/functions/v1/account-delete", who.access_token, body);
  };
  // Seven days in milliseconds is 7 × 24 × 60 × 60 × 1000 = 604,800,000, added to the test clock's
  // start time.
  const std::string due = text::iso_utc(kStart + 7LL * 24 * 60 * 60 * 1000);

  EXPECT_EQ(state(a), json::array());
  // Canceling when nothing is scheduled is not an error; it answers with status "none".
  EXPECT_EQ(call(a, R"({"action":"cancel"})").json_body(), (json{{"status", "none"}}));

  auto req = call(a, R"({"action":"request"})");
  ASSERT_EQ(req.status, 200) << req.body;
  EXPECT_EQ(req.json_body(), (json{{"status", "scheduled"}, {"dueAt", due}}));
  EXPECT_EQ(state(a), json::array({{{"due_at", due}, {"requested_at", text::iso_utc(kStart)}}}));
  EXPECT_EQ(state(b), json::array()) << "another user's deletion is not visible";
  EXPECT_EQ(call(b, R"({"action":"cancel"})").json_body(), (json{{"status", "none"}})) << "nor cancelable";

  // Asking again later keeps the first due date.
  s.clock().advance(30LL * 60 * 1000);
  EXPECT_EQ(call(a, R"({"action":"request"})").json_body()["dueAt"], due);
  // The export reports the same due date as the deletion endpoint.
  EXPECT_EQ(s.api("POST", "/rest/v1/rpc/export_my_data", a.access_token, "{}").json_body()["account_deletion"]["due_at"],
            due);

  EXPECT_EQ(call(a, R"({"action":"cancel"})").json_body(), (json{{"status", "canceled"}}));
  EXPECT_EQ(state(a), json::array());
  // After a cancel a new request counts its 7 days from now.
  EXPECT_EQ(call(a, R"({"action":"request"})").json_body()["dueAt"],
            text::iso_utc(kStart + 30LL * 60 * 1000 + 7LL * 24 * 60 * 60 * 1000));
}

TEST(Deletion, RefusesUnknownActionsMethodsAndFunctions) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
  };
  // The cases are: an unknown action; a missing action; a body that is not JSON; and an action
  // given as an array instead of a string, each answered with 400. Also: GET on the function,
  // answered with 405, and an unknown function name, answered with 404.
  for (const auto& c : std::vector<Case>{
           {"POST", "/functions/v1/account-delete", R"({"action":"delete"})", 400},
           {"POST", "/functions/v1/account-delete", R"({})", 400},
           {"POST", "/functions/v1/account-delete", "not json", 400},
           {"POST", "/functions/v1/account-delete", R"({"action":["request"]})", 400},
           {"GET", "/functions/v1/account-delete", "", 405},
           {"POST", "/functions/v1/no-such-function", "{}", 404},
       }) {
    auto r = s.api(c.method, c.target, a.access_token, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << r.body;
  }
  EXPECT_EQ(s.api("GET", "/rest/v1/account_deletions?select=due_at,requested_at", a.access_token).json_body(),
            json::array()) << "refused calls schedule nothing";
}

// German pages live under /site/ and English pages under /site/en/. Swapping the names gives 404.
TEST(LegalPages, AnswerInTheirLanguageAndExplainExportAndDeletion) {
  TestServer s;
  struct Case {
    const char* path;
    int status;
    const char* lang;
    std::vector<std::string> contains;
  };
  for (const auto& c : std::vector<Case>{
           {"/site/datenschutz", 200, "de", {"<title>Datenschutzerklärung</title>", "Europäischen Union", "„Daten und Konto“", "7 Tagen"}},
           {"/site/nutzungsbedingungen", 200, "de", {"<title>Nutzungsbedingungen</title>", "7 Tagen"}},
           {"/site/en/privacy", 200, "en", {"<title>Privacy policy</title>", "European Union", "\"Data and account\"", "7 days"}},
           {"/site/en/terms", 200, "en", {"<title>Terms of use</title>", "7 days"}},
           // Each page exists under its own language's address only.
           {"/site/privacy", 404, "de", {}},
           {"/site/en/datenschutz", 404, "en", {}},
       }) {
    SCOPED_TRACE(c.path);
    auto r = http(s.port(), "GET", c.path);
    EXPECT_EQ(r.status, c.status);
    // The lang attribute is checked on the 404 answers as well, so the not-found page follows the
    // language of its address prefix.
    EXPECT_NE(r.body.find(std::string("<html lang=\"") + c.lang + "\">"), std::string::npos);
    // The content-type is checked as a prefix, so an added charset parameter still passes.
    EXPECT_EQ(r.headers["content-type"].rfind("text/html", 0), 0u) << r.headers["content-type"];
    for (const auto& text : c.contains) EXPECT_NE(r.body.find(text), std::string::npos) << text;
  }
}
