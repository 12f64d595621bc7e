// Diagnostics at start-up and its three commands: diagnostics_consent,
// diagnostics_set_consent and diagnostics_test_panic.
#pragma once

#include <optional>

#include "app/commands.h"
#include "diagnostics/dsn.h"

namespace tovira {
struct HostContext;
}

namespace tovira::diagnostics {

inline constexpr const char* kNotAvailableText = "nicht verfügbar";

// The crash-report address of this build, when it has the accepted form.
// Development and test builds take TOVIRA_DEV_CRASH_DSN from the
// environment in its place (which may name a loopback sink).
std::optional<Dsn> build_dsn();

// First step of the start: reads the consent; with a DSN, installs the crash
// handler and sends (or, without consent, deletes) the report a crash of the
// previous run left behind.
void setup_diagnostics(HostContext& ctx);

void register_diagnostics_commands(CommandTable& table);

}  // namespace tovira::diagnostics
