// The text of a crash file, built by the crash handlers of both systems
// without allocating: the process is already broken when they run.
//
//   {"kind":"signal","signal":11,"name":"SIGSEGV","time":1700000000,"frames":["0x4005d0",...]}
//
// `kind` is "signal" (POSIX signal), "seh" (Windows structured exception;
// `signal` holds its code) or "exception" (an uncaught C++ exception).
// Frames are return addresses, innermost first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovira::diagnostics {

struct ReportText {
  char buf[8192];
  size_t len = 0;

  void put(const char* s) {
    while (*s && len < sizeof buf) buf[len++] = *s++;
  }
  void put_unsigned(unsigned long long v) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n && len < sizeof buf) buf[len++] = digits[--n];
  }
  void put_hex(uintptr_t v) {
    static const char kHex[] = "0123456789abcdef";
    char digits[20];
    int n = 0;
    do {
      digits[n++] = kHex[v & 0xF];
      v >>= 4;
    } while (v && n < 20);
    put("0x");
    while (n && len < sizeof buf) buf[len++] = digits[--n];
  }
};

inline void format_crash_report(ReportText& out, const char* kind, unsigned long long code, const char* name,
                                unsigned long long unix_time, const uintptr_t* frames, int count) {
  out.put("{\"kind\":\"");
  out.put(kind);
  out.put("\",\"signal\":");
  out.put_unsigned(code);
  out.put(",\"name\":\"");
  out.put(name);
  out.put("\",\"time\":");
  out.put_unsigned(unix_time);
  out.put(",\"frames\":[");
  for (int i = 0; i < count; ++i) {
    if (i) out.put(",");
    out.put("\"");
    out.put_hex(frames[i]);
    out.put("\"");
  }
  out.put("]}\n");
}

}  // namespace tovira::diagnostics
