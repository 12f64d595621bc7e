#pragma once
// Sliding-window rate limiter on the injectable clock: at most `limit` hits
// per `window_ms` for each key.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "util/clock.h"

namespace tovira::backend {

class RateLimiter {
 public:
  explicit RateLimiter(const Clock& clock) : clock_(clock) {}

  // Records a hit for `key` and says whether it is within the limit.
  bool hit(const std::string& key, size_t limit, int64_t window_ms) {
    int64_t now = clock_.now_ms();
    auto& q = hits_[key];
    while (!q.empty() && q.front() <= now - window_ms) q.pop_front();
    if (q.size() >= limit) return false;
    q.push_back(now);
    return true;
  }

 private:
  const Clock& clock_;
  std::map<std::string, std::deque<int64_t>> hits_;
};

}  // namespace tovira::backend
