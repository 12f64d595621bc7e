#pragma once
// Sliding-window rate limiter on the injectable clock: at most `limit` hits
// per `window_ms` for each key. Its memory is bounded: each key keeps at most
// `limit` hit times, and at most `max_keys` keys are held. When a new key
// would exceed that, keys whose window has passed are forgotten first and
// then the key that was hit least recently, so callers who invent keys
// (addresses, factor ids) cannot grow it without end.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "util/clock.h"

namespace tovira::backend {

class RateLimiter {
 public:
  static constexpr size_t kDefaultMaxKeys = 10000;

  explicit RateLimiter(const Clock& clock, size_t max_keys = kDefaultMaxKeys) : clock_(clock), max_keys_(max_keys) {}

  // Records a hit for `key` and says whether it is within the limit.
  bool hit(const std::string& key, size_t limit, int64_t window_ms) {
    int64_t now = clock_.now_ms();
    auto it = keys_.find(key);
    if (it == keys_.end()) {
      if (keys_.size() >= max_keys_) make_room(now);
      it = keys_.emplace(key, Entry{}).first;
    }
    Entry& e = it->second;
    e.window_ms = window_ms;
    while (!e.hits.empty() && e.hits.front() <= now - window_ms) e.hits.pop_front();
    e.last_ms = now;
    if (e.hits.size() >= limit) return false;
    e.hits.push_back(now);
    return true;
  }

  // Number of keys held (for tests of the bound).
  size_t size() const { return keys_.size(); }

 private:
  struct Entry {
    std::deque<int64_t> hits;
    int64_t window_ms = 0;
    int64_t last_ms = 0;
  };

  void make_room(int64_t now) {
    for (auto it = keys_.begin(); it != keys_.end();) {
      if (it->second.last_ms <= now - it->second.window_ms) it = keys_.erase(it);
      else ++it;
    }
    if (keys_.size() < max_keys_) return;
    auto oldest = keys_.begin();
    for (auto it = keys_.begin(); it != keys_.end(); ++it)
      if (it->second.last_ms < oldest->second.last_ms) oldest = it;
    keys_.erase(oldest);
  }

  const Clock& clock_;
  size_t max_keys_;
  std::map<std::string, Entry> keys_;
};

}  // namespace tovira::backend
