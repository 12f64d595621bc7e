// Release versions: MAJOR.MINOR.PATCH with an optional "-" pre-release and
// an optional "+" build part, ordered by semantic-version precedence (the
// build part never counts). A leading "v" is accepted, as release tooling
// often writes one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::updater {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers

  // -1, 0 or 1 by precedence.
  int compare(const Version& other) const;
  bool operator<(const Version& o) const { return compare(o) < 0; }
  bool operator==(const Version& o) const { return compare(o) == 0; }
};

// Nothing when `text` is not a version in the form above (numbers without
// leading zeros, non-empty identifiers of letters, digits and "-").
std::optional<Version> parse_version(std::string_view text);

}  // namespace tovira::updater
