// The gate every report passes before it leaves: without consent it is
// dropped; with consent everything that can carry personal data is removed
// or scrubbed (see scrub.h). Reports are JSON in the crash-report service's
// event shape; only the fields named here are relied on.
#pragma once

#include <optional>

#include "app/json.h"

namespace tovira::diagnostics {

// Answers the report to send, or nothing when it must be dropped.
std::optional<Json> before_send(Json report, bool consent);

}  // namespace tovira::diagnostics
