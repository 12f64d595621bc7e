/*
 * Names the one crash file that the handlers write and the next start reads.
 */
#include "diagnostics/crash_handler.h"

namespace tovira::diagnostics {

std::filesystem::path pending_report_path(const std::filesystem::path& dir) {
  return dir / "crash-report.json";
}

}  // namespace tovira::diagnostics
