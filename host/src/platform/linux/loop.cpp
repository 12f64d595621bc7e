/*
 * Wraps a GLib main loop on the default context as the event loop and clock. Posted tasks and
 * timers are heap objects carried as source data and freed by GLib's destroy notify; timers are
 * also tracked in sources_ under mutex_ so they can be cancelled by id.
 */
#include "platform/linux/loop.h"

#include <glib.h>

namespace tovira::platform::linux_desktop {

namespace {

struct PostedTask {
  std::function<void()> run;
};

gboolean run_posted(gpointer data) {
  auto* task = static_cast<PostedTask*>(data);
  task->run();
  // One-shot: the source is dropped after one run, and delete_posted then frees the task.
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<PostedTask*>(data); }

}  // namespace

struct GLibLoop::Timer {
  GLibLoop* loop;
  TimerId id;
  std::function<void()> task;
};

GLibLoop::GLibLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GLibLoop::~GLibLoop() { g_main_loop_unref(loop_); }

void GLibLoop::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new PostedTask{std::move(task)}, delete_posted);
}

int GLibLoop::fire(void* data) {
  auto* timer = static_cast<Timer*>(data);
  {
    std::lock_guard<std::mutex> g(timer->loop->mutex_);
    // The entry goes before the task runs, so cancelling a timer that already fired, even from
    // inside its task, finds nothing.
    timer->loop->sources_.erase(timer->id);
  }
  timer->task();
  return G_SOURCE_REMOVE;
}

TimerId GLibLoop::start_timer(int64_t delay_ms, std::function<void()> task) {
  std::lock_guard<std::mutex> g(mutex_);
  TimerId id = next_timer_++;
  auto* timer = new Timer{this, id, std::move(task)};
  // Zero or negative delays become 0 ms and fire on a following loop iteration.
  const guint interval = delay_ms <= 0 ? 0u : static_cast<guint>(delay_ms);
  sources_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, interval, fire, timer,
                                    [](gpointer d) { delete static_cast<Timer*>(d); });
  return id;
}

void GLibLoop::cancel_timer(TimerId id) {
  guint source = 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    source = it->second;
    sources_.erase(it);
  }
  // Removed outside the lock; GLib then calls the destroy notify, which deletes the Timer.
  g_source_remove(source);
}

int GLibLoop::run() {
  // After an earlier quit the flag is set, and run returns the stored code without entering the
  // loop.
  if (!quit_requested_.load()) g_main_loop_run(loop_);
  std::lock_guard<std::mutex> g(mutex_);
  return exit_code_;
}

void GLibLoop::quit(int code) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (quit_requested_.exchange(true)) return;
    exit_code_ = code;
  }
  g_main_loop_quit(loop_);
  // A quit that lands between run()'s flag check and g_main_loop_run would
  // be lost; the posted quit runs inside the loop and closes that gap.
  post([this] { g_main_loop_quit(loop_); });
}

double GLibLoop::now_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// 1500 µs gives 1.5 from now_ms but 1 here, since integer division truncates.
int64_t GLibLoop::monotonic_ms() { return g_get_monotonic_time() / 1000; }

}  // namespace tovira::platform::linux_desktop
