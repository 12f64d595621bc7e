// apply_mutations against records that are wrong, hostile or from another
// user: duplicates are per user, a bad mutation is refused alone, clock
// stamps far ahead are refused, history names only rows the mutation
// touches, and values are checked as the hosted schema checks them.
#include <gtest/gtest.h>

#include <cstdio>

#include "rpc/procedures.h"
#include "store/db.h"
#include "store/schema.h"
#include "test_client.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// Sends a batch holding just this mutation and returns its single result. A non-200 answer is only
// logged, because EXPECT_EQ does not stop the test, so the caller still indexes whatever body came
// back.
json push_one(TestServer& s, const std::string& token, const json& m) {
  auto r = s.push(token, json::array({m}));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json_body()[0];
}

// Reads through the REST path with the given user's token. The tests rely on each user getting
// back only their own rows, as the per-user task checks show.
json rows(TestServer& s, const std::string& token, const std::string& query) {
  auto r = s.api("GET", "/rest/v1/" + query, token);
  EXPECT_EQ(r.status, 200) << query << " " << r.body;
  return r.json_body();
}

json history(TestServer& s, const std::string& token, const std::string& id) {
  // The %7B and %7D are URL-encoded braces, so the filter reads cs.{id}: entries whose entity_ids
  // array contains this id.
  return rows(s, token, "action_log?select=user_id,action,entity_ids,undone_at&entity_ids=cs.%7B" + id + "%7D");
}

}  // namespace

TEST(Duplicates, AClientIdIsOnlyADuplicateForTheUserWhoSentIt) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  Session b = s.sign_in("b@b.at");
  // The same client id is used by both users, so any lookup of applied ids that ignores the user
  // would mark B's first push as a duplicate.
  const std::string cid = uuid(), ta = uuid(), tb = uuid();
  EXPECT_EQ(push_one(s, a.access_token, mutation(cid, "tasks", ta, "insert", {{"title", "A"}}, hlc(kStart), "task.create")),
            (json{{"client_id", cid}, {"status", "applied"}}));
  // B happens to reuse A's client_id: B's change is applied, and the answer
  // says nothing about A's mutation.
  EXPECT_EQ(push_one(s, b.access_token, mutation(cid, "tasks", tb, "insert", {{"title", "B"}}, hlc(kStart), "task.create")),
            (json{{"client_id", cid}, {"status", "applied"}}));
  // Each user sees only their own task, so B's insert under A's client id neither replaced A's row
  // nor became visible to A.
  EXPECT_EQ(rows(s, b.access_token, "tasks?select=id,title"), json::array({{{"id", tb}, {"title", "B"}}}));
  EXPECT_EQ(rows(s, a.access_token, "tasks?select=id,title"), json::array({{{"id", ta}, {"title", "A"}}}));

  // Each user's own resend is a duplicate and changes nothing.
  EXPECT_EQ(push_one(s, a.access_token, mutation(cid, "tasks", ta, "update", {{"title", "A2"}}, hlc(kStart + 1)))["status"],
            "duplicate");
  // The resends carry a new stamp and an update, yet both are reported as duplicates because the
  // client id alone decides it, per user.
  EXPECT_EQ(push_one(s, b.access_token, mutation(cid, "tasks", tb, "update", {{"title", "B2"}}, hlc(kStart + 1)))["status"],
            "duplicate");
  // A's title is still "A", not "A2", so a duplicate is skipped in full rather than partly
  // applied.
  EXPECT_EQ(rows(s, a.access_token, "tasks?select=title")[0]["title"], "A");

  // B undoing "its" mutation marks only B's history entry as undone.
  json undo = mutation(uuid(), "tasks", tb, "delete", json::object(), hlc(kStart + 2), "task.delete");
  // The client id named here was used by both users. The server has to look it up only in B's
  // history, or A's entry would be marked as undone too.
  undo["undoes"] = cid;
  EXPECT_EQ(push_one(s, b.access_token, undo)["status"], "applied");
  // A's history for its task keeps exactly one entry, it still belongs to A, and it is not undone.
  json ha = history(s, a.access_token, ta);
  ASSERT_EQ(ha.size(), 1u);
  EXPECT_EQ(ha[0]["user_id"], a.user_id);
  EXPECT_TRUE(ha[0]["undone_at"].is_null());
  // In B's history the create entry must now be undone and every other entry, such as the delete
  // itself, must not be.
  for (const auto& e : history(s, b.access_token, tb))
    EXPECT_EQ(e["undone_at"].is_null(), e["action"] != "task.create") << e.dump();
}

TEST(Batches, OneMalformedMutationAmongValidOnesIsRejectedAlone) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  // Each call makes a fresh client id and row id, so no mutation in the batch counts as a
  // duplicate of another.
  auto valid = [&](const std::string& title) {
    return mutation(uuid(), "tasks", uuid(), "insert", {{"title", title}}, hlc(kStart), "task.create");
  };
  // Starts from a valid mutation and swaps one field for a bad value, so each case breaks exactly
  // one rule.
  auto with = [&](const char* field, json value) {
    json m = valid("never");
    m[field] = std::move(value);
    return m;
  };
  // ops is still an array, but its element is a string instead of an operation object.
  json op_not_object = valid("never");
  op_not_object["ops"] = json::array({"insert"});
  struct Case {
    const char* name;
    json mutation;
    // The expected echo starts as null. It is filled in below whenever the mutation carries a
    // string client id, so cases built from valid() expect their generated uuid back.
    json client_id;  // as the answer names it
    const char* code;
  } cases[] = {
      {"not an object", json("task.create"), nullptr, "22023"},
      {"no client_id", [&] { json m = valid("never"); m.erase("client_id"); return m; }(), nullptr, "22P02"},
      {"client_id not a uuid", with("client_id", "abc"), "abc", "22P02"},
      {"client_id a number", with("client_id", 5), nullptr, "22P02"},
      {"no action", [&] { json m = valid("never"); m.erase("action"); return m; }(), nullptr, "22023"},
      {"empty action", with("action", ""), nullptr, "22023"},
      {"actor not text", with("actor", 1), nullptr, "22023"},
      {"unknown actor", with("actor", "root"), nullptr, "22023"},
      {"ops not an array", with("ops", json::object()), nullptr, "22023"},
      {"operation not an object", op_not_object, nullptr, "22023"},
      {"entity_ids not an array", with("entity_ids", "x"), nullptr, "22023"},
      {"entity_ids with a non-uuid", with("entity_ids", json::array({"x"})), nullptr, "22P02"},
      {"undoes not a uuid", with("undoes", "yesterday"), nullptr, "22P02"},
      {"too many operations", [&] {
         // Builds one operation more than kMaxOpsPerMutation. The loop runs from zero through the
         // bound inclusive, so the count is exactly one past the limit.
         json m = valid("never");
         m["ops"] = json::array();
         for (size_t i = 0; i <= Procedures::kMaxOpsPerMutation; ++i)
           m["ops"].push_back({{"table", "tasks"}, {"id", uuid()}, {"kind", "delete"}, {"hlc", hlc(kStart)}});
         return m;
       }(), nullptr, "54000"},
  };
  // A valid mutation opens the batch and another closes it. A rejection in between therefore has
  // to leave its neighbours applied and must not shift the results.
  json batch = json::array({valid("first")});
  for (auto& c : cases) {
    // A string client id is echoed even when it is not a uuid ("abc" already sets it). A missing
    // or numeric client id, or a mutation that is not an object, expects null.
    if (c.client_id.is_null() && c.mutation.is_object() && c.mutation.contains("client_id") &&
        c.mutation["client_id"].is_string())
      c.client_id = c.mutation["client_id"];
    batch.push_back(c.mutation);
  }
  batch.push_back(valid("last"));
  auto r = s.push(a.access_token, batch);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 500);
  json res = r.json_body();
  // One result per input, in input order. The case loop below depends on this when it reads res[i
  // + 1] for cases[i].
  ASSERT_EQ(res.size(), batch.size()) << "one result per mutation, in order";
  EXPECT_EQ(res.front()["status"], "applied");
  EXPECT_EQ(res.back()["status"], "applied");
  // The offset of one skips the leading valid mutation.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const json& got = res[i + 1];
    EXPECT_EQ(got["status"], "rejected") << cases[i].name;
    EXPECT_EQ(got["code"], cases[i].code) << cases[i].name << ": " << got.dump();
    EXPECT_EQ(got["client_id"], cases[i].client_id) << cases[i].name;
    EXPECT_TRUE(got["message"].is_string()) << cases[i].name;
  }
  // Every rejected case carried the title "never", so any row written by a refused mutation would
  // show up here beside "first" and "last".
  json titles = rows(s, a.access_token, "tasks?select=title&order=title.asc");
  EXPECT_EQ(titles, json::array({{{"title", "first"}}, {{"title", "last"}}}));
}

TEST(Batches, OnlyAnUnusableOrOversizedEnvelopeRefusesTheWholeRequest) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  // Posts the raw body rather than going through push(), so the envelope itself can be malformed
  // or missing its batch.
  auto call = [&](const json& body) { return s.api("POST", "/rest/v1/rpc/apply_mutations", a.access_token, body.dump()); };
  // A batch that is not an array refuses the request with code 22023. An empty object is refused
  // with HTTP 400.
  EXPECT_EQ(call({{"batch", "x"}}).json_body()["code"], "22023");
  EXPECT_EQ(call(json::object()).status, 400);

  json many = json::array();
  // One mutation more than kMaxMutationsPerBatch. Each one alone is valid, so only the count can
  // cause the refusal.
  for (size_t i = 0; i <= Procedures::kMaxMutationsPerBatch; ++i)
    many.push_back(mutation(uuid(), "lists", uuid(), "insert", {{"name", "L"}}, hlc(kStart)));
  auto r = call({{"batch", many}});
  // Unlike a bad mutation, which is rejected alone, an oversized batch fails the whole request
  // with HTTP 400 and code 54000.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json_body()["code"], "54000");

  // Operations summed over the batch are bounded too, though each mutation is within its own bound.
  json heavy = json::array();
  // Counts operations across every mutation built so far. The loop stops once the total is one
  // past kMaxOpsPerBatch.
  size_t ops = 0;
  while (ops <= Procedures::kMaxOpsPerBatch) {
    json m = mutation(uuid(), "tasks", uuid(), "delete", json::object(), hlc(kStart));
    m["ops"] = json::array();
    // Fills each mutation up to its own bound and stops the moment the running total passes the
    // batch bound. With a per-mutation bound of 2 and a batch bound of 4, the mutations would get
    // 2, 2 and 1 operations: 5 in all, one over.
    for (size_t i = 0; i < Procedures::kMaxOpsPerMutation && ops <= Procedures::kMaxOpsPerBatch; ++i, ++ops)
      m["ops"].push_back({{"table", "tasks"}, {"id", "00000000-0000-0000-0000-000000000000"}, {"kind", "delete"}, {"hlc", hlc(kStart)}});
    heavy.push_back(std::move(m));
  }
  r = call({{"batch", heavy}});
  EXPECT_EQ(r.status, 400) << r.body.substr(0, 300);
  EXPECT_EQ(r.json_body()["code"], "54000");
  // Neither refused request wrote anything. In particular, the list inserts of the oversized batch
  // left the lists table empty.
  EXPECT_EQ(rows(s, a.access_token, "lists?select=id").size(), 0u) << "nothing of a refused batch is written";
}

TEST(Stamps, StampsFarAheadOfTheServerClockOrMalformedAreRejectedPerMutation) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  const std::string t = uuid();
  ASSERT_EQ(push_one(s, a.access_token, mutation(uuid(), "tasks", t, "insert", {{"title", "Start"}}, hlc(kStart)))["status"],
            "applied");
  // The named drift bound is the boundary under test. A stamp exactly this far past kStart is
  // accepted, and one millisecond more is refused with 22008.
  const int64_t day = Procedures::kMaxClockDriftMs;
  struct Case {
    std::string hlc;
    const char* code;  // nullptr: applied
  } cases[] = {
      {"9999999999999:9999:z", "22008"},
      {hlc(kStart + day + 1), "22008"},
      {hlc(kStart + day), nullptr},
      {hlc(kStart - 1000), nullptr},
      {"1797000000000:0:dev1", "22023"},
      {"17970000000000:0000:dev1", "22023"},
      {"1797000000000:0000:DEV1", "22023"},
      {"1797000000000:0000:abcdefghijklmnopq", "22023"},
      {"1797000000000:0000:", "22023"},
  };
  // Each stamp updates the same task's notes, with the stamp text itself as the value. Whichever
  // write wins can then be read back from the row.
  for (const auto& c : cases) {
    // Every bad stamp comes in a batch with a good mutation, which still applies.
    std::string list = uuid();
    // The second mutation has an ordinary stamp and must apply whatever happens to the first, so a
    // bad stamp stays confined to its own mutation.
    json batch = json::array({mutation(uuid(), "tasks", t, "update", {{"notes", c.hlc}}, c.hlc),
                              mutation(uuid(), "lists", list, "insert", {{"name", "ok"}}, hlc(kStart + 1))});
    json res = s.push(a.access_token, batch).json_body();
    if (c.code) {
      EXPECT_EQ(res[0]["status"], "rejected") << c.hlc;
      EXPECT_EQ(res[0]["code"], c.code) << c.hlc;
    } else {
      EXPECT_EQ(res[0]["status"], "applied") << c.hlc;
    }
    EXPECT_EQ(res[1]["status"], "applied") << c.hlc;
  }
  // No refused stamp reached the row's clock, so ordinary later writes still win.
  json row = rows(s, a.access_token, "tasks?select=notes,field_clock&id=eq." + t)[0];
  // The notes clock holds the largest accepted stamp. The case kStart - 1000 reported "applied"
  // yet did not move the clock back, and no refused stamp raised it.
  EXPECT_EQ(row["field_clock"]["notes"], hlc(kStart + day));
  // Moves the server clock past the drift bound plus a margin, so stamps that were ahead before
  // now lie behind the bound.
  s.clock().advance(day + 1000);
  Session later = s.sign_in("a@b.at");
  // This stamp is later than the notes clock of kStart + day, so it wins, and the notes become
  // "later".
  EXPECT_EQ(push_one(s, later.access_token, mutation(uuid(), "tasks", t, "update", {{"notes", "later"}}, hlc(kStart + day + 500)))["status"],
            "applied");
  EXPECT_EQ(rows(s, later.access_token, "tasks?select=notes&id=eq." + t)[0]["notes"], "later");
  // The bound follows the server's clock: a stamp refused yesterday is fine today.
  EXPECT_EQ(push_one(s, later.access_token, mutation(uuid(), "tasks", t, "update", {{"title", "x"}}, hlc(kStart + day + 1)))["status"],
            "applied");
}

TEST(History, EntityIdsKeepOnlyRowsTheMutationTouchesAndTheUserSees) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  Session b = s.sign_in("b@b.at");
  const std::string secret = uuid();
  push_one(s, a.access_token, mutation(uuid(), "tasks", secret, "insert", {{"title", "A's"}}, hlc(kStart)));

  // B's mutation about B's own task also names A's task, an unknown id and B's user id.
  const std::string own = uuid(), sub = uuid();
  json forged = mutation(uuid(), "tasks", own, "insert", {{"title", "B's"}}, hlc(kStart), "task.create");
  // Names B's own row, A's row, an unknown id, B's user id, and B's row a second time. Only one
  // copy of B's own row may survive into the history.
  forged["entity_ids"] = json::array({own, secret, uuid(), b.user_id, own});
  EXPECT_EQ(push_one(s, b.access_token, forged)["status"], "applied") << "the change itself is kept";
  // A's row still has only A's create entry. The forged name did not attach B's entry to A's
  // history.
  EXPECT_EQ(history(s, a.access_token, secret).size(), 1u) << "nothing of B in the history of A's row";
  json hb = history(s, b.access_token, own);
  ASSERT_EQ(hb.size(), 1u);
  // Unknown, foreign and repeated ids are dropped, leaving the single row the mutation inserts.
  EXPECT_EQ(hb[0]["entity_ids"], json::array({own}));

  // A row the mutation links to (a subtask's parent) may be named.
  json subtask = mutation(uuid(), "tasks", sub, "insert", {{"title", "sub"}, {"parent_task_id", own}}, hlc(kStart + 1), "task.createSubtask");
  subtask["entity_ids"] = json::array({sub, own});
  EXPECT_EQ(push_one(s, b.access_token, subtask)["status"], "applied");
  // B's task now appears in two entries: its own create and the subtask's.
  EXPECT_EQ(history(s, b.access_token, own).size(), 2u);
  // A row of A's the ops only try to reach is refused with the mutation.
  json reach = mutation(uuid(), "tasks", uuid(), "insert", {{"title", "x"}, {"parent_task_id", secret}}, hlc(kStart + 2));
  reach["entity_ids"] = json::array({secret});
  EXPECT_EQ(push_one(s, b.access_token, reach)["code"], "42501");
  // The refused mutation left no history entry on A's row.
  EXPECT_EQ(history(s, a.access_token, secret).size(), 1u);
}

TEST(Values, BadValuesRejectTheMutationAsTheSchemaWould) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  const std::string project = uuid(), client = uuid(), list = uuid(), milestone = uuid(), note = uuid(), task = uuid(),
                    entry = uuid();
  // Built by hand rather than with mutation() so one mutation can insert a row in every table. The
  // milestone names the project and the time entry names the task, both inserted earlier in the
  // same ops list.
  json setup = {{"client_id", uuid()}, {"action", "setup"}, {"payload", json::object()}, {"entity_ids", json::array()},
                {"ops", json::array({
                    {{"table", "clients"}, {"id", client}, {"kind", "insert"}, {"values", {{"name", "C"}}}, {"hlc", hlc(kStart)}},
                    {{"table", "projects"}, {"id", project}, {"kind", "insert"}, {"values", {{"name", "P"}}}, {"hlc", hlc(kStart)}},
                    {{"table", "lists"}, {"id", list}, {"kind", "insert"}, {"values", {{"name", "L"}}}, {"hlc", hlc(kStart)}},
                    {{"table", "milestones"}, {"id", milestone}, {"kind", "insert"}, {"values", {{"title", "M"}, {"project_id", project}}}, {"hlc", hlc(kStart)}},
                    {{"table", "notes"}, {"id", note}, {"kind", "insert"}, {"values", json::object()}, {"hlc", hlc(kStart)}},
                    {{"table", "tasks"}, {"id", task}, {"kind", "insert"}, {"values", {{"title", "T"}}}, {"hlc", hlc(kStart)}},
                    {{"table", "time_entries"}, {"id", entry}, {"kind", "insert"}, {"values", {{"task_id", task}, {"started_at", "2026-12-12T10:00:00Z"}}}, {"hlc", hlc(kStart)}}})}};
  // Every case below updates these rows, so the setup must apply for the later checks to mean
  // anything.
  ASSERT_EQ(push_one(s, a.access_token, setup)["status"], "applied");

  std::string five_hundred_a_umlaut;  // 500 characters of two bytes each
  // Paired with the refused 501-byte title, this case shows that title length is counted in
  // characters, not bytes: 1000 bytes are accepted because they make up 500 characters.
  for (int i = 0; i < 500; ++i) five_hundred_a_umlaut += "\xC3\xA4";
  // Cases run one by one in table order. Each accepted update overwrites the fields it names,
  // which is why the final row check expects the last accepted value of each field. The all-ones
  // 64-bit priority must come back as the same check code as priority 4, not as a different error.
  struct Case {
    const char* name;
    std::string table, id, kind;
    json values;
    const char* code;  // nullptr: applied
  } cases[] = {
      // tasks
      {"empty title", "tasks", task, "update", {{"title", ""}}, "23514"},
      {"blank title", "tasks", task, "update", {{"title", "   "}}, "23514"},
      {"null title", "tasks", task, "update", {{"title", nullptr}}, "23514"},
      {"title of 501", "tasks", task, "update", {{"title", std::string(501, 'x')}}, "23514"},
      {"title of 500 characters in 1000 bytes", "tasks", task, "update", {{"title", five_hundred_a_umlaut}}, nullptr},
      {"new task without a title", "tasks", uuid(), "insert", {{"priority", 1}}, "23514"},
      {"notes of 20001", "tasks", task, "update", {{"notes", std::string(20001, 'x')}}, "23514"},
      {"notes of 20000", "tasks", task, "update", {{"notes", std::string(20000, 'x')}}, nullptr},
      {"unknown status", "tasks", task, "update", {{"status", "blocked"}}, "23514"},
      {"null status", "tasks", task, "update", {{"status", nullptr}}, "23514"},
      {"priority 4", "tasks", task, "update", {{"priority", 4}}, "23514"},
      {"priority -1", "tasks", task, "update", {{"priority", -1}}, "23514"},
      {"priority 3", "tasks", task, "update", {{"priority", 3}}, nullptr},
      {"huge priority", "tasks", task, "update", {{"priority", 18446744073709551615ULL}}, "23514"},
      {"30 February", "tasks", task, "update", {{"due_date", "2026-02-30"}}, "22023"},
      {"month 13", "tasks", task, "update", {{"due_date", "2026-13-01"}}, "22023"},
      {"German date", "tasks", task, "update", {{"due_date", "24.12.2026"}}, "22023"},
      {"date with time", "tasks", task, "update", {{"due_date", "2026-12-24T10:00"}}, "22023"},
      {"leap day", "tasks", task, "update", {{"due_date", "2028-02-29"}}, nullptr},
      {"24:00", "tasks", task, "update", {{"due_time", "24:00"}}, "22023"},
      {"9:30", "tasks", task, "update", {{"due_time", "9:30"}}, "22023"},
      {"time with seconds", "tasks", task, "update", {{"due_time", "14:30:00"}}, nullptr},
      {"23:59", "tasks", task, "update", {{"due_time", "23:59"}}, nullptr},
      {"duration 4", "tasks", task, "update", {{"duration_min", 4}}, "23514"},
      {"duration 1441", "tasks", task, "update", {{"duration_min", 1441}}, "23514"},
      {"duration 1440", "tasks", task, "update", {{"duration_min", 1440}}, nullptr},
      {"rule of 501", "tasks", task, "update", {{"recurrence_rule", std::string(501, 'x')}}, "23514"},
      {"unknown source", "tasks", task, "update", {{"source", "fax"}}, "23514"},
      {"source_ref text", "tasks", task, "update", {{"source_ref", "note"}}, "22023"},
      {"source_ref bad note id", "tasks", task, "update", {{"source_ref", {{"note_id", "x"}}}}, "22023"},
      {"sort key ending in 0", "tasks", task, "update", {{"sort_key", "a00"}}, "22023"},
      {"sort key too short", "tasks", task, "update", {{"sort_key", "b0"}}, "22023"},
      {"sort key with a dash", "tasks", task, "update", {{"sort_key", "a-"}}, "22023"},
      {"sort key between", "tasks", task, "update", {{"sort_key", "a0V"}}, nullptr},
      // projects
      {"empty project name", "projects", project, "update", {{"name", ""}}, "23514"},
      {"project name of 121", "projects", project, "update", {{"name", std::string(121, 'x')}}, "23514"},
      {"colour by name", "projects", project, "update", {{"color", "red"}}, "22023"},
      {"colour mixed case", "projects", project, "update", {{"color", "#abcDEF"}}, nullptr},
      {"unknown health", "projects", project, "update", {{"status_override", "late"}}, "23514"},
      {"health cleared", "projects", project, "update", {{"status_override", nullptr}}, nullptr},
      {"unknown template", "projects", project, "update", {{"template_key", "blank"}}, "23514"},
      {"29 February 2026", "projects", project, "update", {{"target_date", "2026-02-29"}}, "22023"},
      // clients, milestones, lists
      {"client notes of 2001", "clients", client, "update", {{"notes", std::string(2001, 'x')}}, "23514"},
      {"null client name", "clients", client, "update", {{"name", nullptr}}, "23514"},
      {"milestone title of 201", "milestones", milestone, "update", {{"title", std::string(201, 'x')}}, "23514"},
      {"milestone without a project", "milestones", uuid(), "insert", {{"title", "M"}}, "23514"},
      {"list name of 61", "lists", list, "update", {{"name", std::string(61, 'x')}}, "23514"},
      {"list name of 60", "lists", list, "update", {{"name", std::string(60, 'x')}}, nullptr},
      // notes, time entries
      {"note title of 201", "notes", note, "update", {{"title", std::string(201, 'x')}}, "23514"},
      {"note body of 20001", "notes", note, "update", {{"body", std::string(20001, 'x')}}, "23514"},
      {"null note title", "notes", note, "update", {{"title", nullptr}}, "23514"},
      {"null pinned", "notes", note, "update", {{"pinned", nullptr}}, "23514"},
      {"timer without a start", "time_entries", entry, "update", {{"started_at", nullptr}}, "23514"},
      {"new timer without a start", "time_entries", uuid(), "insert", {{"task_id", task}}, "23514"},
      // the profile
      {"unknown locale", "profiles", a.user_id, "update", {{"locale", "fr"}}, "23514"},
      {"empty time zone", "profiles", a.user_id, "update", {{"timezone", ""}}, "23514"},
      {"time zone of 65", "profiles", a.user_id, "update", {{"timezone", std::string(65, 'x')}}, "23514"},
      {"dock on top", "profiles", a.user_id, "update", {{"dock_side", "top"}}, "23514"},
      {"settings as a list", "profiles", a.user_id, "update", {{"settings", json::array()}}, "22023"},
      {"display name of 81", "profiles", a.user_id, "update", {{"display_name", std::string(81, 'x')}}, "23514"},
      {"null opt-in", "profiles", a.user_id, "update", {{"analytics_opt_in", nullptr}}, "23514"},
      {"english on the left", "profiles", a.user_id, "update", {{"locale", "en"}, {"dock_side", "left"}}, nullptr},
  };
  // Each case gets a stamp one millisecond newer than the last, so every accepted update is newer
  // than all earlier writes to the same field and is not lost to the field clock.
  int64_t tick = 1;
  for (const auto& c : cases) {
    // Each case is sent alone, so a rejection never affects the next case.
    json res = push_one(s, a.access_token, mutation(uuid(), c.table, c.id, c.kind, c.values, hlc(kStart + tick++)));
    if (c.code) {
      EXPECT_EQ(res["status"], "rejected") << c.name;
      EXPECT_EQ(res["code"], c.code) << c.name << ": " << res.dump();
    } else {
      EXPECT_EQ(res["status"], "applied") << c.name << ": " << res.dump();
    }
  }
  // Only the accepted values reached the rows.
  json t = rows(s, a.access_token, "tasks?select=title,status,priority,due_date,due_time,duration_min,sort_key&id=eq." + task)[0];
  EXPECT_EQ(t, (json{{"title", five_hundred_a_umlaut}, {"status", "todo"}, {"priority", 3}, {"due_date", "2028-02-29"},
                     {"due_time", "23:59"}, {"duration_min", 1440}, {"sort_key", "a0V"}}));
  // The insert without a title was refused, so only the setup task exists.
  EXPECT_EQ(rows(s, a.access_token, "tasks?select=id").size(), 1u);
  // The combined en/left update applied. Both time zone cases were refused, so the time zone is
  // unchanged.
  EXPECT_EQ(rows(s, a.access_token, "profiles?select=locale,dock_side,timezone")[0],
            (json{{"locale", "en"}, {"dock_side", "left"}, {"timezone", "Europe/Vienna"}}));
}

TEST(Duplicates, AStoreOfAnEarlierVersionKeepsItsAppliedIds) {
  // Earlier stores kept one table of client_ids for all users.
  const std::string path = ::testing::TempDir() + "/tovira-old-store-" + uuid() + ".sqlite3";
  const std::string cid = uuid(), user = uuid();
  {
    Db old(path);
    // The old layout keys applied ids on client_id alone across all users. Opening it must carry
    // each row over to the per-user table.
    old.exec("CREATE TABLE mutations(client_id TEXT PRIMARY KEY, user_id TEXT NOT NULL, applied_at INTEGER NOT NULL)");
    auto st = old.prepare("INSERT INTO mutations VALUES(?1,?2,5)");
    // The row's user id is random and its applied_at is 5. Those values must come through the
    // conversion unchanged.
    st.bind(1, cid).bind(2, user);
    st.run();
  }
  {
    // Opening a Store on the old file is the only step that converts it. The inner scopes close
    // each handle before the next open.
    Store store(path);
    auto st = store.db().prepare("SELECT user_id, applied_at FROM applied_mutations WHERE client_id=?1");
    st.bind(1, cid);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), user);
    EXPECT_EQ(st.int64(1), 5);
    // After conversion the old mutations table no longer exists.
    auto gone = store.db().prepare("SELECT 1 FROM sqlite_master WHERE name='mutations'");
    EXPECT_FALSE(gone.step());
  }
  // A second open has to cope with a store that is already converted.
  Store again(path);  // opening the converted store a second time changes nothing
  // Removes the database and any side files left beside it, so the temp directory does not keep
  // growing across runs.
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
}
