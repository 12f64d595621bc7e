#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "diagnostics/crash_handler.h"
#include "diagnostics/crash_report_text.h"

namespace tovira::diagnostics {

namespace {

// The handlers run in a broken process, possibly on an overflowed stack:
// they allocate nothing and use only what was prepared at installation (the
// path) and kernel calls (the file, the unwinder's table lookups).
constexpr size_t kPathMax = 32768;
constexpr int kMaxFrames = 64;

wchar_t g_path[kPathMax];
std::atomic<bool> g_writing{false};

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000374: return "STATUS_HEAP_CORRUPTION";
    case 0xC0000409: return "STATUS_STACK_BUFFER_OVERRUN";
    default: return "exception";
  }
}

unsigned long long unix_seconds() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - 116444736000000000ULL) / 10000000ULL;  // 100 ns since 1601 -> s since 1970
}

// The return addresses from the faulting instruction outwards, by the
// unwind tables of the images (x64 code always has them; a function without
// an entry is a leaf whose return address is at the stack pointer).
int walk_from(CONTEXT context, uintptr_t* frames) {
  int n = 0;
  while (n < kMaxFrames && context.Rip) {
    frames[n++] = static_cast<uintptr_t>(context.Rip);
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (function) {
      PVOID handler_data = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data, &establisher,
                       nullptr);
    } else {
      if (!context.Rsp) break;
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
    }
  }
  return n;
}

void write_report(const char* kind, unsigned long long code, const char* name, const CONTEXT* context) {
  if (g_writing.exchange(true)) return;  // one report per death
  uintptr_t frames[kMaxFrames];
  int count = 0;
  if (context) {
    count = walk_from(*context, frames);
  } else {
    void* raw[kMaxFrames];
    count = RtlCaptureStackBackTrace(1, kMaxFrames, raw, nullptr);
    for (int i = 0; i < count; ++i) frames[i] = reinterpret_cast<uintptr_t>(raw[i]);
  }
  ReportText out;
  format_crash_report(out, kind, code, name, unix_seconds(), frames, count);

  // A link in the report's place is replaced, never followed.
  HANDLE file = CreateFileW(g_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < out.len) {
    DWORD written = 0;
    if (!WriteFile(file, out.buf + done, DWORD(out.len - done), &written, nullptr) || written == 0) break;
    done += written;
  }
  FlushFileBuffers(file);
  CloseHandle(file);
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  write_report("seh", code, exception_name(code), info->ContextRecord);
  // The system goes on as it would have without us (error reporting, end).
  return EXCEPTION_CONTINUE_SEARCH;
}

// abort() (a failed check of a library, say) raises SIGABRT, which the C
// runtime handles without an exception.
void on_abort(int) {
  write_report("signal", SIGABRT, "SIGABRT", nullptr);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

[[noreturn]] void on_terminate() {
  // Only the fact of an uncaught exception is kept: its text may carry
  // whatever the failing code put into it.
  write_report("exception", SIGABRT, "uncaught exception", nullptr);
  std::abort();
}

}  // namespace

bool install_crash_handler(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  const std::wstring path = pending_report_path(dir).wstring();
  if (path.size() + 1 > kPathMax) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  path.copy(g_path, path.size());
  g_path[path.size()] = L'\0';

  // Room for the filter when the stack itself has overflowed (this thread;
  // the others get the system's guard page).
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  // The stack walker, once now, before anything is broken.
  void* raw[2];
  RtlCaptureStackBackTrace(0, 2, raw, nullptr);

  SetUnhandledExceptionFilter(on_exception);
  std::signal(SIGABRT, on_abort);
  std::set_terminate(on_terminate);
  return true;
}

}  // namespace tovira::diagnostics
