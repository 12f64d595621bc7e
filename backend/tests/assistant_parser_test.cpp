// The assistant's rules on their own: which proposals a text gives on a
// fixed day, what counts as rejected, and the day arithmetic behind it.
#include <gtest/gtest.h>

#include "assistant/local_date.h"
#include "assistant/parser.h"

using namespace tovira::backend::assistant;
using nlohmann::json;

namespace {

// Wednesday.
constexpr CivilDate kToday{2026, 12, 16};

json proposals_of(const ParseOutcome& o) {
  json out = json::array();
  for (const auto& p : o.proposals) out.push_back({{"action", p.action}, {"payload", p.payload}});
  return out;
}

json task(json payload) { return {{"action", "task.create"}, {"payload", std::move(payload)}}; }
json project(json payload) { return {{"action", "project.create"}, {"payload", std::move(payload)}}; }
json list(const std::string& name) { return {{"action", "list.create"}, {"payload", {{"name", name}}}}; }

struct Case {
  const char* text;
  const char* locale;
  json expected;
  int rejected;
};

TEST(AssistantParser, TextsGiveTheirProposals) {
  const std::vector<Case> cases = {
      {"Morgen Steuer machen und Projekt Umzug anlegen", "de",
       {task({{"title", "Steuer machen"}, {"due_date", "2026-12-17"}}), project({{"name", "Umzug"}})}, 0},
      {"übermorgen Zahnarzt anrufen", "de", {task({{"title", "Zahnarzt anrufen"}, {"due_date", "2026-12-18"}})}, 0},
      {"Freitag Bericht abgeben", "de", {task({{"title", "Bericht abgeben"}, {"due_date", "2026-12-18"}})}, 0},
      // Today's own weekday means the same day next week.
      {"am Mittwoch Team-Meeting", "de", {task({{"title", "Team-Meeting"}, {"due_date", "2026-12-23"}})}, 0},
      {"nächsten Montag Reifen wechseln", "de", {task({{"title", "Reifen wechseln"}, {"due_date", "2026-12-21"}})}, 0},
      {"next Friday send the invoice", "en", {task({{"title", "send the invoice"}, {"due_date", "2026-12-18"}})}, 0},
      {"tomorrow call mum at 3pm for 30 minutes", "en",
       {task({{"title", "call mum"}, {"due_date", "2026-12-17"}, {"due_time", "15:00"}, {"duration_min", 30}})}, 0},
      // A clause of details alone completes the task before it.
      {"Morgen 10 Uhr Angebot an Lena, 30 Minuten", "de",
       {task({{"title", "Angebot an Lena"}, {"due_date", "2026-12-17"}, {"due_time", "10:00"}, {"duration_min", 30}})}, 0},
      // A time without a day is today.
      {"um 14:30 Telefonat mit Jan", "de",
       {task({{"title", "Telefonat mit Jan"}, {"due_date", "2026-12-16"}, {"due_time", "14:30"}})}, 0},
      {"heute Morgen joggen", "de", {task({{"title", "joggen"}, {"due_date", "2026-12-16"}})}, 0},
      {"the day after tomorrow renew passport", "en", {task({{"title", "renew passport"}, {"due_date", "2026-12-18"}})}, 0},
      {"in 3 Tagen Reifen wechseln", "de", {task({{"title", "Reifen wechseln"}, {"due_date", "2026-12-19"}})}, 0},
      {"nächste Woche Urlaub planen", "de", {task({{"title", "Urlaub planen"}, {"due_date", "2026-12-21"}})}, 0},
      {"24.12. Geschenke kaufen", "de", {task({{"title", "Geschenke kaufen"}, {"due_date", "2026-12-24"}})}, 0},
      // A day and month already past this year is next year's.
      {"3.1. Neujahrsputz", "de", {task({{"title", "Neujahrsputz"}, {"due_date", "2027-01-03"}})}, 0},
      {"2027-02-05 Steuererklärung abgeben", "de", {task({{"title", "Steuererklärung abgeben"}, {"due_date", "2027-02-05"}})}, 0},
      {"remind me to water the plants on Sunday", "en", {task({{"title", "water the plants"}, {"due_date", "2026-12-20"}})}, 0},
      {"bitte Milch kaufen. Danach Auto waschen", "de", {task({{"title", "Milch kaufen"}}), task({{"title", "Auto waschen"}})}, 0},
      {"create project Website relaunch by Friday and create list Groceries", "en",
       {project({{"name", "Website relaunch"}, {"target_date", "2026-12-18"}}), list("Groceries")}, 0},
      {"Lege ein neues Projekt „Garten“ an", "de", {project({{"name", "Garten"}})}, 0},
      {"new project Move", "en", {project({{"name", "Move"}})}, 0},
      {"Liste Einkauf anlegen", "de", {list("Einkauf")}, 0},
      // Words that merely mention a list or a project stay a task.
      {"Liste für Einkauf schreiben", "de", {task({{"title", "Liste für Einkauf schreiben"}})}, 0},
      {"Projektplan schreiben", "de", {task({{"title", "Projektplan schreiben"}})}, 0},
      // Nothing usable: counted, not proposed.
      {"morgen und übermorgen", "de", json::array(), 2},
      {"Projekt anlegen", "de", json::array(), 1},
      {"und, und.", "de", json::array(), 0},
  };
  for (const auto& c : cases) {
    auto out = parse_text({c.text, c.locale, kToday, {}});
    EXPECT_EQ(proposals_of(out), c.expected) << c.text;
    EXPECT_EQ(out.rejected, c.rejected) << c.text;
  }
}

TEST(AssistantParser, KnownProjectsAreNamedAfterAMarker) {
  std::vector<KnownProject> projects = {{"p-umzug", "Umzug"}, {"p-wien", "Umzug Wien"}, {"p-steuer", "Steuer"}};
  const std::vector<std::pair<const char*, json>> cases = {
      // The longest name wins.
      {"Kartons kaufen für Umzug Wien", task({{"title", "Kartons kaufen"}, {"project_id", "p-wien"}})},
      {"im Projekt umzug Makler anrufen", task({{"title", "Makler anrufen"}, {"project_id", "p-umzug"}})},
      {"morgen Belege sammeln für Steuer", task({{"title", "Belege sammeln"}, {"due_date", "2026-12-17"}, {"project_id", "p-steuer"}})},
      // Without a marker the name is just a word of the title.
      {"Steuer machen", task({{"title", "Steuer machen"}})},
      // An unknown project stays in the title.
      {"Flyer drucken für Projekt Sommerfest", task({{"title", "Flyer drucken für Projekt Sommerfest"}})},
  };
  for (const auto& [text, expected] : cases) {
    auto out = parse_text({text, "de", kToday, projects});
    EXPECT_EQ(proposals_of(out), json::array({expected})) << text;
  }
}

TEST(AssistantParser, LimitsAndLengths) {
  std::string many;
  for (int i = 0; i < 25; ++i) many += "Punkt " + std::to_string(i) + ", ";
  auto out = parse_text({many, "de", kToday, {}});
  EXPECT_EQ(out.proposals.size(), kMaxProposals);
  EXPECT_EQ(out.rejected, 5);

  // Names longer than the actions take are rejected rather than cut.
  auto long_project = parse_text({"Projekt " + std::string(121, 'x') + " anlegen", "de", kToday, {}});
  EXPECT_TRUE(long_project.proposals.empty());
  EXPECT_EQ(long_project.rejected, 1);
  auto long_list = parse_text({"Liste " + std::string(61, 'x') + " anlegen", "de", kToday, {}});
  EXPECT_EQ(long_list.rejected, 1);
  auto fitting = parse_text({"Projekt " + std::string(120, 'x') + " anlegen", "de", kToday, {}});
  EXPECT_EQ(fitting.proposals.size(), 1u);

  // Durations outside 5 to 1440 minutes stay in the title.
  auto odd = parse_text({"Pause 2 Minuten", "de", kToday, {}});
  EXPECT_EQ(proposals_of(odd), json::array({task({{"title", "Pause 2 Minuten"}})}));
}

TEST(AssistantParser, MalformedTextIsReadWithoutLoss) {
  // Broken UTF-8 becomes U+FFFD, so the answer can always be written as JSON.
  auto broken = parse_text({"morgen Kaffee \xC3", "de", kToday, {}});
  EXPECT_EQ(proposals_of(broken), json::array({task({{"title", "Kaffee \xEF\xBF\xBD"}, {"due_date", "2026-12-17"}})}));
  for (const char* text : {"\xFF\xFE\xFD", "\xE2\x82", "\xC0\xAF x", "\xED\xA0\x80 x", "„“‚‘«»", "...,,,;;;", "24.13. x",
                           "99:99 x", "1/2/3/4 x"}) {
    auto out = parse_text({text, "de", kToday, {}});
    for (const auto& p : out.proposals) EXPECT_NO_THROW(p.payload.dump()) << text;
  }
  // Impossible dates and times stay text.
  EXPECT_EQ(proposals_of(parse_text({"2026-02-30 Abgabe", "de", kToday, {}})), json::array({task({{"title", "2026-02-30 Abgabe"}})}));
  EXPECT_EQ(proposals_of(parse_text({"um 25:00 Abgabe", "de", kToday, {}})), json::array({task({{"title", "um 25:00 Abgabe"}})}));
}

TEST(AssistantParser, NormalisedWords) {
  EXPECT_EQ(normalise("  Nächste\t Woche "), "nachste woche");
  EXPECT_EQ(normalise("Straße"), "strasse");
  EXPECT_EQ(normalise("ÜBERMORGEN"), "ubermorgen");
  EXPECT_EQ(normalise("Cafe\xCC\x81"), "cafe");  // combining acute dropped
}

TEST(LocalDate, DaysInZones) {
  // 2026-12-11 14:40 UTC: already the 12th in Auckland, still the 11th in Los Angeles.
  constexpr int64_t kInstant = 1797000000000;
  EXPECT_EQ(date_in_zone("UTC", kInstant), (CivilDate{2026, 12, 11}));
  EXPECT_EQ(date_in_zone("Pacific/Auckland", kInstant), (CivilDate{2026, 12, 12}));
  EXPECT_EQ(date_in_zone("America/Los_Angeles", kInstant), (CivilDate{2026, 12, 11}));
  EXPECT_EQ(date_in_zone("America/Los_Angeles", kInstant - 7 * 3600 * 1000), (CivilDate{2026, 12, 10}));
  for (const char* bad : {"Mars/Olympus", "", "+02:00", "Europe/../etc/passwd"}) EXPECT_FALSE(date_in_zone(bad, kInstant)) << bad;
  EXPECT_TRUE(known_zone("Europe/Vienna"));

  EXPECT_EQ(weekday({2026, 12, 16}), 2);  // Wednesday
  EXPECT_EQ(add_days({2024, 2, 28}, 1), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(add_days({2026, 12, 31}, 1), (CivilDate{2027, 1, 1}));
  EXPECT_FALSE(valid_date(2026, 2, 29));
  EXPECT_TRUE(valid_date(2028, 2, 29));
}

}  // namespace
