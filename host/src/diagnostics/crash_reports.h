// Turning a crash file into a report and sending it at the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/json.h"
#include "diagnostics/dsn.h"

namespace tovira::diagnostics {

struct ReportSettings {
  std::string release;      // "qelt-task-desktop@<version>"
  std::string environment;  // "beta"
  std::string executable;   // path of the running program (scrubbed before sending)
};

// The event for a crash file's text; nothing when the text is not a crash
// file. `event_id` is 32 hex digits.
std::optional<Json> crash_event(const std::string& crash_file_text, const ReportSettings& settings,
                                const std::string& event_id);

// Reads and deletes the crash file in `dir`. With consent (asked at sending
// time) the event goes through the before-send hook and is posted to the
// DSN's address on a worker thread; without, nothing is sent. Answers
// whether a crash file was found.
bool send_pending_report(const std::filesystem::path& dir, const Dsn& dsn, const ReportSettings& settings,
                         const std::string& event_id);

// Posts one event as an envelope; answers the HTTP status (0 when the
// request failed). Used for reports that already passed the hook.
long post_event(const Dsn& dsn, const Json& event);

}  // namespace tovira::diagnostics
