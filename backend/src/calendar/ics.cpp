/*
 * Parses one iCalendar text with libical and expands its events into concrete instances inside a
 * UTC window. Reader decides which zone each date-time is written in and converts it to UTC
 * milliseconds, including local times that fall in a spring-forward gap. parse_ics first reads the
 * calendar's X- properties, then indexes changed instances by UID and the start they replace, then
 * walks each master event. For each one it works out the length, expands RRULE and RDATE, drops
 * EXDATEs and duplicate starts, and swaps in the changed instances. emit filters out cancelled and
 * out-of-window instances, and the result is sorted and cut to max_events.
 */
#include "calendar/ics.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace tovira::backend::calendar {

namespace {

// Turns the gap between two date midnights into a whole number of days.
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
// Upper bound of rule steps walked per event, so a rule such as
// FREQ=SECONDLY cannot keep the server busy.
constexpr size_t kMaxSteps = 200000;

// Lets root's unique_ptr free the whole parsed tree on every exit from parse_ics, including the
// throw for a non-VCALENDAR root.
struct CompDeleter {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// Null and empty both become no value, so an empty SUMMARY reads as no title.
std::optional<std::string> text_or_none(const char* s) {
  if (!s || !*s) return std::nullopt;
  return std::string(s);
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "#RRGGBB" or "#rrggbb" (Apple's colour property may carry an alpha pair,
// "#rrggbbaa", which is dropped); anything else is no colour.
std::optional<std::string> normal_colour(std::string v) {
  // Example: "#AABBCCDD" is cut to "#AABBCC" and then lowered to "#aabbcc".
  if (v.size() == 9 && v[0] == '#') v = v.substr(0, 7);
  if (v.size() != 7 || v[0] != '#') return std::nullopt;
  for (size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
    v[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(v[i])));
  }
  return v;
}

// Only the date fields are formatted; any time part is ignored.
std::string date_text(const icaltimetype& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

// Milliseconds of a date at 00:00 UTC (all-day events are anchored there).
int64_t date_ms(const icaltimetype& t) {
  icaltimetype d = t;
  d.hour = d.minute = d.second = 0;
  // With is_date cleared, libical converts the value as midnight UTC; 2024-03-10 gives
  // 1710028800000.
  d.is_date = 0;
  return static_cast<int64_t>(icaltime_as_timet_with_zone(d, icaltimezone_get_utc_timezone())) * 1000;
}

// Holds the parsed root so TZIDs can be looked up in the file's own VTIMEZONEs; floating_zone
// starts as UTC in parse_ics.
struct Reader {
  icalcomponent* root;
  const icaltimezone* floating_zone;  // X-WR-TIMEZONE, else UTC

  // The zone a date-time property is written in: its TZID (the file's own
  // VTIMEZONE first, then the system zone database), UTC for "Z" times, the
  // calendar's zone for floating ones.
  const icaltimezone* zone_of(icalproperty* p, const icaltimetype& t) const {
    // The UTC test comes first, so a "Z" time ignores any TZID parameter.
    if (icaltime_is_utc(t)) return icaltimezone_get_utc_timezone();
    if (p) {
      if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
        const char* id = icalparameter_get_tzid(tz);
        if (id) {
          if (icaltimezone* z = icalcomponent_get_timezone(root, id)) return z;
          if (icaltimezone* z = icaltimezone_get_builtin_timezone(id)) return z;
          if (icaltimezone* z = icaltimezone_get_builtin_timezone_from_tzid(id)) return z;
        }
      }
    }
    // A TZID that matches no zone also lands here, so its time is read in the calendar's zone.
    return floating_zone;
  }

  int64_t to_ms(const icaltimetype& t, const icaltimezone* zone) const {
    // Dates skip the zone entirely and map to midnight UTC.
    if (t.is_date) return date_ms(t);
    icaltimetype local = t;
    local.zone = zone;
    time_t secs = icaltime_as_timet_with_zone(local, zone);
    // A local time inside a spring-forward gap does not exist; RFC 5545
    // reads it with the offset in force before the gap (02:30 becomes 03:30
    // summer time), which is not what the conversion above does.
    icaltimetype back = icaltime_from_timet_with_zone(secs, 0, zone);
    // A round trip that changes the hour or minute means the local time does not exist. Example:
    // Europe/Berlin 2024-03-31 02:30. wall is 02:30 read as UTC, and the offset a day earlier is
    // +3600, so secs becomes 01:30 UTC, which is 03:30 summer time.
    if (back.hour != t.hour || back.minute != t.minute) {
      icaltimetype as_utc = t;
      as_utc.zone = icaltimezone_get_utc_timezone();
      const time_t wall = icaltime_as_timet_with_zone(as_utc, icaltimezone_get_utc_timezone());
      // A day earlier is taken to lie before the transition, so its offset is the one in force
      // before the gap.
      const time_t before = secs - 86400;
      icaltimetype prev = icaltime_from_timet_with_zone(before, 0, zone);
      prev.zone = icaltimezone_get_utc_timezone();
      const time_t offset_before = icaltime_as_timet_with_zone(prev, icaltimezone_get_utc_timezone()) - before;
      secs = wall - offset_before;
    }
    return static_cast<int64_t>(secs) * 1000;
  }
};

// Exclusions, overrides and duplicate removal all match on start_ms, so each must be computed the
// same way.
struct Instance {
  int64_t start_ms;
  icaltimetype start;  // local, for the dates of all-day instances
};

}  // namespace

IcsFile parse_ics(const std::string& text, int64_t from_ms, int64_t to_ms, size_t max_events) {
  // A parse failure returns null and is refused like any non-VCALENDAR root.
  std::unique_ptr<icalcomponent, CompDeleter> root(icalparser_parse_string(text.c_str()));
  if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
    throw std::runtime_error("not an iCalendar object");
  IcsFile out;
  Reader rd{root.get(), icaltimezone_get_utc_timezone()};

  for (icalproperty* p = icalcomponent_get_first_property(root.get(), ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(root.get(), ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(p);
    const char* value = icalproperty_get_x(p);
    if (!name || !value) continue;
    // Names are compared case-insensitively; a repeated property overwrites the earlier value.
    std::string n = upper(name);
    if (n == "X-WR-CALNAME") out.calendar.name = value;
    else if (n == "X-APPLE-CALENDAR-COLOR" || n == "X-TOVIRA-COLOR") out.calendar.color = normal_colour(value);
    else if (n == "X-TOVIRA-PRIMARY") out.calendar.primary = upper(value) == "TRUE";
    else if (n == "X-TOVIRA-DEFAULT") out.calendar.hidden = upper(value) == "FALSE";
    else if (n == "X-WR-TIMEZONE") {
      // A name that is not a builtin zone leaves floating times in UTC.
      if (icaltimezone* z = icaltimezone_get_builtin_timezone(value)) rd.floating_zone = z;
    }
  }

  // Changed instances of recurring events, by UID and the UTC start of the
  // instance they replace.
  std::map<std::string, std::map<int64_t, icalcomponent*>> overrides;
  // Runs before the master pass so every series sees all its changed instances wherever they sit
  // in the file. If two share a UID and start, the last one wins.
  for (icalcomponent* ev = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); ev;
       ev = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    icalproperty* rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
    const char* uid = icalcomponent_get_uid(ev);
    if (!rid || !uid) continue;
    icaltimetype t = icalproperty_get_recurrenceid(rid);
    // The key is computed like an instance's start_ms so the lookup at the master can match it
    // exactly.
    overrides[uid][rd.to_ms(t, rd.zone_of(rid, t))] = ev;
  }

  // All-day instances get their end from day_count; other instances clamp a negative length to
  // zero.
  auto emit = [&](icalcomponent* ev, const std::string& uid, const std::string& external_id, int64_t start_ms,
                  icaltimetype start_local, int64_t length_ms, bool all_day, int day_count) {
    if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED) return;
    IcsEvent e;
    e.uid = uid;
    e.external_id = external_id;
    e.title = text_or_none(icalcomponent_get_summary(ev));
    e.location = text_or_none(icalcomponent_get_location(ev));
    e.description = text_or_none(icalcomponent_get_description(ev));
    if (icalproperty* u = icalcomponent_get_first_property(ev, ICAL_URL_PROPERTY)) e.meeting_url = text_or_none(icalproperty_get_url(u));
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
      const char* n = icalproperty_get_x_name(p);
      if (n && upper(n) == "X-GOOGLE-CONFERENCE") e.meeting_url = text_or_none(icalproperty_get_x(p));
    }
    if (icalproperty* tr = icalcomponent_get_first_property(ev, ICAL_TRANSP_PROPERTY))
      e.busy = icalproperty_get_transp(tr) != ICAL_TRANSP_TRANSPARENT;
    e.all_day = all_day;
    if (all_day) {
      e.start_date = date_text(start_local);
      icaltimetype end = start_local;
      // A day count of zero or less still gives a one-day event.
      icaltime_adjust(&end, std::max(day_count, 1), 0, 0, 0);
      e.end_date = date_text(end);
      e.starts_ms = date_ms(start_local);
      e.ends_ms = date_ms(end);
    } else {
      e.starts_ms = start_ms;
      e.ends_ms = start_ms + std::max<int64_t>(length_ms, 0);
    }
    // Keeps an instance that ends after from_ms, or a zero-length one at or after it. With
    // from_ms=1000, 1000..1000 is kept and 500..1000 is dropped.
    if (e.ends_ms <= from_ms && !(e.ends_ms == e.starts_ms && e.starts_ms >= from_ms)) return;
    if (e.starts_ms >= to_ms) return;
    out.events.push_back(std::move(e));
  };

  for (icalcomponent* ev = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); ev;
       ev = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
    // Changed instances are emitted in place of the occurrence they replace.
    if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)) continue;  // handled with its series
    const char* uid_c = icalcomponent_get_uid(ev);
    std::string uid = uid_c ? uid_c : "";
    icalproperty* sp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (!sp || uid.empty()) continue;
    icaltimetype dtstart = icalproperty_get_dtstart(sp);
    if (icaltime_is_null_time(dtstart)) continue;
    const icaltimezone* zone = rd.zone_of(sp, dtstart);
    // Date starts carry no zone; date-times carry the resolved zone so the recurrence iterator
    // yields times in it.
    dtstart.zone = dtstart.is_date ? nullptr : zone;
    const bool all_day = dtstart.is_date != 0;
    int64_t start_ms = rd.to_ms(dtstart, zone);

    // Length: DTEND (in its own zone), else DURATION, else none (one day for a date).
    int64_t length_ms = 0;
    int day_count = 1;
    if (icalproperty* ep = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
      icaltimetype dtend = icalproperty_get_dtend(ep);
      if (all_day) {
        // DTSTART 2024-03-10 and DTEND 2024-03-12 give 2 days.
        day_count = static_cast<int>((date_ms(dtend) - date_ms(dtstart)) / kDayMs);
      } else {
        length_ms = rd.to_ms(dtend, rd.zone_of(ep, dtend)) - start_ms;
      }
    } else if (icalproperty* dp = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
      int secs = icaldurationtype_as_int(icalproperty_get_duration(dp));
      // Whole days only: P1D gives 1, and PT12H gives 0, which emit raises to 1.
      if (all_day) day_count = secs / 86400;
      else length_ms = static_cast<int64_t>(secs) * 1000;
    }

    icalproperty* rp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    // RDATE alone also counts, which decides whether external ids get a start suffix.
    bool recurring = rp || icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY);
    std::vector<Instance> instances;
    if (rp) {
      icalrecurrencetype rule = icalproperty_get_rrule(rp);
      icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
      if (it) {
        // Stops at the rule's end, the first occurrence at or after to_ms, or kMaxSteps.
        // Occurrences before from_ms are kept here and dropped by emit.
        for (size_t steps = 0; steps < kMaxSteps; ++steps) {
          icaltimetype next = icalrecur_iterator_next(it);
          if (icaltime_is_null_time(next)) break;
          next.zone = dtstart.zone;
          int64_t ms = rd.to_ms(next, zone);
          if (ms >= to_ms) break;
          instances.push_back({ms, next});
        }
        icalrecur_iterator_free(it);
      }
    } else {
      // Without RRULE, DTSTART is the single base instance.
      instances.push_back({start_ms, dtstart});
    }
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_RDATE_PROPERTY)) {
      icaldatetimeperiodtype r = icalproperty_get_rdate(p);
      if (icaltime_is_null_time(r.time)) continue;
      r.time.zone = r.time.is_date ? nullptr : rd.zone_of(p, r.time);
      // Only the start of an RDATE is used; the instance takes the series length.
      instances.push_back({rd.to_ms(r.time, rd.zone_of(p, r.time)), r.time});
    }
    std::set<int64_t> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
      icaltimetype x = icalproperty_get_exdate(p);
      // EXDATEs remove an instance only when their UTC milliseconds equal its start exactly.
      excluded.insert(rd.to_ms(x, rd.zone_of(p, x)));
    }
    // Sorting first lets unique collapse an RDATE that repeats a rule occurrence into one
    // instance.
    std::sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) { return a.start_ms < b.start_ms; });
    instances.erase(std::unique(instances.begin(), instances.end(),
                                [](const Instance& a, const Instance& b) { return a.start_ms == b.start_ms; }),
                    instances.end());

    auto ov = overrides.find(uid);
    for (const auto& inst : instances) {
      if (excluded.count(inst.start_ms)) continue;
      // UID "abc" at 1710028800000 gives "abc_1710028800".
      std::string external_id = recurring ? uid + "_" + std::to_string(inst.start_ms / 1000) : uid;
      if (ov != overrides.end()) {
        auto o = ov->second.find(inst.start_ms);
        if (o != ov->second.end()) {
          // The changed instance brings its own start, end and texts.
          icalcomponent* oc = o->second;
          icalproperty* osp = icalcomponent_get_first_property(oc, ICAL_DTSTART_PROPERTY);
          // A changed instance without DTSTART keeps the occurrence's own start and zone.
          icaltimetype os = osp ? icalproperty_get_dtstart(osp) : inst.start;
          const icaltimezone* oz = osp ? rd.zone_of(osp, os) : zone;
          int64_t oms = rd.to_ms(os, oz);
          // Without its own DTEND it keeps the series length. Whether it is all-day follows its
          // own start, but the day count stays the master's.
          int64_t olen = length_ms;
          if (icalproperty* oe = icalcomponent_get_first_property(oc, ICAL_DTEND_PROPERTY)) {
            icaltimetype e = icalproperty_get_dtend(oe);
            olen = rd.to_ms(e, rd.zone_of(oe, e)) - oms;
          }
          emit(oc, uid, external_id, oms, os, olen, os.is_date != 0, day_count);
          continue;
        }
      }
      emit(ev, uid, external_id, inst.start_ms, inst.start, length_ms, all_day, day_count);
    }
  }
  // Ties on start are broken by external id so the order, and what the cut below keeps, does not
  // depend on file order.
  std::sort(out.events.begin(), out.events.end(), [](const IcsEvent& a, const IcsEvent& b) {
    return a.starts_ms != b.starts_ms ? a.starts_ms < b.starts_ms : a.external_id < b.external_id;
  });
  if (out.events.size() > max_events) out.events.resize(max_events);
  return out;
}

}  // namespace tovira::backend::calendar
