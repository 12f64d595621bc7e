// Entry of the desktop program on the linux platform.
#pragma once

namespace tovira::platform::linux_desktop {

// Runs the desktop program: hands the command line to an instance that
// already runs (and answers 0 at once), otherwise initialises GTK (failing
// with a clear message when there is no display), creates the platform and
// the host, starts it and runs the event loop. Answers the process exit code:
// the loop's code (0 after shell_quit), 1 when the start failed.
// With TOVIRA_TEST_CONTROL set to a socket path it also serves the
// test-control protocol there.
int run_desktop(int argc, char** argv);

}  // namespace tovira::platform::linux_desktop
