// Calendar connections over real HTTP: the connect function hands out a
// consent page on the stand-in's own site, agreeing there creates the
// connection with the account's calendars and events from its iCalendar
// files, the reads answer the program's select and window filters, and the
// online actions of connections apply through apply_mutations to the
// caller's own connections only.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "test_client.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

const char* kSelect =
    "id,provider,status,account_email,last_sync_at,last_error,scopes,tasks_account,blocks_target,calendar_selection,"
    "tasks_config,calendars:settings->availableCalendars,google_tasklists:settings->availableTasklists,"
    "google_tasklist_state:settings->tasklists";
const char* kEventSelect =
    "id,integration_id,calendar_id,calendar_name,calendar_color,external_id,title,starts_at,ends_at,all_day,start_date,"
    "end_date,busy,location,meeting_url,html_link";

struct Fixture : ::testing::Test {
  TestServer s;
  void SetUp() override { s.backend().calendars().set_calendars_dir(TOVIRA_CALENDAR_FIXTURES); }

  // Runs the connect function and agrees on the consent page; returns the consent page address.
  std::string connect(const Session& who, const std::string& provider, const std::string& account,
                      const json& body = {{"locale", "de"}}) {
    // The address is built on the origin the request was sent to, as a browser names it.
    std::string origin = "http://127.0.0.1:" + std::to_string(s.port());
    auto r = http(s.port(), "POST", "/functions/v1/" + provider + "-connect",
                  {{"apikey", kKey}, {"authorization", "Bearer " + who.access_token}, {"content-type", "application/json"},
                   {"host", "127.0.0.1:" + std::to_string(s.port())}},
                  body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    std::string url = r.json_body().value("url", "");
    EXPECT_EQ(url.rfind(origin + "/site/connect/" + provider + "?state=", 0), 0u) << url;
    std::string target = url.substr(std::min(url.size(), origin.size()));
    auto page = http(s.port(), "GET", target);
    EXPECT_EQ(page.status, 200) << page.body;
    std::string state = target.substr(target.find("state=") + 6);
    auto done = http(s.port(), "POST", target.substr(0, target.find('?')),
                     {{"content-type", "application/x-www-form-urlencoded"}},
                     "state=" + state + "&account_email=" + text::url_encode(account));
    EXPECT_EQ(done.status, 200) << done.body;
    return target;
  }
  json connections(const Session& who) {
    auto r = s.api("GET", std::string("/rest/v1/integrations?select=") + kSelect + "&order=created_at.asc", who.access_token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  json events(const Session& who, const std::string& from = "2026-10-01T00:00:00.000Z",
              const std::string& to = "2027-01-01T00:00:00.000Z") {
    auto r = s.api("GET",
                   std::string("/rest/v1/calendar_events?select=") + kEventSelect + "&starts_at=lt." + to +
                       "&ends_at=gte." + from + "&order=starts_at.asc&limit=2000",
                   who.access_token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body();
  }
  json change(const Session& who, const std::string& id, const json& values, const std::string& kind = "update") {
    auto r = s.push(who.access_token, json::array({mutation(uuid(), "integrations", id, kind, values, hlc(kStart))}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json_body()[0];
  }
  std::vector<std::string> titles(const json& evs) {
    std::vector<std::string> out;
    for (const auto& e : evs) out.push_back(e["title"].is_string() ? e["title"].get<std::string>() : "-");
    return out;
  }
};

}  // namespace

TEST_F(Fixture, ConsentCreatesTheConnectionWithCalendarsAndEvents) {
  Session a = s.sign_in("anna@example.at");
  Session b = s.sign_in("bernd@example.at");
  EXPECT_TRUE(connections(a).empty());
  connect(a, "google", "anna@example.at");

  json rows = connections(a);
  ASSERT_EQ(rows.size(), 1u);
  const json& c = rows[0];
  // The answer has exactly the fields of the select list, aliases and JSON paths resolved.
  std::vector<std::string> keys;
  for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
  std::vector<std::string> want{"id", "provider", "status", "account_email", "last_sync_at", "last_error",
                                "scopes", "tasks_account", "blocks_target", "calendar_selection",
                                "tasks_config", "calendars", "google_tasklists", "google_tasklist_state"};
  std::sort(keys.begin(), keys.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  EXPECT_EQ(c["provider"], "google");
  EXPECT_EQ(c["status"], "active");
  EXPECT_EQ(c["account_email"], "anna@example.at");
  EXPECT_EQ(c["last_sync_at"], text::iso_utc(kStart));
  EXPECT_TRUE(c["last_error"].is_null());
  EXPECT_EQ(c["tasks_account"], true) << "the first Google account mirrors Google Tasks";
  ASSERT_EQ(c["calendars"].size(), 3u);
  EXPECT_EQ(c["calendars"][0], json({{"id", "birthdays"}, {"name", "Geburtstage"}, {"color", nullptr}, {"primary", false}, {"default", false}}));
  EXPECT_EQ(c["calendars"][2], json({{"id", "work"}, {"name", "Arbeit"}, {"color", "#1a73e8"}, {"primary", true}, {"default", true}}));
  EXPECT_EQ(c["google_tasklists"][0]["isDefault"], true);
  EXPECT_EQ(c["google_tasklist_state"], json::object());

  // The birthdays calendar is off by default, so its event is not answered.
  json evs = events(a);
  EXPECT_EQ(titles(evs), (std::vector<std::string>{"Wöchentliche Abstimmung", "Zahnarzt", "Wöchentliche Abstimmung",
                                                   "Abstimmung (verschoben)", "Wöchentliche Abstimmung", "Feiertage"}));
  EXPECT_EQ(evs[0]["integration_id"], c["id"]);
  EXPECT_EQ(evs[0]["calendar_color"], "#1a73e8");
  EXPECT_EQ(evs[0]["calendar_name"], "Arbeit");
  EXPECT_EQ(evs[0]["starts_at"], "2026-10-14T08:00:00.000Z");
  EXPECT_EQ(evs[0]["meeting_url"], "https://meet.google.com/abc-defg-hij");
  EXPECT_TRUE(evs[0]["start_date"].is_null());
  EXPECT_EQ(evs[5]["all_day"], true);
  EXPECT_EQ(evs[5]["start_date"], "2026-12-24");
  EXPECT_EQ(evs[5]["end_date"], "2026-12-26");
  EXPECT_EQ(evs[5]["busy"], false);

  // Window filters: bounds in any offset form name the same instant.
  struct Window {
    const char* from;
    const char* to;
    size_t count;
  };
  const Window windows[] = {
      // An event ending exactly at the window start is in; one starting exactly at its end is not.
      {"2026-10-14T08:30:00.000Z", "2026-10-21T08:00:00.000Z", 2},
      {"2026-10-14T10:30:00+02:00", "2026-10-21T10:00:00+02:00", 2},
      {"2026-10-14T08:30:00Z", "2026-10-21T08:00:01Z", 3},
      {"2026-12-25T12:00:00.000Z", "2026-12-25T13:00:00.000Z", 1},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(std::string(w.from) + " " + w.to);
    EXPECT_EQ(events(a, w.from, w.to).size(), w.count);
  }
  auto bad = s.api("GET", "/rest/v1/calendar_events?select=id&starts_at=lt.tomorrow", a.access_token);
  EXPECT_EQ(bad.status, 400);

  // Nobody else sees them.
  EXPECT_TRUE(connections(b).empty());
  EXPECT_TRUE(events(b).empty());

  // Agreeing again for the same account renews the connection instead of adding one.
  connect(a, "google", "anna@example.at");
  EXPECT_EQ(connections(a).size(), 1u);
  EXPECT_EQ(events(a).size(), 6u);
}

TEST_F(Fixture, ConsentAddressesAreCheckedAndUsedOnce) {
  Session a = s.sign_in("anna@example.at");
  auto none = s.api("POST", "/functions/v1/google-connect", "", "{}");
  EXPECT_EQ(none.status, 401);
  auto wrong = s.api("POST", "/functions/v1/google-connect", a.access_token, R"({"locale":"fr"})");
  EXPECT_EQ(wrong.status, 400);
  auto notobj = s.api("POST", "/functions/v1/microsoft-connect", a.access_token, "[1]");
  EXPECT_EQ(notobj.status, 400);
  auto unknown = s.api("POST", "/functions/v1/microsoft-connect", a.access_token,
                       json{{"locale", "de"}, {"blocks", true}, {"account", uuid()}}.dump());
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(http(s.port(), "GET", "/site/connect/google?state=forged").status, 400);

  std::string target = connect(a, "google", "anna@example.at");
  // The address served once; a second consent with it does nothing.
  std::string state = target.substr(target.find("state=") + 6);
  auto again = http(s.port(), "POST", "/site/connect/google", {{"content-type", "application/x-www-form-urlencoded"}},
                    "state=" + state + "&account_email=other%40example.at");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(connections(a).size(), 1u);

  // A page for one provider does not serve the other; an expired page does not serve at all.
  auto r = s.api("POST", "/functions/v1/google-connect", a.access_token, R"({"locale":"en"})");
  std::string url = r.json_body()["url"];
  std::string t = url.substr(url.find("/site/"));
  std::string other = std::regex_replace(t, std::regex("/google"), "/microsoft");
  EXPECT_EQ(http(s.port(), "GET", other).status, 400);
  auto page = http(s.port(), "GET", t);
  EXPECT_NE(page.body.find("Allow"), std::string::npos);
  s.clock().advance(31LL * 60 * 1000);
  EXPECT_EQ(http(s.port(), "GET", t).status, 400);
}

TEST_F(Fixture, OnlineActionsApplyToOwnConnectionsOnly) {
  Session a = s.sign_in("anna@example.at");
  Session b = s.sign_in("bernd@example.at");
  // One second apart, so the creation order is the answer's order.
  connect(a, "google", "anna@example.at");
  s.clock().advance(1000);
  connect(a, "google", "zweit@example.at");
  s.clock().advance(1000);
  connect(a, "microsoft", "anna@example.at");
  connect(b, "google", "bernd@example.at");
  json rows = connections(a);
  ASSERT_EQ(rows.size(), 3u);
  const std::string g1 = rows[0]["id"], g2 = rows[1]["id"], ms = rows[2]["id"];
  const std::string bg = connections(b)[0]["id"];
  EXPECT_EQ(rows[1]["tasks_account"], false);
  EXPECT_EQ(rows[2]["google_tasklists"], nullptr);

  // Hiding the work calendar removes its events from the answer; showing the birthdays adds theirs.
  size_t before = events(a).size();
  EXPECT_EQ(change(a, g1, {{"calendar_selection", {{"work", false}, {"birthdays", true}}}})["status"], "applied");
  json evs = events(a);
  EXPECT_EQ(evs.size(), before - 5 + 1);
  for (const auto& e : evs) EXPECT_FALSE(e["integration_id"] == g1 && e["calendar_id"] == "work") << e.dump();
  EXPECT_EQ(connections(a)[0]["calendar_selection"], json({{"birthdays", true}, {"work", false}}));

  json big = json::object();
  for (int i = 0; i < 201; ++i) big["cal" + std::to_string(i)] = true;
  struct Bad {
    const char* name;
    std::string id;
    json values;
    std::string kind;
    const char* code;
  };
  const Bad bads[] = {
      {"more than 200 calendars", g1, {{"calendar_selection", big}}, "update", "22023"},
      {"selection value not boolean", g1, {{"calendar_selection", {{"work", 1}}}}, "update", "22023"},
      {"empty calendar id", g1, {{"calendar_selection", {{"", true}}}}, "update", "22023"},
      {"tasks account switched off", g1, {{"tasks_account", false}}, "update", "22023"},
      {"tasks account on Microsoft", ms, {{"tasks_account", true}}, "update", "22023"},
      {"blocks into an account that may not write", ms, {{"blocks_target", true}}, "update", "42501"},
      {"unknown field", g1, {{"status", "active"}}, "update", "42703"},
      {"insert", uuid(), {{"provider", "google"}}, "insert", "42501"},
      {"someone else's connection", bg, {{"blocks_target", true}}, "update", "42501"},
      {"disconnect someone else's", bg, json::object(), "delete", "42501"},
  };
  for (const auto& c : bads) {
    SCOPED_TRACE(c.name);
    json r = change(a, c.id, c.values, c.kind);
    EXPECT_EQ(r["status"], "rejected");
    EXPECT_EQ(r["code"], c.code);
  }
  EXPECT_EQ(connections(b).size(), 1u);

  // The tasks account and the blocks target are each held by one connection at most.
  EXPECT_EQ(change(a, g2, {{"tasks_account", true}})["status"], "applied");
  EXPECT_EQ(change(a, g1, {{"blocks_target", true}})["status"], "applied");
  EXPECT_EQ(change(a, g2, {{"blocks_target", true}})["status"], "applied");
  rows = connections(a);
  EXPECT_EQ(rows[0]["tasks_account"], false);
  EXPECT_EQ(rows[1]["tasks_account"], true);
  EXPECT_EQ(rows[0]["blocks_target"], false);
  EXPECT_EQ(rows[1]["blocks_target"], true);
  json config = {{"mode", "separate"}, {"lists", json::array()}};
  EXPECT_EQ(change(a, g2, {{"tasks_config", config}})["status"], "applied");
  EXPECT_EQ(connections(a)[1]["tasks_config"], config);

  // The Microsoft blocks consent grants writing and makes it the only target.
  connect(a, "microsoft", "anna@example.at", {{"locale", "de"}, {"blocks", true}, {"account", ms}});
  rows = connections(a);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["blocks_target"], false);
  EXPECT_EQ(rows[2]["blocks_target"], true);
  EXPECT_NE(rows[2]["scopes"].dump().find("Calendars.ReadWrite"), std::string::npos);

  // Disconnecting removes the connection and that account's events only.
  size_t all = events(a).size();
  size_t of_ms = 0;
  for (const auto& e : events(a)) of_ms += e["integration_id"] == ms;
  ASSERT_GT(of_ms, 0u);
  EXPECT_EQ(change(a, ms, json::object(), "delete")["status"], "applied");
  EXPECT_EQ(connections(a).size(), 2u);
  EXPECT_EQ(events(a).size(), all - of_ms);
  EXPECT_EQ(titles(events(b)), std::vector<std::string>{"Team-Mittagessen"});
}
