// The registry of host states.
//
// Each feature creates its state once in the setup hook and registers it
// here; commands find it by type. States live until the process ends. A
// command that runs before its state exists fails with a clear text rather
// than touching nothing.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace tovira {

class StateRegistry {
 public:
  template <class T>
  T& add(std::unique_ptr<T> state) {
    std::lock_guard<std::mutex> g(mutex_);
    T* raw = state.get();
    states_[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(state));
    return *raw;
  }

  // The registered state of type T, or nullptr.
  template <class T>
  T* find() {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // The registered state of type T; throws when it was never registered.
  template <class T>
  T& get() {
    if (T* s = find<T>()) return *s;
    throw std::runtime_error(std::string("state not managed: ") + typeid(T).name());
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tovira
