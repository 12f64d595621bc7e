/*
 * Runs a Win32 message loop that also carries cross-thread tasks and monotonic timers. post queues
 * a task from any thread and sends one wake message to a message window, whose handler drains the
 * queue on the loop thread. Timers are keyed by due time and id, and run fires the due ones, pumps
 * messages, then waits until the next due time or new input. quit sets an atomic flag that is
 * checked between tasks, timers and messages, so the loop stops at the next check.
 */
#include "platform/windows/loop.h"

#include <vector>

namespace tovira::platform::windows {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;

int64_t performance_counter_ms() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return int64_t(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Whole seconds and the remainder are scaled separately so the counter is never multiplied by
  // 1000 whole: at 10,000,000 ticks per second, 25,000,000 ticks give 2 × 1000 + 5,000,000 × 1000
  // / 10,000,000 = 2500 ms.
  return int64_t(now.QuadPart / frequency * 1000 + now.QuadPart % frequency * 1000 / frequency);
}

}  // namespace

Win32Loop::Win32Loop(Monotonic monotonic) : monotonic_(monotonic ? std::move(monotonic) : performance_counter_ms) {
  window_ = std::make_unique<MessageWindow>(true, [this](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kWakeMessage) return std::nullopt;
    drain_tasks();
    return 0;
  });
}

Win32Loop::~Win32Loop() = default;

void Win32Loop::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    tasks_.push_back(std::move(task));
    // Only the first post since the last drain sends a message.
    wake = !wake_posted_;
    wake_posted_ = true;
  }
  // One wake message stands for every task queued until it is handled.
  if (wake) PostMessageW(window_->hwnd(), kWakeMessage, 0, 0);
}

void Win32Loop::drain_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> g(mutex_);
    batch.swap(tasks_);
    // Reset under the same lock as the swap, so a task posted while this batch runs sends a fresh
    // wake.
    wake_posted_ = false;
  }
  for (auto& task : batch) {
    // After quit, the rest of the batch is dropped unrun.
    if (quit_requested_.load()) return;
    task();
  }
}

TimerId Win32Loop::start_timer(int64_t delay_ms, std::function<void()> task) {
  const TimerId id = next_timer_++;
  const int64_t due = monotonic_() + (delay_ms > 0 ? delay_ms : 0);
  // Keying by (due, id) orders timers with equal due times by start order, and due_of_ lets cancel
  // find the key from the id alone.
  timers_.emplace(std::make_pair(due, id), std::move(task));
  due_of_[id] = due;
  return id;
}

void Win32Loop::cancel_timer(TimerId id) {
  auto it = due_of_.find(id);
  if (it == due_of_.end()) return;
  timers_.erase({it->second, id});
  due_of_.erase(it);
}

void Win32Loop::fire_due_timers() {
  // The timers due at this moment, in due order. One that a firing task
  // starts runs in a later round, after the messages that wait; one that a
  // firing task cancels does not run.
  const int64_t now = monotonic_();
  std::vector<std::pair<int64_t, TimerId>> due;
  for (const auto& [key, task] : timers_) {
    if (key.first > now) break;
    due.push_back(key);
  }
  for (const auto& key : due) {
    if (quit_requested_.load()) return;
    auto it = timers_.find(key);
    if (it == timers_.end()) continue;
    auto task = std::move(it->second);
    // The task is moved out and its entry erased before it runs, so it may cancel or start timers,
    // its own id included, without touching an entry in use.
    timers_.erase(it);
    due_of_.erase(key.second);
    task();
  }
}

unsigned long Win32Loop::wait_ms() {
  if (timers_.empty()) return INFINITE;
  const int64_t left = timers_.begin()->first.first - monotonic_();
  if (left <= 0) return 0;
  // The cap keeps a far-off timer from reaching INFINITE and becoming an endless wait.
  return left > 0x7fffffff ? 0x7fffffffUL : static_cast<unsigned long>(left);
}

bool Win32Loop::pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Someone called PostQuitMessage: end with its code.
      quit(int(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (quit_requested_.load()) return true;
  }
  return true;
}

void Win32Loop::run_pending() {
  fire_due_timers();
  if (!quit_requested_.load()) pump_messages();
}

int Win32Loop::run() {
  while (!quit_requested_.load()) {
    fire_due_timers();
    if (quit_requested_.load()) break;
    if (!pump_messages()) break;
    if (quit_requested_.load()) break;
    // With MWMO_INPUTAVAILABLE the wait also returns for input already in the queue, not only for
    // input that arrives during the wait.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait_ms(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  std::lock_guard<std::mutex> g(mutex_);
  return exit_code_;
}

void Win32Loop::quit(int code) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Only the first quit sets the exit code; later calls, including the one made for WM_QUIT,
    // return here.
    if (quit_requested_.load()) return;
    exit_code_ = code;
    quit_requested_.store(true);
  }
  // Wakes a loop that waits for messages.
  PostMessageW(window_->hwnd(), kWakeMessage, 0, 0);
}

double Win32Loop::now_ms() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;  // 100 ns since 1601
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
  // Subtracting the Unix epoch in 100 ns ticks and dividing by 10,000 gives milliseconds since
  // 1970 as a double.
  return double(ticks - kUnixEpoch) / 10000.0;
}

int64_t Win32Loop::monotonic_ms() { return monotonic_(); }

}  // namespace tovira::platform::windows
