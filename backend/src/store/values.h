#pragma once
// The value rules of the replicated tables, checked on every write as the
// hosted schema's column constraints would: formats (dates, times, colours,
// sort keys), enumerations, text lengths, numeric ranges and the fields a
// row cannot be without. A row that passes can always be read by every
// member's client; a value that would make a client drop the row is refused.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tovira::backend {

// Why a value was refused: "22023" for a value of the wrong format,
// "23514" for one outside its enumeration, length or range, or missing.
struct ValueError {
  std::string code;
  std::string message;
};

// Checks one written field of `table`. The JSON type was already checked
// against the column type; this adds the rules of the field's meaning.
std::optional<ValueError> check_value(std::string_view table, std::string_view field, const nlohmann::json& value);

// Checks that a row about to be created holds every field it cannot be
// without (a task's title, a milestone's project, ...).
std::optional<ValueError> check_new_row(std::string_view table, const nlohmann::json& row);

namespace values {
// "YYYY-MM-DD" naming a real calendar day.
bool is_date(std::string_view s);
// "HH:MM", or "HH:MM:SS" as a stored time may come back.
bool is_time(std::string_view s);
// "#RRGGBB", either case.
bool is_color(std::string_view s);
// A fractional-indexing sort key: a head letter fixing the integer part's
// length, digits of 0-9A-Za-z, no fraction ending in "0".
bool is_sort_key(std::string_view s);
// Number of Unicode code points of UTF-8 text.
size_t length(std::string_view s);
}  // namespace values

}  // namespace tovira::backend
