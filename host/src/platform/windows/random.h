// The system's cryptographic random generator.
#pragma once

#include <cstdint>
#include <span>

namespace tovira::platform::windows {

// Fills `out` from ProcessPrng (bcryptprimitives.dll, Windows 10 and later),
// or BCryptGenRandom with the system's preferred generator where ProcessPrng
// is missing. Throws PlatformError when neither answers.
void system_random(std::span<uint8_t> out);

}  // namespace tovira::platform::windows
