// Entry of the desktop program on the windows platform.
#pragma once

namespace tovira::platform::windows {

// Runs the desktop program: hands the command line to an instance that
// already runs (and answers 0 at once), otherwise makes the process
// per-monitor DPI aware (v2), enters a single-threaded COM apartment (which
// WebView2 needs), creates the platform and the host, starts it and runs the
// message loop. Answers the process exit code: the loop's code (0 after
// shell_quit), 1 when the start failed. The command line is read as UTF-16
// (GetCommandLineW), so arguments outside the ANSI code page survive.
int run_desktop();

}  // namespace tovira::platform::windows
