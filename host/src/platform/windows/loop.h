// The Win32 message loop as the platform's event loop and clock.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/platform.h"
#include "platform/windows/message_window.h"

namespace tovira::platform::windows {

// The loop belongs to the thread that constructs it: `run` must be called
// there, and every window that thread creates is served by it. Tasks from
// other threads are queued and announced to a message-only window; timers
// are kept here, ordered by their due time on the monotonic clock, and the
// loop waits for messages no longer than until the next one is due.
class Win32Loop : public EventLoop, public Clock {
 public:
  using Monotonic = std::function<int64_t()>;
  // `monotonic` measures timer delays; the system's performance counter
  // unless a test hands in a clock it steps itself.
  explicit Win32Loop(Monotonic monotonic = {});
  ~Win32Loop() override;

  void post(std::function<void()> task) override;
  TimerId start_timer(int64_t delay_ms, std::function<void()> task) override;
  void cancel_timer(TimerId id) override;
  int run() override;
  // Ends `run` with `code`; the first code wins. Any thread.
  void quit(int code) override;

  // Wall clock from GetSystemTimePreciseAsFileTime; monotonic milliseconds
  // from the performance counter (or the injected clock).
  double now_ms() override;
  int64_t monotonic_ms() override;

  // Runs due timers and the messages already queued, without waiting.
  // For tests that drive the loop step by step.
  void run_pending();

 private:
  void drain_tasks();
  void fire_due_timers();
  // Milliseconds until the next timer is due, INFINITE when none is.
  unsigned long wait_ms();
  bool pump_messages();  // false once WM_QUIT arrived

  Monotonic monotonic_;
  std::unique_ptr<MessageWindow> window_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_posted_ = false;
  std::atomic<bool> quit_requested_{false};
  int exit_code_ = 0;
  TimerId next_timer_ = 1;
  // (due, id) -> task; ids keep timers of one due time in start order.
  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, int64_t> due_of_;
};

}  // namespace tovira::platform::windows
