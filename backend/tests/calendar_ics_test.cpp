// iCalendar files read through libical: recurring events keep their local
// time across a daylight-saving change, excluded and changed instances are
// honoured, all-day events keep their dates, and calendar properties are
// read with their fallbacks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "calendar/ics.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::calendar;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TOVIRA_CALENDAR_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int64_t at(const char* iso) { return *text::parse_iso(iso); }

std::string wrap(const std::string& body, const std::string& header = "") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" + header + body + "END:VCALENDAR\r\n";
}

const int64_t kFrom = at("2026-01-01T00:00:00Z");
const int64_t kTo = at("2028-01-01T00:00:00Z");

}  // namespace

TEST(Ics, WeeklyMeetingKeepsItsLocalTimeAcrossTheEndOfDaylightSaving) {
  IcsFile f = parse_ics(fixture("anna@example.at/work.ics"), kFrom, kTo);
  EXPECT_EQ(f.calendar.name, "Arbeit");
  EXPECT_EQ(f.calendar.color, "#1a73e8");
  EXPECT_TRUE(f.calendar.primary);
  struct Want {
    const char* starts;
    const char* ends;
    const char* title;
  };
  // 10:00 in Berlin is 08:00 UTC in summer time and 09:00 after 25 October;
  // 28 October was moved to 14:00 and 4 November is excluded.
  const Want want[] = {
      {"2026-10-14T08:00:00.000Z", "2026-10-14T08:30:00.000Z", "Wöchentliche Abstimmung"},
      {"2026-10-21T08:00:00.000Z", "2026-10-21T08:30:00.000Z", "Wöchentliche Abstimmung"},
      {"2026-10-28T13:00:00.000Z", "2026-10-28T14:00:00.000Z", "Abstimmung (verschoben)"},
      {"2026-11-11T09:00:00.000Z", "2026-11-11T09:30:00.000Z", "Wöchentliche Abstimmung"},
      {"2026-12-24T00:00:00.000Z", "2026-12-26T00:00:00.000Z", "Feiertage"},
  };
  ASSERT_EQ(f.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text::iso_utc(f.events[i].starts_ms), want[i].starts);
    EXPECT_EQ(text::iso_utc(f.events[i].ends_ms), want[i].ends);
    EXPECT_EQ(f.events[i].title, want[i].title);
  }
  // Each instance of a series has its own external id; the texts are kept as written.
  EXPECT_NE(f.events[0].external_id, f.events[1].external_id);
  EXPECT_EQ(f.events[0].location, "Raum 4 <b>Nord</b>");
  EXPECT_EQ(f.events[0].meeting_url, "https://meet.google.com/abc-defg-hij");
  const IcsEvent& holiday = f.events[4];
  EXPECT_TRUE(holiday.all_day);
  EXPECT_EQ(holiday.start_date, "2026-12-24");
  EXPECT_EQ(holiday.end_date, "2026-12-26");
  EXPECT_FALSE(holiday.busy);
}

TEST(Ics, ZonesWithoutVtimezoneFloatingTimesAndCancelledEvents) {
  IcsFile f = parse_ics(fixture("anna@example.at/private.ics"), kFrom, kTo);
  EXPECT_EQ(f.calendar.color, std::nullopt) << "a three-digit colour is not a colour";
  EXPECT_FALSE(f.calendar.primary);
  ASSERT_EQ(f.events.size(), 1u) << "the cancelled event is left out";
  // Floating 09:00 in the calendar's zone (New York, still summer time on 20 October).
  EXPECT_EQ(text::iso_utc(f.events[0].starts_ms), "2026-10-20T13:00:00.000Z");
  EXPECT_EQ(text::iso_utc(f.events[0].ends_ms), "2026-10-20T13:45:00.000Z");

  // A TZID known only to the system zone database.
  IcsFile v = parse_ics(fixture("shared.ics"), kFrom, kTo);
  ASSERT_EQ(v.events.size(), 1u);
  EXPECT_EQ(text::iso_utc(v.events[0].starts_ms), "2026-12-10T11:00:00.000Z");
}

TEST(Ics, WindowAndCases) {
  struct Case {
    const char* name;
    std::string text;
    int64_t from, to;
    std::vector<std::string> starts;
  };
  const Case cases[] = {
      {"daily rule cut at the window",
       wrap("BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20260301T120000Z\r\nDTEND:20260301T123000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"),
       at("2026-03-10T00:00:00Z"), at("2026-03-12T00:00:00Z"),
       {"2026-03-10T12:00:00.000Z", "2026-03-11T12:00:00.000Z"}},
      {"an event ending exactly at the window start is outside",
       wrap("BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20260310T230000Z\r\nDTEND:20260311T000000Z\r\nEND:VEVENT\r\n"),
       at("2026-03-11T00:00:00Z"), at("2026-03-12T00:00:00Z"), {}},
      {"spring-forward: 02:30 in Berlin does not exist and is read as 03:30 CEST",
       wrap("BEGIN:VEVENT\r\nUID:g\r\nDTSTART;TZID=Europe/Berlin:20260329T023000\r\nDURATION:PT30M\r\nEND:VEVENT\r\n"),
       kFrom, kTo, {"2026-03-29T01:30:00.000Z"}},
      {"an all-day event without end lasts one day",
       wrap("BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20260301\r\nEND:VEVENT\r\n"), kFrom, kTo,
       {"2026-03-01T00:00:00.000Z"}},
      {"events without UID or DTSTART are skipped",
       wrap("BEGIN:VEVENT\r\nDTSTART:20260301T120000Z\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:x\r\nEND:VEVENT\r\n"), kFrom, kTo,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IcsFile f = parse_ics(c.text, c.from, c.to);
    std::vector<std::string> got;
    for (const auto& e : f.events) got.push_back(text::iso_utc(e.starts_ms));
    EXPECT_EQ(got, c.starts);
  }
  EXPECT_THROW(parse_ics("not a calendar", kFrom, kTo), std::runtime_error);
  // A rule without end is bounded by the instance limit.
  IcsFile many = parse_ics(
      wrap("BEGIN:VEVENT\r\nUID:m\r\nDTSTART:20260101T000000Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n"), kFrom, kTo, 100);
  EXPECT_EQ(many.events.size(), 100u);
}
