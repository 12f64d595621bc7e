// The Win32 message loop behind the platform's EventLoop and Clock: timers
// on a clock the test steps by hand, tasks from other threads, quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/windows/loop.h"

namespace tovira::platform::windows {
namespace {

// Holds the time the loop reads through the lambda given to Win32Loop; tests move it by hand, so
// due times are exact instead of depending on real time.
struct FakeTime {
  int64_t now = 1000;
};

// Trace from 1000: only the 0 ms timer is due at once; at 1019 the two 20 ms timers are one short;
// at 1020 both fire in start order; the 30 ms timer fires by 1120; the cancelled 10 ms one never
// does.
TEST(Win32Loop, TimersFireInDueOrderWhenTheClockReachesThemAndCancelledOnesNever) {
  FakeTime time;
  Win32Loop loop([&] { return time.now; });
  std::vector<int> fired;
  loop.start_timer(30, [&] { fired.push_back(30); });
  const TimerId cancelled = loop.start_timer(10, [&] { fired.push_back(-1); });
  loop.start_timer(0, [&] { fired.push_back(0); });
  loop.start_timer(20, [&] { fired.push_back(20); });
  loop.start_timer(20, [&] { fired.push_back(21); });  // same due time: start order
  loop.cancel_timer(cancelled);
  loop.cancel_timer(cancelled);  // twice, and unknown ids, are ignored
  loop.cancel_timer(999999);

  loop.run_pending();
  EXPECT_EQ(fired, (std::vector<int>{0}));
  time.now += 19;
  loop.run_pending();
  EXPECT_EQ(fired, (std::vector<int>{0})) << "nothing is due before its time";
  time.now += 1;
  loop.run_pending();
  EXPECT_EQ(fired, (std::vector<int>{0, 20, 21}));
  time.now += 100;
  loop.run_pending();
  EXPECT_EQ(fired, (std::vector<int>{0, 20, 21, 30}));
}

// Both 10 ms timers come due at 1010; the first cancels the second before its turn, and the 0 ms
// timer it starts runs only on the next run_pending call.
TEST(Win32Loop, ATimerStartedOrCancelledByAFiringTaskTakesEffectInOrder) {
  FakeTime time;
  Win32Loop loop([&] { return time.now; });
  std::vector<std::string> fired;
  TimerId later = 0;
  loop.start_timer(10, [&] {
    fired.push_back("first");
    loop.cancel_timer(later);  // due at the same moment, but cancelled first
    loop.start_timer(0, [&] { fired.push_back("started inside"); });
  });
  // The first timer's lambda reads later by reference when it fires, so it sees this id even
  // though it is assigned after that timer was started.
  later = loop.start_timer(10, [&] { fired.push_back("cancelled"); });
  time.now += 10;
  loop.run_pending();
  EXPECT_EQ(fired, (std::vector<std::string>{"first"})) << "a timer started while firing waits for the next round";
  loop.run_pending();
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "started inside"}));
}

// Trace: the posted task moves the clock to 1100, the 100 ms timer fires and posts a step to 1400;
// then both 400 ms timers are due and fire in start order, the quitting one second, so run returns
// 7 after recording 100 and 400.
TEST(Win32Loop, RunWaitsForTheStepsOfTheClockAndEndsWithTheQuitCode) {
  FakeTime time;
  Win32Loop loop([&] { return time.now; });
  std::vector<int> fired;
  loop.start_timer(400, [&] { fired.push_back(400); });
  loop.start_timer(100, [&] {
    fired.push_back(100);
    // The clock moves on as the next task says, not as real time passes.
    loop.post([&] { time.now += 300; loop.post([] {}); });
  });
  loop.start_timer(400, [&] { loop.quit(7); });
  loop.post([&] { time.now += 100; });
  EXPECT_EQ(loop.run(), 7);
  EXPECT_EQ(fired, (std::vector<int>{100, 400}));
}

// Four threads post 250 tasks each and the 1000th task quits; seen[i] must read 0 to 249 in order
// for each poster. ran and all_on_loop_thread are changed only inside tasks, so only the loop
// thread writes them.
TEST(Win32Loop, TasksPostedFromOtherThreadsRunOnTheLoopThreadInTheOrderOfEachPoster) {
  Win32Loop loop;
  const auto loop_thread = std::this_thread::get_id();
  int ran = 0;
  bool all_on_loop_thread = true;
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&, i] {
      for (int k = 0; k < 250; ++k) {
        loop.post([&, i, k] {
          all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
          seen[size_t(i)].push_back(k);
          if (++ran == 1000) loop.quit(0);
        });
      }
    });
  }
  // The posters are joined only after run returns; the quit comes from the last task, so all 1000
  // have run by then.
  EXPECT_EQ(loop.run(), 0);
  for (auto& t : posters) t.join();
  EXPECT_EQ(ran, 1000);
  EXPECT_TRUE(all_on_loop_thread);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), 250u);
    for (int k = 0; k < 250; ++k) EXPECT_EQ(s[size_t(k)], k);
  }
}

TEST(Win32Loop, AQuitBeforeRunOrFromAnotherThreadIsNotLostAndTheFirstCodeWins) {
  {
    Win32Loop loop;
    // A quit before run is kept, and the later quit(4) does not replace its code.
    loop.quit(3);
    loop.quit(4);
    EXPECT_EQ(loop.run(), 3);
  }
  {
    Win32Loop loop;
    // This quit may land before or after run starts; run returns 5 either way.
    std::thread quitter([&] { loop.quit(5); });
    EXPECT_EQ(loop.run(), 5);
    quitter.join();
  }
  {
    // Window messages of the loop's thread are dispatched while it runs.
    Win32Loop loop;
    PostQuitMessage(9);  // WM_QUIT from elsewhere ends the loop with its code
    EXPECT_EQ(loop.run(), 9);
  }
}

TEST(Win32Loop, TheWallClockIsMillisecondsSince1970) {
  Win32Loop loop;
  const double before = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count());
  const double now = loop.now_ms();
  const double after = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count());
  // One millisecond of slack on each side allows for rounding between the two clocks.
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
  const int64_t m1 = loop.monotonic_ms();
  const int64_t m2 = loop.monotonic_ms();
  // The monotonic clock only has to not go backwards between two reads.
  EXPECT_LE(m1, m2);
}

}  // namespace
}  // namespace tovira::platform::windows
