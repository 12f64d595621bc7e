#pragma once
// Time source of the server. Everything with a deadline (token and code
// expiry, refresh reuse grace, rate limits, timestamps written into rows)
// reads the time through a Clock so tests can run on fake time.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace tovira::backend {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t now_ms() const = 0;
};

// The wall clock; used by the real server.
class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// A clock that only moves when told to; used by tests.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ms) : now_(start_ms) {}
  int64_t now_ms() const override { return now_.load(); }
  // Moves the clock forward by `ms` milliseconds.
  void advance(int64_t ms) { now_ += ms; }
  void set(int64_t ms) { now_ = ms; }

 private:
  std::atomic<int64_t> now_;
};

}  // namespace tovira::backend
