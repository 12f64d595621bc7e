// Capturing a fatal signal, a Windows structured exception or an uncaught
// exception (crash_handler_posix.cpp, crash_handler_windows.cpp).
//
// The handler runs in a process that is already broken, so it only uses
// async-signal-safe calls (on Windows: no allocation, kernel calls only) on
// memory prepared at installation: it writes a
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

// Installs the handlers and the terminate handler. POSIX: the signals
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP, on an alternate stack
// so a stack overflow is caught too. Windows: the unhandled-exception filter
// (with stack kept in reserve for an overflow) and SIGABRT. Answers false when `dir` is empty or its path too long.
bool install_crash_handler(const std::filesystem::path& dir);

}  // namespace tovira::diagnostics
