// The system's random generator.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/windows/random.h"

namespace tovira::platform::windows {
namespace {

TEST(SystemRandom, FillsEveryByteAndNoTwoDrawsAreAlike) {
  std::array<uint8_t, 32> a{}, b{};
  system_random(a);
  system_random(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<uint8_t, 32>{}));
  // A large buffer is filled to its end (the last 64 bytes are not all zero).
  std::vector<uint8_t> big(1 << 20, 0);
  system_random(big);
  int nonzero = 0;
  for (size_t i = big.size() - 64; i < big.size(); ++i) nonzero += big[i] != 0;
  EXPECT_GT(nonzero, 32);
  system_random(std::span<uint8_t>());  // nothing asked: nothing happens
}

}  // namespace
}  // namespace tovira::platform::windows
