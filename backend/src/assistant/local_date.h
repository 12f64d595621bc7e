#pragma once
// Calendar days as the user sees them: the date of an instant in an IANA
// time zone, and plain day arithmetic on civil dates.
#include <cstdint>
#include <optional>
#include <string>

namespace tovira::backend::assistant {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

// Whether `zone` names a time zone the zone database knows ("Europe/Vienna",
// "UTC"). Offsets and abbreviations that are not zone names are refused.
bool known_zone(const std::string& zone);

// The date at `utc_ms` in `zone`; nullopt when the zone is unknown.
std::optional<CivilDate> date_in_zone(const std::string& zone, int64_t utc_ms);

// Days since 1970-01-01 and back.
int64_t days_from_civil(const CivilDate& d);
CivilDate civil_from_days(int64_t days);

CivilDate add_days(const CivilDate& d, int64_t n);
// 0 = Monday … 6 = Sunday.
int weekday(const CivilDate& d);
// "YYYY-MM-DD".
std::string iso(const CivilDate& d);
// Whether year/month/day form a real date.
bool valid_date(int year, int month, int day);

}  // namespace tovira::backend::assistant
