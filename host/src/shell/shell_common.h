// Small helpers shared by the shell modules: pixel arithmetic with the
// shell's rounding rule, and running window calls under a state lock without
// breaking the lock when a window call fails.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <type_traits>
#include <utility>

#include "app/commands.h"
#include "app/locked.h"
#include "platform/platform.h"

namespace tovira::shell {

// Rounds to the nearest integer, halves away from zero, and saturates to the
// 32-bit signed range (NaN gives 0). Every pixel value of the shell goes
// through this or `round_u32`.
inline int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// As `round_i32`, clamped to 0..4294967295.
inline uint32_t round_u32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= 0) return 0;
  if (r >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

// Saturates a wide intermediate to the 32-bit signed range.
inline int32_t clamp_i32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Runs `f(value)` under the lock of `locked`. An expected failure thrown by
// `f` (a window call the platform refused: PlatformError; a feature's error
// text: CommandError) is an ordinary answer, not a broken state: it is caught
// inside the guard, so the lock is NOT marked broken, and rethrown once the
// lock is released. Anything else (a fault) escapes the guard and breaks the
// lock as usual. A broken lock throws `PoisonedLock` before `f` runs.
template <class T, class F>
auto with_lock(Locked<T>& locked, F&& f) -> decltype(f(std::declval<T&>())) {
  using R = decltype(f(std::declval<T&>()));
  std::exception_ptr failure;
  {
    auto guard = locked.lock();
    try {
      if constexpr (std::is_void_v<R>) {
        f(*guard);
        return;
      } else {
        return f(*guard);
      }
    } catch (const platform::PlatformError&) {
      failure = std::current_exception();
    } catch (const CommandError&) {
      failure = std::current_exception();
    }
  }
  std::rethrow_exception(failure);
}

}  // namespace tovira::shell
