// The user's consent to error reports: one process-wide flag, kept in
// "diagnostics.json" in the settings folder as exactly {"consent":true} or
// {"consent":false}.
//
// The flag is read and written atomically: commands set it on the loop
// thread, the before-send hook reads it on whatever thread produces a report.
#pragma once

#include <filesystem>
#include <string>

namespace tovira::diagnostics {

inline constexpr const char* kConsentFileName = "diagnostics.json";

bool consent();
void set_consent_flag(bool enabled);

// Reads the consent at start-up. A missing folder, a missing, unreadable or
// malformed file, or a `consent` member that is not a boolean all mean no
// consent; the file is never repaired here. Remembers `settings_dir` (empty:
// no file location for this run).
void load_consent(const std::filesystem::path& settings_dir);

// Sets the flag at once, then writes the file when a location is known.
// Answers the system's error text when the file cannot be written (the flag
// keeps its new value), else an empty string.
std::string store_consent(bool enabled);

}  // namespace tovira::diagnostics
