// File names of exports: which names the host accepts, and the names it
// falls back to when a name is taken in the Downloads folder.
#pragma once

#include <string>
#include <string_view>

namespace tovira::exporting {

// At most 80 bytes of a-z, 0-9, "-" and "."; ends in ".json" or ".csv"; does
// not begin with "." and holds no "..". Such a name can never hold a path
// separator, so it always names an entry directly in the target folder.
bool is_valid_export_name(std::string_view name);

// The `n`-th alternative for a valid export name, n >= 2: the base, a space,
// "(n)" and the ending ("report.csv", 2 -> "report (2).csv"). n < 2 answers
// the name itself.
std::string collision_name(std::string_view name, int n);

}  // namespace tovira::exporting
