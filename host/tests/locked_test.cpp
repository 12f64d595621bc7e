/*
 * Checks when Locked<T> becomes poisoned. An exception that leaves a scope while that scope holds
 * the guard poisons the state, and from then on every lock() throws PoisonedLock. An exception
 * handled inside the scope does not poison it. A guard taken and released during another
 * exception's unwinding does not poison it either.
 */
#include "app/locked.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tovira {
namespace {

TEST(Locked, FailureWhileHeldPoisonsEveryLaterUser) {
  Locked<int> state(1);
  { *state.lock() = 2; }
  EXPECT_EQ(*state.lock(), 2);
  EXPECT_THROW(
      {
        auto guard = state.lock();
        *guard = 3;
        throw std::runtime_error("failed half-way");
      },
      std::runtime_error);
  EXPECT_TRUE(state.poisoned());
  try {
    // The lock() call is expected to throw, so FAIL is reached only if a poisoned lock still hands
    // out a guard.
    state.lock();
    FAIL() << "lock() should throw";
  } catch (const PoisonedLock& e) {
    EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
  }
}

TEST(Locked, ExceptionCaughtInsideTheScopeDoesNotPoison) {
  Locked<int> state(0);
  {
    auto guard = state.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
    *guard = 5;
  }
  EXPECT_FALSE(state.poisoned());
  EXPECT_EQ(*state.lock(), 5);
}

TEST(Locked, GuardTakenDuringUnwindingOfAnotherFailureIsNotBlamed) {
  Locked<int> state(0);
  struct Cleanup {
    Locked<int>& s;
    ~Cleanup() { *s.lock() = 9; }  // runs while an exception is in flight
  };
  try {
    Cleanup c{state};
    throw std::runtime_error("elsewhere");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(state.poisoned());
}

}  // namespace
}  // namespace tovira
