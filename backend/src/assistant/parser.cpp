/*
 * Turns free text into task, project and list creation proposals by fixed German and English word
 * rules. Text is cut into clauses and each clause into Words with a folded matching form. Matchers
 * read only words not yet marked used and mark the ones they consume, so the order of
 * drop_fillers, creation and take_details decides which words become details and which stay. The
 * unused words are joined into the name or title. A clause with only details completes the last
 * task proposal, and parse_text counts clauses that yield nothing as rejected.
 */
#include "assistant/parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace tovira::backend::assistant {

namespace {

// ---------------------------------------------------------------- text

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 code point at `i` (advancing it). A malformed byte
// becomes U+FFFD, so everything built from the text is valid UTF-8.
uint32_t next_code_point(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte gives the number of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
  // three. A stray continuation byte or a byte of 0xF8 and above gives -1. The length check
  // rejects a sequence cut off by the end of the text.
  int extra = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return kReplacement;
  }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // A bad continuation byte advances only one byte, so that byte is read again as the start of
      // the next code point.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  i += extra + 1;
  // Overlong forms, surrogates and values beyond Unicode are not characters.
  if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kReplacement;
  return cp;
}

// Encodes the values next_code_point produces, which are at most 0x10FFFF and contain no
// surrogates.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_space(uint32_t cp) {
  // Besides ASCII whitespace this includes the no-break and narrow no-break spaces, U+2000 to
  // U+200A, the line and paragraph separators and the ideographic space. The zero-width space is
  // not included, so it stays inside a word.
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == '\v' || cp == 0xA0 ||
         cp == 0x2028 || cp == 0x2029 || cp == 0x202F || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x3000;
}

// Folds one letter to its matching form; empty for combining marks.
std::string fold(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return std::string(1, static_cast<char>(cp - 'A' + 'a'));
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  // Combining marks are dropped, so "u" followed by U+0308 folds to "u" just like a precomposed
  // "ü".
  if (cp >= 0x300 && cp <= 0x36F) return {};
  if (cp == 0xDF || cp == 0x1E9E) return "ss";
  // Latin-1 letters with accents.
  static const std::array<std::pair<uint32_t, const char*>, 30> kFold = {{
      {0xC0, "a"}, {0xC1, "a"}, {0xC2, "a"}, {0xC3, "a"}, {0xC4, "a"}, {0xC5, "a"}, {0xC7, "c"}, {0xC8, "e"},
      {0xC9, "e"}, {0xCA, "e"}, {0xCB, "e"}, {0xCC, "i"}, {0xCD, "i"}, {0xCE, "i"}, {0xCF, "i"}, {0xD1, "n"},
      {0xD2, "o"}, {0xD3, "o"}, {0xD4, "o"}, {0xD5, "o"}, {0xD6, "o"}, {0xD9, "u"}, {0xDA, "u"}, {0xDB, "u"},
      {0xDC, "u"}, {0xDD, "y"}, {0xFF, "y"}, {0x152, "oe"}, {0x153, "oe"}, {0xC6, "ae"},
  }};
  // Lowercase Latin-1 letters (E0 to FE, except F7, the division sign) are shifted down by 0x20 to
  // their capitals, so one table serves both cases. For example, "ä" E4 becomes C4, which gives
  // "a".
  uint32_t upper = (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) ? cp - 0x20 : cp;
  for (const auto& [from, to] : kFold)
    if (from == upper) return to;
  // Any other code point is kept unchanged. Letters of other scripts are not lowercased.
  std::string out;
  append_utf8(out, cp);
  return out;
}

// Quotes and punctuation that may stick to a word without being part of it.
bool is_edge_punctuation(uint32_t cp) {
  switch (cp) {
    case ',': case '.': case ';': case ':': case '!': case '?': case '"': case '\'': case '(': case ')':
    case '[': case ']': case 0x201E: case 0x201C: case 0x201D: case 0x201A: case 0x2018: case 0x2019:
    case 0xAB: case 0xBB:
      return true;
    default:
      return false;
  }
}

std::vector<uint32_t> code_points(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

std::string encode(const std::vector<uint32_t>& cps, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
  return out;
}

// A word without the quotes and punctuation around it.
std::string strip_edges(std::string_view word) {
  // Only the ends are stripped: "24.12." becomes "24.12" and "(10:30)" becomes "10:30", while
  // "o'clock" keeps its inner apostrophe. A word made only of such marks becomes empty.
  auto cps = code_points(word);
  size_t b = 0;
  size_t e = cps.size();
  while (b < e && is_edge_punctuation(cps[b])) ++b;
  while (e > b && is_edge_punctuation(cps[e - 1])) --e;
  return encode(cps, b, e);
}

// ---------------------------------------------------------------- words

struct Word {
  std::string text;  // as written, without surrounding quotes/punctuation
  std::string norm;  // matching form
  bool used = false;
};

std::vector<Word> words_of(std::string_view clause) {
  std::vector<Word> out;
  auto cps = code_points(clause);
  size_t i = 0;
  while (i < cps.size()) {
    while (i < cps.size() && is_space(cps[i])) ++i;
    size_t start = i;
    while (i < cps.size() && !is_space(cps[i])) ++i;
    // Reached only when whitespace runs to the end of the clause.
    if (i == start) break;
    std::string text = strip_edges(encode(cps, start, i));
    // A token made only of edge punctuation, such as a lone quote, gives no Word.
    if (text.empty()) continue;
    out.push_back({text, normalise(text), false});
  }
  return out;
}

std::optional<int> number(const std::string& s, int max_digits = 4) {
  // The digit cap bounds the value (at most 9999 by default), so n cannot overflow. Signs, spaces
  // and decimal commas fail.
  if (s.empty() || s.size() > static_cast<size_t>(max_digits)) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool one_of(const std::string& w, std::initializer_list<const char*> options) {
  return std::any_of(options.begin(), options.end(), [&](const char* o) { return w == o; });
}

// ---------------------------------------------------------------- dates

int weekday_of_word(const std::string& w) {
  static const std::array<std::array<const char*, 2>, 7> kDays = {{{"montag", "monday"},
                                                                   {"dienstag", "tuesday"},
                                                                   {"mittwoch", "wednesday"},
                                                                   {"donnerstag", "thursday"},
                                                                   {"freitag", "friday"},
                                                                   {"samstag", "saturday"},
                                                                   {"sonntag", "sunday"}}};
  for (int d = 0; d < 7; ++d)
    if (w == kDays[d][0] || w == kDays[d][1] || (d == 5 && w == "sonnabend")) return d;
  return -1;
}

struct Match {
  size_t length = 0;  // words consumed
};

struct DateMatch : Match {
  CivilDate date;
};

// A day-of-year date without a year means its next occurrence from today.
CivilDate next_occurrence(int month, int day, const CivilDate& today) {
  CivilDate d{today.year, month, day};
  // With today 2026-03-10: "24.12." gives 2026-12-24, "01.02." gives 2027-02-01, and 29.02. gives
  // the first leap year ahead. Eight years covers the longest gap between two 29 Februaries.
  if (!valid_date(d.year, month, day) || days_from_civil(d) < days_from_civil(today)) {
    for (int y = today.year + 1; y <= today.year + 8; ++y)
      if (valid_date(y, month, day)) return {y, month, day};
  }
  return d;
}

// Written dates: 2026-12-24, 24.12., 24.12.2026, 24.12.26, and 12/24, 12/24/2026.
std::optional<CivilDate> written_date(const std::string& w, const CivilDate& today) {
  auto parts = [](const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == sep) {
        out.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return out;
  };
  auto year_of = [](const std::string& s) -> std::optional<int> {
    auto n = number(s);
    if (!n) return std::nullopt;
    // Two-digit years are read as 20xx ("26" gives 2026). Any other length fails.
    if (s.size() == 2) return 2000 + *n;
    if (s.size() == 4) return *n;
    return std::nullopt;
  };
  if (w.find('-') != std::string::npos) {
    auto p = parts(w, '-');
    // The dash form is only year-month-day with a four-digit year.
    if (p.size() != 3 || p[0].size() != 4) return std::nullopt;
    auto y = number(p[0]);
    auto m = number(p[1], 2);
    auto d = number(p[2], 2);
    if (y && m && d && valid_date(*y, *m, *d)) return CivilDate{*y, *m, *d};
    return std::nullopt;
  }
  // Dots mean German day-month order and slashes US month-day order: "24.12" is day 24 of month
  // 12, and "12/24" is month 12, day 24.
  char sep = w.find('.') != std::string::npos ? '.' : w.find('/') != std::string::npos ? '/' : 0;
  if (!sep) return std::nullopt;
  std::string s = w;
  // Dropping the final dot makes "24.12." split into two parts rather than three with an empty
  // year.
  if (sep == '.' && !s.empty() && s.back() == '.') s.pop_back();
  auto p = parts(s, sep);
  if (p.size() < 2 || p.size() > 3) return std::nullopt;
  auto a = number(p[0], 2);
  auto b = number(p[1], 2);
  if (!a || !b) return std::nullopt;
  int day = sep == '.' ? *a : *b;
  int month = sep == '.' ? *b : *a;
  if (p.size() == 3) {
    auto y = year_of(p[2]);
    if (!y || !valid_date(*y, month, day)) return std::nullopt;
    return CivilDate{*y, month, day};
  }
  // A date without a year is only range-checked here. next_occurrence checks the real length of
  // the month.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return next_occurrence(month, day, today);
}

// A date phrase starting at word `i` (without a preposition).
std::optional<DateMatch> date_phrase(const std::vector<Word>& w, size_t i, const CivilDate& today) {
  auto at = [&](size_t k) -> const std::string& {
    static const std::string none;
    // at(k) gives an empty string past the end or on a used word, so a phrase never runs across a
    // word another matcher took, and one_of never matches it.
    return i + k < w.size() && !w[i + k].used ? w[i + k].norm : none;
  };
  const std::string& a = at(0);
  if (a.empty()) return std::nullopt;
  auto days = [&](int64_t n, size_t len) { return DateMatch{{len}, add_days(today, n)}; };

  // German day parts take two words. "heute Morgen" means this morning, so it gives today, not
  // tomorrow.
  if (a == "heute" && one_of(at(1), {"morgen", "fruh", "abend", "nachmittag", "vormittag", "mittag"})) return days(0, 2);
  if (one_of(a, {"heute", "today", "tonight"})) return days(0, 1);
  if (a == "ubermorgen") return days(2, 1);
  if (a == "the" && at(1) == "day" && at(2) == "after" && at(3) == "tomorrow") return days(2, 4);
  if (a == "day" && at(1) == "after" && at(2) == "tomorrow") return days(2, 3);
  if (a == "morgen" && one_of(at(1), {"fruh", "abend", "nachmittag", "vormittag", "mittag"})) return days(1, 2);
  if (one_of(a, {"morgen", "tomorrow"})) return days(1, 1);
  bool next = one_of(a, {"nachste", "nachsten", "nachster", "naechste", "naechsten", "kommende", "kommenden", "next",
                         "this", "coming", "diesen", "diese"});
  if (next && one_of(at(1), {"woche", "week"})) {
    if (a == "this" || a == "diese" || a == "diesen") return std::nullopt;
    // Monday of next week: if today is Wednesday (2), that is 7−2 = 5 days ahead. "this week" and
    // "diese Woche" give no date, so their words stay in the title.
    return days(7 - weekday(today), 2);  // Monday of next week
  }
  // A weekday is its next occurrence after today (today's own name: in a week).
  size_t k = next ? 1 : 0;
  int wd = weekday_of_word(at(k));
  if (wd >= 0) {
    int ahead = (wd - weekday(today) + 7) % 7;
    // "nächsten Freitag" and "Freitag" give the same day. If today is Monday (0), Friday (4) is 4
    // days ahead, and today's own weekday name gives 7.
    return days(ahead == 0 ? 7 : ahead, k + 1);
  }
  if (a == "in") {
    auto n = number(at(1), 3);
    // "in 3 Tagen" gives 3 days ahead (1 to 365 allowed), and "in einer Woche" gives 7.
    if (n && *n >= 1 && *n <= 365 && one_of(at(2), {"tag", "tagen", "day", "days"})) return days(*n, 3);
    if (one_of(at(1), {"einer", "a", "one"}) && one_of(at(2), {"woche", "week"})) return days(7, 3);
  }
  if (auto d = written_date(a, today)) return DateMatch{{1}, *d};
  return std::nullopt;
}

// A date phrase at `i`, with a preposition before it ("am", "bis", "on", "by" …).
std::optional<DateMatch> date_at(const std::vector<Word>& w, size_t i, const CivilDate& today) {
  if (w[i].used) return std::nullopt;
  // The preposition is consumed only when a date phrase follows it. Otherwise word i itself is
  // tried as the start of a phrase.
  if (one_of(w[i].norm, {"am", "bis", "ab", "on", "by", "until", "till", "due", "spatestens", "fur", "for"}) &&
      i + 1 < w.size()) {
    if (auto d = date_phrase(w, i + 1, today)) {
      d->length += 1;
      return d;
    }
  }
  return date_phrase(w, i, today);
}

// ---------------------------------------------------------------- times

struct TimeMatch : Match {
  int hour = 0;
  int minute = 0;
};

// "10:30", "9:05" → hour and minute.
std::optional<std::pair<int, int>> clock_text(const std::string& s) {
  auto colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto h = number(s.substr(0, colon), 2);
  auto m = number(s.substr(colon + 1), 2);
  // Minutes must be exactly two digits and the hour 0 to 23. "9:05" passes, while "9:5" and
  // "24:00" fail.
  if (!h || !m || s.size() - colon - 1 != 2 || *h > 23 || *m > 59) return std::nullopt;
  return std::pair{*h, *m};
}

// "10am", "10:30pm" → hour and minute.
std::optional<std::pair<int, int>> meridiem_text(const std::string& s) {
  if (s.size() < 3) return std::nullopt;
  std::string suffix = s.substr(s.size() - 2);
  if (suffix != "am" && suffix != "pm") return std::nullopt;
  std::string body = s.substr(0, s.size() - 2);
  int h = 0;
  int m = 0;
  if (auto c = clock_text(body)) {
    h = c->first;
    m = c->second;
  } else if (auto n = number(body, 2)) {
    h = *n;
  } else {
    return std::nullopt;
  }
  if (h < 1 || h > 12) return std::nullopt;
  // 12am becomes 0, 12pm stays 12, and other pm hours gain 12, so "10:30pm" gives 22:30.
  if (suffix == "am" && h == 12) h = 0;
  if (suffix == "pm" && h != 12) h += 12;
  return std::pair{h, m};
}

std::optional<TimeMatch> time_phrase(const std::vector<Word>& w, size_t i, bool english) {
  auto at = [&](size_t k) -> const std::string& {
    static const std::string none;
    return i + k < w.size() && !w[i + k].used ? w[i + k].norm : none;
  };
  const std::string& a = at(0);
  if (a.empty()) return std::nullopt;
  if (auto c = clock_text(a)) {
    size_t len = at(1) == "uhr" ? 2 : 1;
    // A separate "am" counts as a meridiem only in English, because in German it is the date
    // preposition ("10:30 am Freitag"). "pm" counts in both. "12:15 am" gives 0:15.
    if (at(1) == "pm" || (english && at(1) == "am")) {
      if (c->first < 1 || c->first > 12) return std::nullopt;
      int h = c->first % 12 + (at(1) == "pm" ? 12 : 0);
      return TimeMatch{{2}, h, c->second};
    }
    return TimeMatch{{len}, c->first, c->second};
  }
  if (auto m = meridiem_text(a)) return TimeMatch{{1}, m->first, m->second};
  if (auto n = number(a, 2)) {
    // "10 Uhr" takes any hour from 0 to 23. The suffix forms need 1 to 12: "3 pm" gives 15:00, and
    // "7 o'clock" gives 7:00.
    if (at(1) == "uhr" && *n <= 23) return TimeMatch{{2}, *n, 0};
    if ((at(1) == "pm" || (english && at(1) == "am") || at(1) == "o'clock" || at(1) == "oclock") && *n >= 1 && *n <= 12) {
      int h = *n % 12 + (at(1) == "pm" ? 12 : 0);
      return TimeMatch{{2}, h, 0};
    }
  }
  return std::nullopt;
}

std::optional<TimeMatch> time_at(const std::vector<Word>& w, size_t i, bool english) {
  if (w[i].used) return std::nullopt;
  if (one_of(w[i].norm, {"um", "at", "gegen", "around", "ab"}) && i + 1 < w.size()) {
    if (auto t = time_phrase(w, i + 1, english)) {
      t->length += 1;
      return t;
    }
    // "at 10" / "um 10" name an hour even without "am"/"pm" or "Uhr".
    if (one_of(w[i].norm, {"at", "um"}) && !w[i + 1].used) {
      auto n = number(w[i + 1].norm, 2);
      if (n && *n >= 1 && *n <= 23) return TimeMatch{{2}, *n, 0};
    }
  }
  return time_phrase(w, i, english);
}

// ---------------------------------------------------------------- durations

struct DurationMatch : Match {
  int minutes = 0;
};

std::optional<int> unit_minutes(const std::string& unit) {
  if (one_of(unit, {"min", "mins", "minute", "minuten", "minutes", "m"})) return 1;
  if (one_of(unit, {"h", "std", "stunde", "stunden", "hour", "hours", "hr", "hrs"})) return 60;
  return std::nullopt;
}

std::optional<DurationMatch> duration_phrase(const std::vector<Word>& w, size_t i) {
  auto at = [&](size_t k) -> const std::string& {
    static const std::string none;
    return i + k < w.size() && !w[i + k].used ? w[i + k].norm : none;
  };
  const std::string& a = at(0);
  if (a.empty()) return std::nullopt;
  if (one_of(a, {"eine", "one", "an"}) && one_of(at(1), {"stunde", "hour"})) return DurationMatch{{2}, 60};
  if (a == "eine" && at(1) == "halbe" && at(2) == "stunde") return DurationMatch{{3}, 30};
  if (a == "half" && at(1) == "an" && at(2) == "hour") return DurationMatch{{3}, 30};
  if (a == "anderthalb" && one_of(at(1), {"stunden"})) return DurationMatch{{2}, 90};
  if (auto n = number(a, 4)) {
    if (auto u = unit_minutes(at(1))) {
      // "10 m" is refused, while "90m" written together (below) reads as 90 minutes.
      if (at(1) == "m") return std::nullopt;  // "10 m" is more likely metres
      return DurationMatch{{2}, *n * *u};
    }
  }
  // Written together: "30min", "2h", "90m".
  size_t split = 0;
  while (split < a.size() && a[split] >= '0' && a[split] <= '9') ++split;
  if (split > 0 && split < a.size()) {
    auto n = number(a.substr(0, split), 4);
    auto u = unit_minutes(a.substr(split));
    if (n && u) return DurationMatch{{1}, *n * *u};
  }
  return std::nullopt;
}

std::optional<DurationMatch> duration_at(const std::vector<Word>& w, size_t i) {
  if (w[i].used) return std::nullopt;
  std::optional<DurationMatch> d;
  if (one_of(w[i].norm, {"fur", "for", "dauer", "ca", "circa", "etwa", "about"}) && i + 1 < w.size()) {
    d = duration_phrase(w, i + 1);
    if (d) d->length += 1;
  }
  if (!d) d = duration_phrase(w, i);
  // The action takes 5 to 1440 minutes; anything else stays in the text.
  if (d && (d->minutes < 5 || d->minutes > 1440)) return std::nullopt;
  return d;
}

// ---------------------------------------------------------------- projects

struct ProjectRef {
  std::string id;
  std::vector<std::string> words;  // normalised name, word by word
};

struct ProjectMatch : Match {
  std::string id;
};

bool project_marker(const std::string& w) {
  return one_of(w, {"fur", "im", "in", "ins", "zum", "zur", "zu", "for", "to", "into", "projekt", "project"});
}

// A known project named after a marker: "für Umzug", "im Projekt Umzug", "for project Move".
std::optional<ProjectMatch> project_at(const std::vector<Word>& w, size_t i, const std::vector<ProjectRef>& projects) {
  if (w[i].used || !project_marker(w[i].norm)) return std::nullopt;
  size_t start = i + 1;
  // Up to two filler words after the marker are skipped: in "für das Projekt Umzug", "das" and
  // "Projekt" are passed over.
  if (start < w.size() && !w[start].used && one_of(w[start].norm, {"projekt", "project", "das", "the"})) ++start;
  if (start < w.size() && !w[start].used && one_of(w[start].norm, {"projekt", "project"})) ++start;
  // Longest name first, so "Umzug Wien" wins over "Umzug".
  const ProjectRef* best = nullptr;
  for (const auto& p : projects) {
    if (p.words.empty() || start + p.words.size() > w.size()) continue;
    bool same = true;
    for (size_t k = 0; k < p.words.size() && same; ++k) same = !w[start + k].used && w[start + k].norm == p.words[k];
    // Ties keep the earlier project in the list. The length counts from the marker, so "im Projekt
    // Umzug Wien" consumes 4 words.
    if (same && (!best || p.words.size() > best->words.size())) best = &p;
  }
  if (!best) return std::nullopt;
  return ProjectMatch{{start + best->words.size() - i}, best->id};
}

// ---------------------------------------------------------------- clauses

bool is_connector(const std::string& norm) { return one_of(norm, {"und", "and", "sowie", "dann", "then", "danach", "ausserdem"}); }

// Cuts the text into clauses at sentence ends (not inside "24.12."), commas,
// semicolons, line breaks and connector words.
std::vector<std::string> clauses_of(std::string_view text) {
  std::vector<std::string> pieces;
  auto cps = code_points(text);
  size_t start = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t c = cps[i];
    bool end = false;
    if (c == ',' || c == ';' || c == '!' || c == '?' || c == '\n' || c == '\r') {
      // A comma between digits is a decimal ("1,5 Stunden").
      end = !(c == ',' && i > 0 && i + 1 < cps.size() && cps[i - 1] >= '0' && cps[i - 1] <= '9' && cps[i + 1] >= '0' &&
              cps[i + 1] <= '9');
    } else if (c == '.') {
      // A dot ends a clause only when a space or the end follows it and no digit comes before it.
      // "kaufen. Dann" splits, while "24.12. kaufen" does not, because that dot follows a 2.
      bool before_digit = i > 0 && cps[i - 1] >= '0' && cps[i - 1] <= '9';
      bool after_space = i + 1 >= cps.size() || is_space(cps[i + 1]);
      end = after_space && !before_digit;
    }
    if (end) {
      pieces.push_back(encode(cps, start, i));
      start = i + 1;
    }
  }
  pieces.push_back(encode(cps, start, cps.size()));

  std::vector<std::string> out;
  for (const auto& piece : pieces) {
    std::string current;
    size_t i = 0;
    auto pc = code_points(piece);
    while (i < pc.size()) {
      while (i < pc.size() && is_space(pc[i])) ++i;
      size_t s = i;
      while (i < pc.size() && !is_space(pc[i])) ++i;
      if (s == i) break;
      std::string word = encode(pc, s, i);
      // Connector words split clauses and are dropped: "Milch kaufen und morgen Brot backen" gives
      // "Milch kaufen" and "morgen Brot backen".
      if (is_connector(normalise(strip_edges(word)))) {
        if (!current.empty()) out.push_back(current);
        current.clear();
        continue;
      }
      if (!current.empty()) current += ' ';
      current += word;
    }
    if (!current.empty()) out.push_back(current);
  }
  return out;
}

// Joins the unused words into a name or title.
std::string rest_of(const std::vector<Word>& w, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < w.size(); ++i) {
    if (w[i].used) continue;
    if (!out.empty()) out += ' ';
    // Uses the words as written, in their original order, joined by single spaces.
    out += w[i].text;
  }
  return out;
}

size_t length_of(const std::string& s) {
  // Counts code points. Each malformed byte counts as one.
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    next_code_point(s, i);
    ++n;
  }
  return n;
}

void mark(std::vector<Word>& w, size_t i, size_t len) {
  for (size_t k = i; k < i + len && k < w.size(); ++k) w[k].used = true;
}

// What a clause says about time: taken out of the words it came from.
struct Details {
  std::optional<CivilDate> date;
  std::optional<std::pair<int, int>> time;
  std::optional<int> duration;
  std::optional<std::string> project_id;
  bool any() const { return date || time || duration || project_id; }
};

Details take_details(std::vector<Word>& w, const ParseInput& in, const std::vector<ProjectRef>& projects, bool with_project) {
  Details d;
  bool english = in.locale == "en";
  // One pass from left to right. At each unused word it tries a project (only when allowed), then
  // a time, a duration and a date. Each kind is taken once, from its first occurrence, and later
  // phrases of that kind stay in the title. Trace of "Zahnarzt morgen um 10 für 30 min": "morgen"
  // gives tomorrow, "um 10" gives 10:00, "für 30 min" gives 30 minutes, and the title is
  // "Zahnarzt".
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i].used) continue;
    // The project comes first, so "für Umzug" with a known project sets the project. Without one,
    // "für 30 min" is read as a duration and "für Freitag" as a date.
    if (with_project && !d.project_id) {
      if (auto p = project_at(w, i, projects)) {
        d.project_id = p->id;
        mark(w, i, p->length);
        continue;
      }
    }
    // The time comes before the date, so "ab 10 Uhr" is read as a time although "ab" is also a
    // date preposition.
    if (!d.time) {
      if (auto t = time_at(w, i, english)) {
        d.time = std::pair{t->hour, t->minute};
        mark(w, i, t->length);
        continue;
      }
    }
    if (!d.duration) {
      if (auto du = duration_at(w, i)) {
        d.duration = du->minutes;
        mark(w, i, du->length);
        continue;
      }
    }
    if (!d.date) {
      if (auto da = date_at(w, i, in.today)) {
        d.date = da->date;
        mark(w, i, da->length);
        continue;
      }
    }
  }
  return d;
}

// Words that only make a clause polite or personal.
void drop_fillers(std::vector<Word>& w) {
  size_t i = 0;
  auto next = [&]() {
    while (i < w.size() && w[i].used) ++i;
    return i < w.size() ? w[i].norm : std::string();
  };
  // Strips only at the start of the clause, for at most four rounds. i stays on the first unused
  // word between rounds.
  for (int round = 0; round < 4; ++round) {
    std::string a = next();
    if (one_of(a, {"bitte", "please", "noch", "auch"})) {
      w[i].used = true;
      continue;
    }
    size_t j = i + 1;
    while (j < w.size() && w[j].used) ++j;
    std::string b = j < w.size() ? w[j].norm : std::string();
    if ((a == "ich" && one_of(b, {"muss", "sollte", "will", "mochte"})) || (a == "i" && one_of(b, {"must", "should"})) ||
        (a == "remind" && b == "me") || (a == "erinnere" && b == "mich")) {
      // A pronoun with a modal verb, or "remind me" / "erinnere mich", is dropped along with a
      // following "to", "an", "daran" or "dass". So "bitte erinnere mich daran Milch kaufen"
      // leaves "Milch kaufen".
      w[i].used = w[j].used = true;
      // "remind me to …", "I need to …", "I have to …"
      size_t k = j + 1;
      while (k < w.size() && w[k].used) ++k;
      if (k < w.size() && one_of(w[k].norm, {"to", "an", "daran", "dass"})) w[k].used = true;
      continue;
    }
    if (a == "i" && one_of(b, {"need", "have"})) {
      size_t k = j + 1;
      while (k < w.size() && w[k].used) ++k;
      if (k < w.size() && w[k].norm == "to") {
        w[i].used = w[j].used = w[k].used = true;
        continue;
      }
    }
    // The first word that fits no pattern ends the stripping.
    break;
  }
}

enum class Kind { Project, List };

// Recognises "Projekt X anlegen", "lege (ein neues) Projekt X an", "neues
// Projekt X", "create (a new) project X", "new project X" (and the same for
// lists). Marks the keyword and verbs as used and answers the kind.
std::optional<Kind> creation(std::vector<Word>& w) {
  auto noun_kind = [](const std::string& n) -> std::optional<Kind> {
    if (one_of(n, {"projekt", "project"})) return Kind::Project;
    if (one_of(n, {"liste", "list"})) return Kind::List;
    return std::nullopt;
  };
  // Only the first unused "project" or "list" noun counts.
  size_t noun = w.size();
  for (size_t i = 0; i < w.size(); ++i)
    if (!w[i].used && noun_kind(w[i].norm)) {
      noun = i;
      break;
    }
  if (noun == w.size()) return std::nullopt;
  Kind kind = *noun_kind(w[noun].norm);

  // Everything before the noun must be a verb, an article or "new".
  static const std::set<std::string> kBefore = {"lege", "leg", "erstelle", "erstell", "starte", "mache", "mach",
                                                "richte", "eroffne", "create", "start", "add", "make", "set", "up",
                                                "open", "new", "a", "an", "the", "ein", "eine", "einen", "das",
                                                "die", "neues", "neue", "neuen", "bitte", "please"};
  bool verb_before = false;
  bool new_before = false;
  for (size_t i = 0; i < noun; ++i) {
    if (w[i].used) continue;
    // Any other word before the noun means the clause is not a creation request. "Milch für
    // Projekt X" goes on to the task path.
    if (!kBefore.count(w[i].norm)) return std::nullopt;
    if (one_of(w[i].norm, {"lege", "leg", "erstelle", "erstell", "starte", "mache", "mach", "richte", "eroffne", "create",
                           "start", "add", "make", "open"}))
      verb_before = true;
    if (one_of(w[i].norm, {"new", "neues", "neue", "neuen"})) new_before = true;
  }
  // The trailing verb of the German word order ("… anlegen", "… an").
  size_t end = w.size();
  while (end > noun + 1 && w[end - 1].used) --end;
  bool verb_after = false;
  if (end > noun + 1 && one_of(w[end - 1].norm, {"anlegen", "erstellen", "starten", "einrichten", "eroffnen", "machen", "an", "ein"})) {
    verb_after = one_of(w[end - 1].norm, {"anlegen", "erstellen", "starten", "einrichten", "eroffnen", "machen"}) ||
                 (verb_before && one_of(w[end - 1].norm, {"an", "ein"}));
    if (verb_after) w[end - 1].used = true;
  }
  // At least one signal is needed, so "Projekt Umzug" alone is not a creation. On every nullopt
  // path no word has been marked, so the task path sees the clause unchanged.
  if (!verb_before && !verb_after && !new_before) return std::nullopt;
  for (size_t i = 0; i <= noun; ++i) w[i].used = true;
  // "namens X", "called X", "named X", "mit dem Namen X"
  for (size_t i = noun + 1; i < w.size(); ++i) {
    if (w[i].used) continue;
    if (one_of(w[i].norm, {"namens", "called", "named"})) w[i].used = true;
    // Only the first unused word after the noun is checked.
    break;
  }
  return kind;
}

std::string two_digits(int n) {
  std::string s = std::to_string(n);
  return n < 10 ? "0" + s : s;
}

}  // namespace

std::string normalise(std::string_view text) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = next_code_point(text, i);
    if (is_space(cp)) {
      // A run of whitespace becomes one space, with none at the start or end: "  Für  ÜBER " gives
      // "fur uber".
      space = !out.empty();
      continue;
    }
    std::string f = fold(cp);
    if (f.empty()) continue;
    if (space) out += ' ';
    space = false;
    out += f;
  }
  return out;
}

ParseOutcome parse_text(const ParseInput& in) {
  ParseOutcome out;
  std::vector<ProjectRef> projects;
  for (const auto& p : in.projects) {
    ProjectRef ref{p.id, {}};
    // Project names are split and folded like clause words so that they compare word by word. A
    // name with no words is left out.
    for (auto& word : words_of(p.name)) ref.words.push_back(word.norm);
    if (!ref.words.empty()) projects.push_back(std::move(ref));
  }
  // Index of the last task proposal a detail-only clause may complete, or
  // kNone. (A plain index: GCC 12 at -O2 takes an optional one for unset.)
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t last_task = kNone;

  for (const auto& clause : clauses_of(in.text)) {
    auto w = words_of(clause);
    if (w.empty()) continue;
    // Once the cap is reached, every further non-empty clause counts as rejected without being
    // parsed.
    if (out.proposals.size() >= kMaxProposals) {
      ++out.rejected;
      continue;
    }
    drop_fillers(w);
    // A clause made only of fillers, such as "bitte", gives neither a proposal nor a rejection.
    if (std::all_of(w.begin(), w.end(), [](const Word& x) { return x.used; })) continue;

    if (auto kind = creation(w)) {
      // Creation clauses do not look for projects. Details are still removed from the name:
      // "Projekt Umzug bis 24.12. anlegen" gives the name "Umzug" with a target date. Lists keep
      // no details.
      Details d = take_details(w, in, projects, false);
      std::string name = rest_of(w, 0, w.size());
      size_t max = *kind == Kind::Project ? 120 : 60;
      // The limits are in code points: 120 for a project name, 60 for a list name.
      if (name.empty() || length_of(name) > max) {
        ++out.rejected;
        last_task = kNone;
        continue;
      }
      if (*kind == Kind::Project) {
        nlohmann::json payload = {{"name", name}};
        if (d.date) payload["target_date"] = iso(*d.date);
        out.proposals.push_back({"project.create", payload});
      } else {
        out.proposals.push_back({"list.create", {{"name", name}}});
      }
      // Reset so that a later clause with only details does not attach to a task that came before
      // this creation.
      last_task = kNone;
      continue;
    }

    // A task; "Task X anlegen" / "add task X" name it explicitly.
    if (!w.empty() && one_of(w[0].norm, {"task", "aufgabe", "todo", "add", "neue", "new"})) {
      size_t k = 0;
      // "add task X" and "neue Aufgabe X" lose both keywords. A trailing "anlegen", "erstellen" or
      // "hinzufügen" is dropped only when a task keyword was found. A lone "add" stays in the
      // title.
      if (one_of(w[0].norm, {"add", "neue", "new"}) && w.size() > 1 && one_of(w[1].norm, {"task", "aufgabe", "todo"})) k = 1;
      if (one_of(w[k].norm, {"task", "aufgabe", "todo"})) {
        mark(w, 0, k + 1);
        if (w.size() > k + 1 && one_of(w.back().norm, {"anlegen", "erstellen", "hinzufugen"})) w.back().used = true;
      }
    }
    Details d = take_details(w, in, projects, true);
    std::string title = rest_of(w, 0, w.size());
    if (title.empty()) {
      // Only details: they complete the task before ("…, 30 Minuten").
      if (d.any() && last_task != kNone) {
        auto& p = out.proposals[last_task].payload;
        if (d.date && !p.contains("due_date")) p["due_date"] = iso(*d.date);
        if (d.time && !p.contains("due_time")) {
          p["due_time"] = two_digits(d.time->first) + ":" + two_digits(d.time->second);
          if (!p.contains("due_date")) p["due_date"] = iso(in.today);
        }
        if (d.duration && !p.contains("duration_min")) p["duration_min"] = *d.duration;
        if (d.project_id && !p.contains("project_id")) p["project_id"] = *d.project_id;
      } else {
        // Rejected when there are details but no task before them, or when nothing was recognised
        // at all.
        ++out.rejected;
      }
      continue;
    }
    // A title over 500 code points is rejected, and it also ends the chain for clauses with only
    // details.
    if (length_of(title) > 500) {
      ++out.rejected;
      last_task = kNone;
      continue;
    }
    nlohmann::json payload = {{"title", title}};
    // A time without a day means today: the action needs a date for a time.
    if (d.date || d.time) payload["due_date"] = iso(d.date ? *d.date : in.today);
    if (d.time) payload["due_time"] = two_digits(d.time->first) + ":" + two_digits(d.time->second);
    if (d.duration) payload["duration_min"] = *d.duration;
    if (d.project_id) payload["project_id"] = *d.project_id;
    out.proposals.push_back({"task.create", payload});
    last_task = out.proposals.size() - 1;
  }
  return out;
}

}  // namespace tovira::backend::assistant
