// The rate limiter on fake time: limits per key, and memory that stays
// bounded however many keys callers invent.
#include <gtest/gtest.h>

#include "util/rate_limit.h"

using namespace tovira::backend;

TEST(RateLimiter, LimitsEachKeyWithinItsWindow) {
  FakeClock clock(1000000);
  RateLimiter limiter(clock);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.hit("a", 3, 60000));
  EXPECT_FALSE(limiter.hit("a", 3, 60000));
  EXPECT_TRUE(limiter.hit("b", 3, 60000)) << "keys are counted apart";
  clock.advance(60000);
  EXPECT_TRUE(limiter.hit("a", 3, 60000)) << "hits older than the window no longer count";
}

TEST(RateLimiter, KeepsAtMostMaxKeysForgettingPassedWindowsFirst) {
  FakeClock clock(1000000);
  RateLimiter limiter(clock, 3);
  EXPECT_TRUE(limiter.hit("old", 1, 1000));
  clock.advance(10);
  EXPECT_TRUE(limiter.hit("busy1", 1, 60000));
  EXPECT_TRUE(limiter.hit("busy2", 1, 60000));
  clock.advance(1000);  // the window of "old" has passed; the others are still limited
  EXPECT_TRUE(limiter.hit("new", 1, 60000));
  EXPECT_EQ(limiter.size(), 3u);
  EXPECT_FALSE(limiter.hit("busy1", 1, 60000)) << "a key within its window was kept";
  EXPECT_FALSE(limiter.hit("busy2", 1, 60000));

  // A flood of invented keys never grows the map beyond its bound.
  for (int i = 0; i < 10000; ++i) limiter.hit("flood" + std::to_string(i), 1, 60000);
  EXPECT_EQ(limiter.size(), 3u);
}
