/*
 * Fills a buffer from the system's cryptographic generator: ProcessPrng, looked up once at run
 * time, first, and BCryptGenRandom as the fallback.
 */
#include "platform/windows/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/platform.h"
#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

ProcessPrngFn process_prng() {
  static const ProcessPrngFn fn = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return ProcessPrngFn{};
    return reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
  }();
  return fn;
}

}  // namespace

void system_random(std::span<uint8_t> out) {
  if (out.empty()) return;
  // A missing function or a FALSE result falls through to BCryptGenRandom.
  if (auto prng = process_prng(); prng && prng(out.data(), out.size())) return;
  size_t done = 0;
  while (done < out.size()) {
    // BCryptGenRandom takes a ULONG length, so the buffer is filled in pieces of at most
    // 0x7fffffff bytes.
    const ULONG chunk = ULONG(std::min<size_t>(out.size() - done, 0x7fffffff));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Negative NTSTATUS values are errors.
    if (status < 0) throw PlatformError("random generator failed: NTSTATUS " + std::to_string(uint32_t(status)));
    done += chunk;
  }
}

}  // namespace tovira::platform::windows
