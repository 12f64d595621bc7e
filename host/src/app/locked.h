// A value behind a mutex that remembers failures.
//
// Every host state lives in a `Locked<T>`. C++ mutexes do not poison, so the
// guard does it: when an exception leaves the scope of a guard (the holder
// failed half-way through a change), the lock is marked broken and every
// later `lock()` throws `PoisonedLock`, whose text is what commands answer.
// Code that must go on with defaults when a lock is broken catches it.
#pragma once

#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tovira {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

class PoisonedLock : public std::runtime_error {
 public:
  PoisonedLock() : std::runtime_error(kPoisonedLockText) {}
};

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T* operator->() { return &owner_->value_; }
    T& operator*() { return owner_->value_; }

   private:
    friend class Locked;
    explicit Guard(Locked* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    Locked* owner_;
    int exceptions_;
  };

  // Takes the lock. Throws PoisonedLock when an earlier holder failed.
  Guard lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      throw PoisonedLock();
    }
    return Guard(this);
  }

  bool poisoned() {
    std::lock_guard<std::mutex> g(mutex_);
    return poisoned_;
  }

  // Marks the lock broken; for tests of the failure paths.
  void poison() {
    std::lock_guard<std::mutex> g(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace tovira
