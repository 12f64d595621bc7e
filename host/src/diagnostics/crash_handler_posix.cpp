#include "diagnostics/crash_handler.h"
#include "diagnostics/crash_report_text.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tovira::diagnostics {

namespace {

constexpr size_t kPathMax = 4096;
constexpr int kMaxFrames = 64;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

char g_path[kPathMax];
std::atomic<bool> g_writing{false};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

void write_report(const char* kind, int sig, const char* name) {
  if (g_writing.exchange(true)) return;  // one report per death
  void* raw[kMaxFrames];
  const int count = backtrace(raw, kMaxFrames);
  uintptr_t frames[kMaxFrames];
  for (int i = 0; i < count; ++i) frames[i] = reinterpret_cast<uintptr_t>(raw[i]);
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);

  ReportText out;
  format_crash_report(out, kind, static_cast<unsigned>(sig), name, static_cast<unsigned long long>(now.tv_sec),
                      frames, count);

  int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < out.len) {
    ssize_t n = ::write(fd, out.buf + done, out.len - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
}

void on_signal(int sig, siginfo_t*, void*) {
  write_report("signal", sig, signal_name(sig));
  // SA_RESETHAND restored the default action: die of the same signal.
  ::raise(sig);
}

[[noreturn]] void on_terminate() {
  // Only the fact of an uncaught exception is kept: its text may carry
  // whatever the failing code put into it.
  write_report("exception", SIGABRT, "uncaught exception");
  std::abort();
}

}  // namespace

bool install_crash_handler(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  const std::string path = pending_report_path(dir).string();
  if (path.size() + 1 > kPathMax) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::memcpy(g_path, path.c_str(), path.size() + 1);

  // backtrace() loads its unwinder on first use, which is not safe inside a
  // signal handler: use it once now.
  void* warm[2];
  backtrace(warm, 2);

  static char* alt_stack = static_cast<char*>(std::malloc(SIGSTKSZ * 4));
  stack_t ss {};
  ss.ss_sp = alt_stack;
  ss.ss_size = SIGSTKSZ * 4;
  sigaltstack(&ss, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
  std::set_terminate(on_terminate);
  return true;
}

}  // namespace tovira::diagnostics
