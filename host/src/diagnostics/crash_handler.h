// Capturing a fatal signal or an uncaught exception.
//
// The handler runs in a process that is already broken, so it only uses
// async-signal-safe calls on memory prepared at installation: it writes a
// small report (the signal, the return addresses of the stack, the time)
// into a file in the local data folder and lets the process die as it
// would have. Nothing is sent from the dying process; the next start picks
// the file up (crash_reports.h). The report never holds memory contents, so
// no command argument, token or task text can end up in it.
#pragma once

#include <filesystem>

namespace tovira::diagnostics {

// The file a crash leaves behind in `dir`.
std::filesystem::path pending_report_path(const std::filesystem::path& dir);

// Installs the signal handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, on an alternate stack so a stack overflow is caught too) and the
// terminate handler. Answers false when `dir` is empty or its path too long.
bool install_crash_handler(const std::filesystem::path& dir);

}  // namespace tovira::diagnostics
