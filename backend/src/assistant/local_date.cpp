/*
 * Turns an instant into a calendar date in a named zone through ICU, and does day arithmetic on
 * civil dates. date_in_zone gets the zone's total offset at the instant, shifts the UTC
 * milliseconds by it and floors the result to a day count. civil_from_days turns that count into
 * year, month and day. days_from_civil is its inverse, and add_days and weekday are built on the
 * two.
 */
#include "assistant/local_date.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

namespace tovira::backend::assistant {

namespace {

std::unique_ptr<icu::TimeZone> zone_of(const std::string& zone) {
  // Empty names and names over 64 bytes are refused before ICU sees them.
  if (zone.empty() || zone.size() > 64) return nullptr;
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  // ICU answers the "unknown" zone (offset 0) for names it does not know
  // rather than failing; that must not pass for UTC.
  if (!tz || *tz == icu::TimeZone::getUnknown()) return nullptr;
  return tz;
}

}  // namespace

bool known_zone(const std::string& zone) { return zone_of(zone) != nullptr; }

std::optional<CivilDate> date_in_zone(const std::string& zone, int64_t utc_ms) {
  auto tz = zone_of(zone);
  if (!tz) return std::nullopt;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // false means utc_ms is read as UTC. raw and dst are the standard and daylight parts of the
  // offset, and their sum is added below.
  tz->getOffset(static_cast<UDate>(utc_ms), false, raw, dst, status);
  if (U_FAILURE(status)) return std::nullopt;
  int64_t local_ms = utc_ms + raw + dst;
  // Floors instead of truncating toward zero: local_ms -1 gives day -1 (1969-12-31), not day 0.
  int64_t days = local_ms >= 0 ? local_ms / 86400000 : -((-local_ms + 86399999) / 86400000);
  return civil_from_days(days);
}

// Howard Hinnant's days-from-civil algorithm (proleptic Gregorian calendar).
int64_t days_from_civil(const CivilDate& d) {
  int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080. Then 4×146097 +
  // 135080 − 719468 = 0.
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

CivilDate add_days(const CivilDate& d, int64_t n) { return civil_from_days(days_from_civil(d) + n); }

int weekday(const CivilDate& d) {
  int64_t days = days_from_civil(d);  // 1970-01-01 was a Thursday (3)
  // % can be negative for days before 1970, hence the +7. Day -1 gives (−1+7+3)%7 = 2, a
  // Wednesday.
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

std::string iso(const CivilDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

bool valid_date(int year, int month, int day) {
  // Years stay within 1..9999, so iso() prints them in four digits.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max;
}

}  // namespace tovira::backend::assistant
