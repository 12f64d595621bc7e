/*
 * Parses and orders versions. parse_version strips a leading 'v', checks and drops the build part
 * after '+', splits the pre-release part after the first '-' into identifiers, and requires
 * exactly three numeric core fields. Version::compare orders the core numbers, then puts a release
 * above its pre-releases, then compares pre-release identifiers pairwise.
 */
#include "updater/version.h"

#include <cctype>

namespace tovira::updater {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<unsigned long long> number(std::string_view s) {
  // Leading zeros are refused ("0" alone passes), and more than 18 digits are refused so stoull
  // cannot overflow: 18 digits stay below 10^18, well under the unsigned long long maximum.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
  return std::stoull(std::string(s));
}

bool identifier_ok(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    // Empty parts are kept, so "1..2" splits into "1", "", "2", and the callers then reject the
    // empty one.
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // With no leading zeros a longer digit string is the larger number, so "10" beats "9" without
    // conversion; equal lengths compare as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
    return a < b ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers come first
  return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace

int Version::compare(const Version& o) const {
  if (major != o.major) return major < o.major ? -1 : 1;
  if (minor != o.minor) return minor < o.minor ? -1 : 1;
  if (patch != o.patch) return patch < o.patch ? -1 : 1;
  if (pre.empty() != o.pre.empty()) return pre.empty() ? 1 : -1;  // a release beats its pre-releases
  for (size_t i = 0; i < pre.size() && i < o.pre.size(); ++i) {
    if (int c = compare_identifier(pre[i], o.pre[i]); c != 0) return c;
  }
  // When all shared identifiers tie, the longer list is greater: 1.0.0-alpha < 1.0.0-alpha.1.
  if (pre.size() != o.pre.size()) return pre.size() < o.pre.size() ? -1 : 1;
  return 0;
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!identifier_ok(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version v;
  // The first '-' left after the build part is cut splits core from pre-release; later dashes stay
  // inside identifiers, as in "1.0.0-rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_ok(part) || (all_digits(part) && !number(part))) return std::nullopt;
      v.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

}  // namespace tovira::updater
