// POST /functions/v1/ai-parse over real HTTP: the answer's shape, the
// request's time zone deciding "tomorrow", refused requests, and the daily
// allowance per user.
#include <gtest/gtest.h>

#include <regex>

#include "test_client.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

constexpr const char* kPath = "/functions/v1/ai-parse";

// Builds an ai-parse request body with locale fixed to "de" and an empty project list unless one
// is given.
json request(const std::string& text, const std::string& zone = "Europe/Vienna", json projects = json::array()) {
  return {{"text", text}, {"locale", "de"}, {"timeZone", zone}, {"projects", std::move(projects)}};
}

// The text yields two proposals and one rejected part. "Morgen" becomes 2026-12-12 because the
// test clock stands on 11 December. "Umzug" is matched to the id passed in the projects list, and
// the new project "Garten" gets only a name.
TEST(AssistantContract, AnswersProposalsInTheirShape) {
  TestServer s;
  auto me = s.sign_in("ai-shape@example.com");
  json projects = json::array({{{"id", "8f0c1a52-0000-4000-8000-000000000001"}, {"name", "Umzug"}}});
  auto r = s.api("POST", kPath, me.access_token,
                 request("Morgen Kartons kaufen für Umzug und Projekt Garten anlegen, übermorgen", "Europe/Vienna", projects).dump());
  ASSERT_EQ(r.status, 200) << r.body;
  json a = r.json_body();
  EXPECT_EQ(a["rejected"], 1);
  EXPECT_EQ(a["refused"], false);
  ASSERT_EQ(a["proposals"].size(), 2u);
  // Matches a lowercase version-4 UUID whose variant digit is 8, 9, a or b.
  std::regex uuid_form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& p : a["proposals"]) EXPECT_TRUE(std::regex_match(p["id"].get<std::string>(), uuid_form)) << p.dump();
  EXPECT_NE(a["proposals"][0]["id"], a["proposals"][1]["id"]);
  EXPECT_EQ(a["proposals"][0]["action"], "task.create");
  EXPECT_EQ(a["proposals"][0]["payload"],
            (json{{"title", "Kartons kaufen"}, {"due_date", "2026-12-12"}, {"project_id", "8f0c1a52-0000-4000-8000-000000000001"}}));
  EXPECT_EQ(a["proposals"][1]["action"], "project.create");
  EXPECT_EQ(a["proposals"][1]["payload"], (json{{"name", "Garten"}}));
}

// At 14:40 UTC, Auckland (UTC+13 in December) is at 03:40 on the 12th, so tomorrow is the 13th.
// Los Angeles (UTC−8) is at 06:40 on the 11th, so tomorrow is the 12th.
TEST(AssistantContract, TomorrowIsTheRequestsTimeZones) {
  TestServer s;  // the clock stands at 2026-12-11 14:40 UTC
  auto me = s.sign_in("ai-zone@example.com");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Pacific/Auckland", "2026-12-13"},     // already the 12th there
      {"UTC", "2026-12-12"},
      {"America/Los_Angeles", "2026-12-12"},  // 06:40 there
      {"Mars/Olympus", "2026-12-12"},         // unknown zones read as UTC
  };
  for (const auto& [zone, tomorrow] : cases) {
    auto r = s.api("POST", kPath, me.access_token, request("morgen Steuer machen", zone).dump());
    ASSERT_EQ(r.status, 200) << zone << " " << r.body;
    EXPECT_EQ(r.json_body()["proposals"][0]["payload"]["due_date"], tomorrow) << zone;
  }
}

TEST(AssistantContract, RefusesBadRequests) {
  TestServer s;
  auto me = s.sign_in("ai-bad@example.com");
  json many = json::array();
  // 201 projects make a list one longer than the request accepts.
  for (int i = 0; i < 201; ++i) many.push_back({{"id", std::to_string(i)}, {"name", "P"}});
  json no_locale = request("Steuer");
  no_locale.erase("locale");
  // Each malformed shape answers invalid_request: not JSON, an array, a missing or unknown locale,
  // a text that is not a string, a zone that is not a string, projects that are not an array, a
  // project id that is a number, and too many projects. Whitespace-only text answers text_empty,
  // and 1001 characters answer text_too_long.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {"not json", 400, "invalid_request"},
      {"[1,2]", 400, "invalid_request"},
      {no_locale.dump(), 400, "invalid_request"},
      {json{{"text", "Steuer"}, {"locale", "fr"}, {"timeZone", "UTC"}}.dump(), 400, "invalid_request"},
      {json{{"text", 5}, {"locale", "de"}, {"timeZone", "UTC"}}.dump(), 400, "invalid_request"},
      {json{{"text", "Steuer"}, {"locale", "de"}, {"timeZone", 1}}.dump(), 400, "invalid_request"},
      {json{{"text", "Steuer"}, {"locale", "de"}, {"timeZone", "UTC"}, {"projects", "Umzug"}}.dump(), 400, "invalid_request"},
      {json{{"text", "Steuer"}, {"locale", "de"}, {"timeZone", "UTC"}, {"projects", json::array({{{"id", 1}, {"name", "x"}}})}}.dump(),
       400, "invalid_request"},
      {request("Steuer", "UTC", many).dump(), 400, "invalid_request"},
      {request(" \n\t ").dump(), 400, "text_empty"},
      {request(std::string(1001, 'a')).dump(), 400, "text_too_long"},
      // Characters count as the program counts them: 501 emoji are 1002 units.
      {request([] { std::string e; for (int i = 0; i < 501; ++i) e += "\xF0\x9F\x98\x80"; return e; }()).dump(), 400, "text_too_long"},
  };
  for (const auto& [body, status, code] : cases) {
    auto r = s.api("POST", kPath, me.access_token, body);
    EXPECT_EQ(r.status, status) << body.substr(0, 80) << " " << r.body;
    EXPECT_EQ(r.json_body().value("error", ""), code) << body.substr(0, 80);
  }
  // 1000 characters of two bytes each are within the limit.
  std::string umlauts;
  for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xA4";
  // 2000 bytes of "ä" count as 1000 characters, exactly at the limit, so the request is accepted.
  EXPECT_EQ(s.api("POST", kPath, me.access_token, request(umlauts).dump()).status, 200);

  // An empty bearer token and a token that is not a JWT are both refused with 401. GET on the
  // function is refused with 405.
  EXPECT_EQ(s.api("POST", kPath, "", request("Steuer").dump()).status, 401);
  EXPECT_EQ(s.api("POST", kPath, "not-a-token", request("Steuer").dump()).status, 401);
  EXPECT_EQ(s.api("GET", kPath, me.access_token).status, 405);
  // Without the publishable key the request never reaches the function.
  EXPECT_EQ(http(s.port(), "POST", kPath, {{"authorization", "Bearer " + me.access_token}}, request("Steuer").dump()).status, 401);
}

// Uses an allowance of three parses per user per UTC day.
TEST(AssistantContract, DailyAllowancePerUser) {
  BackendOptions options;
  options.ai_daily_allowance = 3;
  TestServer s(options);
  auto me = s.sign_in("ai-limit@example.com");
  auto other = s.sign_in("ai-limit-other@example.com");
  auto ask = [&](const Session& who, const std::string& text = "Steuer machen") {
    return s.api("POST", kPath, who.access_token, request(text).dump());
  };
  // Refused requests do not use the allowance.
  EXPECT_EQ(ask(me, "   ").status, 400);
  // The three allowed parses succeed. The fourth is refused with 429 and the error "daily_limit".
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(me).status, 200) << i;
  auto over = ask(me);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.json_body().value("error", ""), "daily_limit");
  // The other user's count is separate and still untouched.
  EXPECT_EQ(ask(other).status, 200);
  // A new UTC day starts a new allowance (the clock stands at 14:40 UTC).
  s.clock().advance(int64_t{10} * 3600 * 1000);
  auto next_day = s.sign_in("ai-limit@example.com");  // the earlier token has expired
  ASSERT_EQ(next_day.user_id, me.user_id);
  EXPECT_EQ(ask(next_day).status, 200);
}

// With the allowance set to zero, even the user's first request is refused with 429.
TEST(AssistantContract, NoAllowanceRefusesEveryParse) {
  BackendOptions options;
  options.ai_daily_allowance = 0;
  TestServer s(options);
  auto me = s.sign_in("ai-none@example.com");
  EXPECT_EQ(s.api("POST", kPath, me.access_token, request("Steuer").dump()).status, 429);
}

}  // namespace
