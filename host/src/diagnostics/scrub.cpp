/*
 * Removes personal data from free text in four passes, in this order. Quoted passages become
 * "[text]". Each space-separated word is checked for e-mail addresses, tokens, UUIDs and query
 * values. User names in home-folder paths become "[user]". Finally the text is cut to
 * kMaxScrubbedChars characters. Quotes go first so a quoted passage with spaces is removed whole,
 * and the cut comes last so it counts the scrubbed result.
 */
#include "diagnostics/scrub.h"

#include <array>
#include <vector>

namespace tovira::diagnostics {

namespace {

constexpr std::string_view kLowDoubleQuote = "\xE2\x80\x9E";   // „
constexpr std::string_view kLeftDoubleQuote = "\xE2\x80\x9C";  // “
constexpr std::string_view kRightDoubleQuote = "\xE2\x80\x9D"; // ”
constexpr std::string_view kLeftGuillemet = "\xC2\xAB";        // «
constexpr std::string_view kRightGuillemet = "\xC2\xBB";       // »

// One opening mark and every mark accepted as its close.
struct QuoteKind {
  std::string_view open;
  std::vector<std::string_view> close;
};

// Order matters because the first kind whose opening matches is used; kLeftDoubleQuote both closes
// a kLowDoubleQuote passage and opens its own kind.
const std::array<QuoteKind, 5>& quote_kinds() {
  static const std::array<QuoteKind, 5> kinds{{
      {kLowDoubleQuote, {kLeftDoubleQuote, kRightDoubleQuote, "\""}},
      {kLeftDoubleQuote, {kRightDoubleQuote, "\""}},
      {kLeftGuillemet, {kRightGuillemet}},
      {"\"", {"\""}},
      {"`", {"`"}},
  }};
  return kinds;
}

bool starts_at(std::string_view text, size_t at, std::string_view what) {
  return text.substr(at, what.size()) == what;
}

constexpr std::string_view kStripped = ",;:()[]<>'";

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(std::string_view s, std::string_view extra) {
  for (char c : s) {
    if (!is_alnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_email(std::string_view core) {
  const size_t at = core.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = core.substr(at + 1);
  if (domain.find('.') == std::string_view::npos) return false;
  if (domain.front() == '.') return false;
  return core.back() != '.';
}

// The documented prefixes: encoded JWT header, the payment provider's secret
// and publishable keys, the analytics service's project keys, the backend's
// API keys, the payment provider's restricted keys and webhook secrets.
constexpr std::array<std::string_view, 7> kTokenPrefixes{"eyJ", "sk_", "pk_", "phc_", "sb_", "rk_", "whsec_"};

// Accepts exactly the 8-4-4-4-12 hex layout with dashes, in either letter case, with nothing
// before or after.
bool is_uuid(std::string_view core) {
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  size_t pos = 0;
  for (size_t g = 0; g < 5; ++g) {
    for (size_t i = 0; i < kGroups[g]; ++i, ++pos) {
      if (pos >= core.size() || !is_hex(core[pos])) return false;
    }
    if (g < 4) {
      if (pos >= core.size() || core[pos] != '-') return false;
      ++pos;
    }
  }
  return pos == core.size();
}

// Keeps everything up to and including the first '?' or '#'. After that, each '&'-separated part
// keeps its name but loses its value, so "x?a=1&b" becomes "x?a=[x]&b".
std::string scrub_query(std::string_view word) {
  const size_t mark = word.find_first_of("?#");
  std::string out(word.substr(0, mark + 1));
  std::string_view rest = word.substr(mark + 1);
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t amp = rest.find('&', start);
    std::string_view part = rest.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!first) out += '&';
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      out += part;
    } else {
      out += part.substr(0, eq);
      out += "=[x]";
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

std::string scrub_word(std::string_view word) {
  size_t begin = 0, end = word.size();
  while (begin < end && kStripped.find(word[begin]) != std::string_view::npos) ++begin;
  while (end > begin && kStripped.find(word[end - 1]) != std::string_view::npos) --end;
  const std::string_view core = word.substr(begin, end - begin);
  auto replace_core = [&](std::string_view with) {
    return std::string(word.substr(0, begin)) + std::string(with) + std::string(word.substr(end));
  };

  if (is_email(core)) return replace_core("[email]");
  bool check_long_token = true;
  // The first matching prefix decides. A core shorter than 11 characters skips the long-token
  // test, so "sk_test" survives. One of 11 or more characters, made only of letters, digits and
  // "-_.=+/", becomes "[token]". Any other falls through to the later tests.
  for (std::string_view prefix : kTokenPrefixes) {
    if (core.substr(0, prefix.size()) != prefix) continue;
    if (core.size() < 11) {
      check_long_token = false;
    } else if (all_of(core, "-_.=+/")) {
      return replace_core("[token]");
    }
    break;  // the first matching prefix decides
  }
  // Any other core of 32 or more letters, digits, '-' or '_' counts as a token, such as a 32-digit
  // hex id.
  if (check_long_token && core.size() >= 32 && all_of(core, "-_")) return replace_core("[token]");
  if (is_uuid(core)) return replace_core("[token]");
  // Query scrubbing works on the whole word, punctuation included, since none of the tests on the
  // core matched.
  if (word.find_first_of("?#") != std::string_view::npos) return scrub_query(word);
  return std::string(word);
}

// Replaces what follows each occurrence of pattern, up to the next character in ends or the end of
// the text, with "[user]". The search resumes after the six characters of "[user]", so
// "/home/u1/x" becomes "/home/[user]/x" and the replacement is never matched again.
void scrub_names_after(std::string& text, std::string_view pattern, std::string_view ends) {
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(pattern, from);
    if (at == std::string::npos) return;
    const size_t name = at + pattern.size();
    size_t stop = text.find_first_of(ends, name);
    if (stop == std::string::npos) stop = text.size();
    text.replace(name, stop - name, "[user]");
    from = name + 6;
  }
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length in bytes of the UTF-8 sequence starting at `at`, or 1 when the
// bytes there are not a valid sequence.
size_t sequence_length(std::string_view s, size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  // The lead byte decides the length: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. A stray
  // continuation byte or a truncated sequence counts as one byte, so the cut always moves forward.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (at + n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i) {
    if (!is_continuation(static_cast<unsigned char>(s[at + i]))) return 1;
  }
  return n;
}

}  // namespace

std::string scrub_quotes(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const QuoteKind* kind = nullptr;
    for (const auto& k : quote_kinds()) {
      if (starts_at(text, i, k.open)) {
        kind = &k;
        break;
      }
    }
    if (!kind) {
      out += text[i++];
      continue;
    }
    const size_t after = i + kind->open.size();
    size_t close_at = std::string_view::npos, close_len = 0;
    for (std::string_view close : kind->close) {
      const size_t at = text.find(close, after);
      // npos is the largest size_t, so any close that is found replaces it, and the earliest
      // position among the accepted closes wins.
      if (at < close_at) {
        close_at = at;
        close_len = close.size();
      }
    }
    // An opening mark without a close is copied unchanged, and scanning goes on right after it.
    if (close_at == std::string_view::npos) {
      out += kind->open;
      i = after;
    } else {
      out += "[text]";
      i = close_at + close_len;
    }
  }
  return out;
}

std::string scrub_words(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t space = text.find(' ', start);
    // Only single spaces split words. Tabs and newlines stay inside a word, and runs of spaces
    // give empty words, which pass through unchanged.
    out += scrub_word(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) return out;
    out += ' ';
    start = space + 1;
  }
}

std::string scrub_user_names(std::string_view text) {
  std::string out(text);
  // Windows paths end the name at either slash; the POSIX patterns end it at '/' or a space.
  scrub_names_after(out, "\\Users\\", "\\/");
  scrub_names_after(out, "/Users/", "/ ");
  scrub_names_after(out, "/home/", "/ ");
  return out;
}

std::string cut_to_length(std::string_view text, size_t max_chars) {
  size_t chars = 0, at = 0;
  while (at < text.size() && chars < max_chars) {
    at += sequence_length(text, at);
    ++chars;
  }
  // Text that fits is returned unchanged. Otherwise the cut falls on a character boundary and a
  // fixed marker is appended after max_chars characters.
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "\xE2\x80\xA6";
}

std::string scrub_text(std::string_view text) {
  return cut_to_length(scrub_user_names(scrub_words(scrub_quotes(text))), kMaxScrubbedChars);
}

}  // namespace tovira::diagnostics
