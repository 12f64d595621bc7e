// The GLib event loop behind the platform's EventLoop.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/linux/loop.h"

namespace tovira::platform::linux_desktop {
namespace {

// Timers are started out of due order. The expected 0, 20, 30 shows they fire by delay, and the
// missing 10 shows the cancellation held. The quit timer has the longest delay, so every other
// timer is due before it.
TEST(GLibLoop, TimersFireInDueOrderCancelledOnesNeverAndQuitGivesTheCode) {
  GLibLoop loop;
  std::vector<int> fired;
  loop.start_timer(30, [&] { fired.push_back(30); });
  const TimerId cancelled = loop.start_timer(10, [&] { fired.push_back(-1); });
  loop.start_timer(0, [&] { fired.push_back(0); });
  loop.start_timer(20, [&] { fired.push_back(20); });
  loop.cancel_timer(cancelled);
  loop.cancel_timer(cancelled);  // twice, and unknown ids, are ignored
  loop.cancel_timer(999999);
  loop.start_timer(60, [&] { loop.quit(7); });
  EXPECT_EQ(loop.run(), 7);
  EXPECT_EQ(fired, (std::vector<int>{0, 20, 30}));
}

// Four threads post 25 tasks each, and the hundredth task quits. Each task records whether it ran
// on the thread that created the loop and calls run.
TEST(GLibLoop, TasksPostedFromOtherThreadsRunOnTheLoopThread) {
  GLibLoop loop;
  const auto loop_thread = std::this_thread::get_id();
  int ran = 0;
  bool all_on_loop_thread = true;
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      for (int k = 0; k < 25; ++k) {
        loop.post([&] {
          // ran and the flag are plain variables; the test relies on every task running on the one
          // loop thread.
          all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
          if (++ran == 100) loop.quit(0);
        });
      }
    });
  }
  EXPECT_EQ(loop.run(), 0);
  for (auto& t : posters) t.join();
  EXPECT_EQ(ran, 100);
  EXPECT_TRUE(all_on_loop_thread);
}

TEST(GLibLoop, AQuitBeforeRunOrFromAnotherThreadIsNotLost) {
  {
    GLibLoop loop;
    // A quit issued before run must not be dropped: run returns at once with the stored code.
    loop.quit(3);
    loop.quit(4);  // the first code wins
    EXPECT_EQ(loop.run(), 3);
  }
  {
    GLibLoop loop;
    // The quitter may call quit before or after run starts; either way run must return 5.
    std::thread quitter([&] { loop.quit(5); });
    EXPECT_EQ(loop.run(), 5);
    quitter.join();
  }
}

}  // namespace
}  // namespace tovira::platform::linux_desktop
