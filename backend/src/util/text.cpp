/*
 * Parses and formats the text forms the server handles: percent-encoded queries and form bodies,
 * HTML-escaped output, ISO 8601 timestamps, and the fixed shapes of UUIDs and the stamps checked
 * by is_hlc. Malformed input comes back as nullopt or false instead of an exception. parse_query
 * passes each key and each value through url_decode. iso_utc and parse_iso convert between
 * milliseconds since the epoch and UTC text using gmtime_r and timegm.
 */
#include "util/text.h"

#include <cstdio>
#include <ctime>

namespace tovira::backend::text {

// Accepts hex digits of either case and returns -1 for anything else; both url_decode and is_uuid
// depend on that -1.
static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> url_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // A '%' needs two characters after it, so input ending in "%" or "%4" is refused.
      if (i + 2 >= s.size()) return std::nullopt;
      int a = hexval(s[i + 1]), b = hexval(s[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      // For example, "%2F" gives 2*16+15 = 47, which is '/'. The index then skips the two digits.
      out += static_cast<char>(a * 16 + b);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string url_encode(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Only the unreserved characters pass through. Every other byte, including a space and each
    // byte of multi-byte UTF-8, becomes %XX in upper-case hex; a space gives "%20".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += d[c >> 4];
      out += d[c & 15];
    }
  }
  return out;
}

std::optional<Params> parse_query(std::string_view q, bool plus_is_space) {
  Params out;
  size_t pos = 0;
  // Using <= lets the last segment be read. Empty segments from "&&" or a trailing '&' are
  // skipped. After the last segment pos is size+1, which ends the loop.
  while (pos <= q.size()) {
    size_t amp = q.find('&', pos);
    if (amp == std::string_view::npos) amp = q.size();
    std::string_view part = q.substr(pos, amp - pos);
    if (!part.empty()) {
      size_t eq = part.find('=');
      auto k = url_decode(part.substr(0, eq), plus_is_space);
      // The split is at the first '=', so "a=b=c" gives ("a","b=c"), and a bare "flag" gives
      // ("flag","").
      auto v = url_decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), plus_is_space);
      if (!k || !v) return std::nullopt;
      // Repeated keys are all kept in order; param returns the first one.
      out.emplace_back(std::move(*k), std::move(*v));
    }
    pos = amp + 1;
  }
  return out;
}

std::optional<std::string> param(const Params& p, std::string_view name) {
  for (const auto& [k, v] : p)
    if (k == name) return v;
  return std::nullopt;
}

std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string iso_utc(int64_t ms) {
  time_t secs = static_cast<time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so -1 ms gives secs 0 and millis -1. The borrow turns that
  // into secs -1 and millis 999, which is 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

// Reads exactly n ASCII digits starting at `at`. It fails when the text is too short or holds a
// non-digit, and in that case out is left unchanged.
static bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::optional<int64_t> parse_iso(std::string_view s) {
  int y, mo, d, h, mi, se;
  // A space is accepted in place of 'T'. The size check comes before s[4], so every direct index
  // up to 18 is in range.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  // A seconds value of 60 is allowed for a leap second; timegm then rolls it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t i = 19;
  int64_t millis = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    // The first fraction digit is worth 100 ms. After three digits scale reaches 0, so ".1234" is
    // read whole but gives 123.
    int64_t scale = 100;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      millis += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int64_t offset_min = 0;
  // A zone is required: text with neither 'Z' nor an offset is refused.
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    int sign = s[i] == '-' ? -1 : 1;
    if (!digits(s, i + 1, 2, oh)) return std::nullopt;
    size_t j = i + 3;
    // The colon is optional, so "+0530" and "+05:30" both give 330 minutes.
    if (j < s.size() && s[j] == ':') ++j;
    if (!digits(s, j, 2, om)) return std::nullopt;
    offset_min = sign * (oh * 60 + om);
    i = j + 2;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  // timegm reads the fields as UTC, and subtracting the offset moves local time to UTC, so
  // "12:00:00+02:00" becomes 10:00:00Z.
  int64_t secs = static_cast<int64_t>(timegm(&tm)) - offset_min * 60;
  return secs * 1000 + millis;
}

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    // Hyphens must sit at 8, 13, 18 and 23 and hex digits everywhere else; version digits are not
    // checked.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (hexval(s[i]) < 0) {
      return false;
    }
  }
  return true;
}

bool is_hlc(std::string_view s) {
  // The fixed part (13 digits, ':', 4 digits, ':') is 19 characters, so 1 to 16 tail characters
  // give a length of 20 to 35.
  if (s.size() < 20 || s.size() > 35) return false;
  for (size_t i = 0; i < 13; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  if (s[13] != ':') return false;
  for (size_t i = 14; i < 18; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  if (s[18] != ':') return false;
  for (size_t i = 19; i < s.size(); ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace tovira::backend::text
