// The GLib main loop as the platform's event loop and clock.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/platform.h"

typedef struct _GMainLoop GMainLoop;

namespace tovira::platform::linux_desktop {

class GLibLoop : public EventLoop, public Clock {
 public:
  GLibLoop();
  ~GLibLoop() override;

  // Queues `task` as an idle source on the default main context. Any thread.
  void post(std::function<void()> task) override;
  // A one-shot g_timeout source (monotonic clock). Loop thread only.
  TimerId start_timer(int64_t delay_ms, std::function<void()> task) override;
  void cancel_timer(TimerId id) override;
  // Runs the default main context until `quit`; answers the code given there.
  int run() override;
  // Stops `run` with `code` (the first code wins). Any thread.
  void quit(int code) override;
  bool quitting() const { return quit_requested_.load(); }

  // Wall clock from g_get_real_time, monotonic from g_get_monotonic_time.
  double now_ms() override;
  int64_t monotonic_ms() override;

 private:
  struct Timer;
  static int fire(void* data);
  GMainLoop* loop_;
  std::mutex mutex_;
  std::atomic<bool> quit_requested_{false};
  int exit_code_ = 0;
  TimerId next_timer_ = 1;
  std::map<TimerId, unsigned> sources_;  // pending timers -> GLib source id
};

}  // namespace tovira::platform::linux_desktop
