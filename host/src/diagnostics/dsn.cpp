/*
 * Checks a crash-report address and splits it into origin, public key and project. parse_dsn trims
 * white space and always accepts https, but accepts http only when the caller allows a loopback
 * sink. It then requires an alphanumeric key before the first '@', a host before the next '/', and
 * a project of digits only after it.
 */
#include "diagnostics/dsn.h"

namespace tovira::diagnostics {

namespace {

constexpr std::string_view kIngestDomain = ".ingest.de.sentry.io";

bool digits_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool key_ok(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool host_label_chars_ok(std::string_view s) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text, bool allow_loopback_sink) {
  text = trim(text);
  std::string_view scheme;
  // substr clamps, so input shorter than the scheme compares unequal instead of throwing.
  if (text.substr(0, 8) == "https://") {
    scheme = "https://";
  } else if (allow_loopback_sink && text.substr(0, 7) == "http://") {
    scheme = "http://";
  } else {
    return std::nullopt;
  }
  std::string_view rest = text.substr(scheme.size());
  const size_t at = rest.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view key = rest.substr(0, at);
  rest = rest.substr(at + 1);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  // Everything after the first slash is the project, so a trailing slash or a longer path fails
  // digits_only.
  std::string_view project = rest.substr(slash + 1);
  if (!key_ok(key) || !digits_only(project)) return std::nullopt;

  if (scheme == "https://") {
    // The host needs at least two characters before the suffix, must start with lower-case 'o',
    // must end with the suffix, and may use only lower-case letters, digits, '-' and '.'. An
    // upper-case host is therefore rejected.
    if (host.size() <= kIngestDomain.size() + 1 || host.front() != 'o' ||
        host.substr(host.size() - kIngestDomain.size()) != kIngestDomain || !host_label_chars_ok(host)) {
      return std::nullopt;
    }
  } else {
    constexpr std::string_view kLoopback = "127.0.0.1:";
    if (host.substr(0, kLoopback.size()) != kLoopback || !digits_only(host.substr(kLoopback.size()))) {
      return std::nullopt;
    }
  }
  return Dsn{std::string(scheme) + std::string(host), std::string(key), std::string(project)};
}

}  // namespace tovira::diagnostics
