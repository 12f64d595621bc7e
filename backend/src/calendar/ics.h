#pragma once
// Reads one iCalendar file (one calendar of a simulated provider account)
// through libical and expands it into concrete event instances inside a
// window: recurrence rules, extra dates, excluded dates and changed
// instances (RECURRENCE-ID), with times taken in the zone the file names
// (its VTIMEZONE, else the system's zone database) and converted to UTC.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovira::backend::calendar {

struct IcsCalendar {
  std::string name;                  // X-WR-CALNAME, or empty
  std::optional<std::string> color;  // "#rrggbb" in lower case, or none when absent or malformed
  bool primary = false;              // X-TOVIRA-PRIMARY:TRUE
  bool hidden = false;               // X-TOVIRA-DEFAULT:FALSE (not shown unless selected)
};

struct IcsEvent {
  std::string uid;
  std::string external_id;  // uid, plus "_" and the instance start for recurring events
  std::optional<std::string> title, location, meeting_url, description;
  int64_t starts_ms = 0;  // UTC
  int64_t ends_ms = 0;
  bool all_day = false;
  std::string start_date, end_date;  // all-day only: YYYY-MM-DD, end exclusive
  bool busy = true;                  // TRANSP:TRANSPARENT means free
};

struct IcsFile {
  IcsCalendar calendar;
  std::vector<IcsEvent> events;  // sorted by start, then external id
};

// Parses `text` and expands every event that overlaps [from_ms, to_ms).
// At most `max_events` instances are kept (the earliest). Throws
// std::runtime_error when the text is not an iCalendar object.
IcsFile parse_ics(const std::string& text, int64_t from_ms, int64_t to_ms, size_t max_events = 20000);

}  // namespace tovira::backend::calendar
