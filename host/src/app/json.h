// The JSON type used across the host: insertion-ordered, so records are
// written with their members in the fixed order the code builds them in.
#pragma once

#include <nlohmann/json.hpp>

namespace tovira {
using Json = nlohmann::ordered_json;
}  // namespace tovira
