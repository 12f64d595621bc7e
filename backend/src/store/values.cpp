/*
 * Checks the values a mutation writes into replicated tables against per-table, per-field rules,
 * and checks that a new row carries the fields it must have. check_value looks up the field's Rule
 * in a static map. Fields and tables without a rule pass, and null passes only where the rule
 * allows it. Otherwise the rule's kind picks a check built on the format helpers in the values
 * namespace. Failures come back as a ValueError with a code and a message: 22023 for a value of
 * the wrong form, 23514 for a value that breaks a constraint.
 */
#include "store/values.h"

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "util/text.h"

namespace tovira::backend {

using nlohmann::json;

namespace values {

bool is_date(std::string_view s) {
  // Only the YYYY-MM-DD shape with ASCII digits is accepted; the day is then checked against the
  // length of the month.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: a year divisible by 100 is a leap year only when it is also divisible by 400.
  // Otherwise such a year gets no 29th of February.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool is_time(std::string_view s) {
  // Accepts HH:MM or HH:MM:SS, with hours up to 23 and minutes and seconds up to 59, so 24:00 is
  // rejected.
  if (s.size() != 5 && s.size() != 8) return false;
  auto two = [&](size_t at, int max) {
    if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
    return (s[at] - '0') * 10 + (s[at + 1] - '0') <= max;
  };
  if (s[2] != ':' || !two(0, 23) || !two(3, 59)) return false;
  return s.size() == 5 || (s[5] == ':' && two(6, 59));
}

bool is_color(std::string_view s) {
  // Exactly "#" and six hex digits of either case; three-digit shorthand is rejected.
  if (s.size() != 7 || s[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool is_sort_key(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  // The first letter gives the length of the integer part. A lower-case head gives head - 'a' + 2
  // characters, so 'a' gives 2 and 'z' gives 27. An upper-case head counts down from 'Z', so 'Z'
  // gives 2 and 'A' gives 27. A digit head is rejected.
  char head = s[0];
  size_t int_len;
  if (head >= 'a' && head <= 'z') int_len = static_cast<size_t>(head - 'a') + 2;
  else if (head >= 'A' && head <= 'Z') int_len = static_cast<size_t>('Z' - head) + 2;
  else return false;
  // Example: "b12" needs 3 characters and is accepted; "b1" is too short for its integer part.
  if (s.size() < int_len) return false;
  if (s == "A" + std::string(26, '0')) return false;  // the smallest integer has no room below it
  // Anything after the integer part must not end in '0': "a1V" is accepted, "a1V0" is rejected.
  return !(s.size() > int_len && s.back() == '0');
}

size_t length(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For valid UTF-8 that is
  // the number of code points, so "é", which is two bytes, counts as 1.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace values

namespace {

enum class Kind { Text, Enum, Int, Date, Time, Color, SortKey, Object, NotNull };

struct Rule {
  Kind kind;
  bool nullable = true;
  size_t min_len = 0, max_len = 0;  // Text: bounds of the trimmed length in code points
  int64_t min = 0, max = 0;         // Int
  std::vector<std::string> options; // Enum
};

Rule text(size_t min_len, size_t max_len, bool nullable) {
  Rule r{Kind::Text, nullable};
  r.min_len = min_len;
  r.max_len = max_len;
  return r;
}
Rule one_of(std::initializer_list<const char*> options, bool nullable) {
  Rule r{Kind::Enum, nullable};
  for (const char* o : options) r.options.emplace_back(o);
  return r;
}
Rule integer(int64_t min, int64_t max, bool nullable) {
  Rule r{Kind::Int, nullable};
  r.min = min;
  r.max = max;
  return r;
}
// Builds a rule whose kind needs no bounds or options.
Rule of(Kind k, bool nullable = true) { return Rule{k, nullable}; }

using Rules = std::map<std::string, Rule, std::less<>>;

// The rules by table and field. Fields not listed have no rule beyond their
// column type (ids, timestamps).
const std::map<std::string, Rules, std::less<>>& rules() {
  static const std::map<std::string, Rules, std::less<>> r = {
      {"tasks",
       {{"title", text(1, 500, false)},
        {"notes", text(0, 20000, true)},
        {"status", one_of({"todo", "doing", "done"}, false)},
        {"priority", integer(0, 3, true)},
        {"due_date", of(Kind::Date)},
        {"due_time", of(Kind::Time)},
        {"duration_min", integer(5, 1440, true)},
        {"recurrence_rule", text(0, 500, true)},
        {"source", one_of({"manual", "command", "ai", "google", "meeting", "mail"}, false)},
        {"source_ref", of(Kind::Object)},
        {"sort_key", of(Kind::SortKey)}}},
      {"projects",
       {{"name", text(1, 120, false)},
        {"color", of(Kind::Color)},
        {"target_date", of(Kind::Date)},
        {"status_override", one_of({"critical", "at_risk", "on_track"}, true)},
        {"template_key", one_of({"empty", "client", "launch"}, true)}}},
      {"clients",
       {{"name", text(1, 120, false)},
        {"color", of(Kind::Color)},
        {"notes", text(0, 2000, true)},
        {"sort_key", of(Kind::SortKey)}}},
      {"milestones",
       {{"project_id", of(Kind::NotNull, false)},
        {"title", text(1, 200, false)},
        {"due_date", of(Kind::Date)},
        {"sort_key", of(Kind::SortKey)}}},
      {"lists", {{"name", text(1, 60, false)}, {"sort_key", of(Kind::SortKey)}}},
      {"notes",
       {{"title", text(0, 200, false)},
        {"body", text(0, 20000, false)},
        {"pinned", of(Kind::NotNull, false)}}},
      {"time_entries", {{"task_id", of(Kind::NotNull, false)}, {"started_at", of(Kind::NotNull, false)}}},
      {"profiles",
       {{"display_name", text(0, 80, false)},
        {"locale", one_of({"de", "en"}, false)},
        {"timezone", text(1, 64, false)},
        {"dock_side", one_of({"left", "right"}, false)},
        {"settings", of(Kind::Object, false)},
        {"analytics_opt_in", of(Kind::NotNull, false)},
        {"onboarding_done", of(Kind::NotNull, false)}}},
  };
  return r;
}

// Fields a new row must carry (with a value) because no default exists.
const std::map<std::string, std::vector<std::string>, std::less<>>& required() {
  // Only presence is checked here; the values themselves go through check_value.
  static const std::map<std::string, std::vector<std::string>, std::less<>> r = {
      {"tasks", {"title"}},
      {"projects", {"name"}},
      {"clients", {"name"}},
      {"milestones", {"project_id", "title"}},
      {"lists", {"name"}},
      {"time_entries", {"task_id", "started_at"}},
      {"profiles",
       {"display_name", "locale", "timezone", "dock_side", "settings", "analytics_opt_in", "onboarding_done"}},
  };
  return r;
}

std::string_view trim(std::string_view s) {
  // Only ASCII whitespace is trimmed, so a title made of non-breaking spaces still counts as
  // non-empty.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

ValueError bad_format(std::string_view field, const char* what) {
  return {"22023", "invalid " + std::string(what) + " in \"" + std::string(field) + "\""};
}
ValueError violates(std::string_view table, std::string_view field, const std::string& why) {
  return {"23514", "new row for relation \"" + std::string(table) + "\" violates check constraint on \"" +
                       std::string(field) + "\": " + why};
}

}  // namespace

std::optional<ValueError> check_value(std::string_view table, std::string_view field, const json& value) {
  auto t = rules().find(table);
  if (t == rules().end()) return std::nullopt;
  auto it = t->second.find(field);
  if (it == t->second.end()) return std::nullopt;
  const Rule& r = it->second;
  if (value.is_null()) {
    // Null is judged before the kind. A nullable field of any kind therefore accepts null, and a
    // NotNull rule needs nothing beyond passing below.
    if (r.nullable) return std::nullopt;
    return violates(table, field, "must not be null");
  }
  switch (r.kind) {
    case Kind::NotNull:
      return std::nullopt;
    case Kind::Text: {
      if (!value.is_string()) return bad_format(field, "text");
      // Length is counted in code points after trimming, so "  ab " has length 2, and a title of
      // only spaces fails its minimum of 1.
      size_t n = values::length(trim(value.get_ref<const std::string&>()));
      if (n < r.min_len) return violates(table, field, "must not be empty");
      if (n > r.max_len) return violates(table, field, "longer than " + std::to_string(r.max_len) + " characters");
      return std::nullopt;
    }
    case Kind::Enum: {
      // Matching is exact and case-sensitive; a non-string value fails the same way as an unknown
      // option.
      if (value.is_string())
        for (const auto& o : r.options)
          if (value.get_ref<const std::string&>() == o) return std::nullopt;
      return violates(table, field, "not one of the allowed values");
    }
    case Kind::Int: {
      if (!value.is_number_integer()) return bad_format(field, "integer");
      // Compare as signed and unsigned alike: a huge unsigned number is out of range.
      if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(r.max))
        return violates(table, field, "out of range");
      // Reached only for values that fit a signed 64-bit integer; 18446744073709551615 for
      // priority was already rejected above instead of wrapping to -1.
      int64_t v = value.get<int64_t>();
      if (v < r.min || v > r.max)
        return violates(table, field, "must lie between " + std::to_string(r.min) + " and " + std::to_string(r.max));
      return std::nullopt;
    }
    case Kind::Date:
      if (value.is_string() && values::is_date(value.get_ref<const std::string&>())) return std::nullopt;
      return bad_format(field, "date (YYYY-MM-DD)");
    case Kind::Time:
      if (value.is_string() && values::is_time(value.get_ref<const std::string&>())) return std::nullopt;
      return bad_format(field, "time (HH:MM)");
    case Kind::Color:
      if (value.is_string() && values::is_color(value.get_ref<const std::string&>())) return std::nullopt;
      return bad_format(field, "colour (#RRGGBB)");
    case Kind::SortKey:
      if (value.is_string() && values::is_sort_key(value.get_ref<const std::string&>())) return std::nullopt;
      return bad_format(field, "sort key");
    // Other keys of the object pass unchecked; only a note_id present in source_ref must be a UUID
    // string.
    case Kind::Object: {
      if (!value.is_object()) return bad_format(field, "object");
      // A task's origin names the note it was made from by its id.
      if (field == "source_ref" && value.contains("note_id")) {
        const json& n = value["note_id"];
        if (!n.is_string() || !text::is_uuid(n.get_ref<const std::string&>())) return bad_format("source_ref.note_id", "uuid");
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<ValueError> check_new_row(std::string_view table, const json& row) {
  auto t = required().find(table);
  if (t == required().end()) return std::nullopt;
  for (const auto& f : t->second) {
    auto it = row.find(f);
    // A required field that is present but null counts as missing; for profiles, all seven listed
    // fields must be present.
    if (it == row.end() || it->is_null()) return violates(table, f, "is required");
  }
  return std::nullopt;
}

}  // namespace tovira::backend
