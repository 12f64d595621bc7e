#pragma once
// `POST /functions/v1/ai-parse`: free text in, proposed actions out.
//
// Request (JSON object): `text` (1 to 1000 characters after trimming),
// `locale` ("de" or "en"), `timeZone` (IANA name; an unknown zone reads as
// UTC), `projects` (at most 200 objects with `id` and `name`, the user's open
// projects). Answer 200: `proposals` (each `id`, `action`, `payload`),
// `rejected` (clauses that gave nothing), `refused` (always false: the rules
// never decline a text they may read).
//
// Failures answer `{"error": code}`: 400 "invalid_request" (not an object,
// wrong field types), "text_empty", "text_too_long"; 401 without a valid
// access token; 405 for another method; 429 "daily_limit" once the user has
// had the day's allowance of parses (counted per user and UTC day; refused
// requests do not count).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "http/types.h"
#include "util/clock.h"

namespace tovira::backend {

class Auth;

namespace assistant {

inline constexpr size_t kDefaultDailyAllowance = 100;
inline constexpr size_t kMaxTextLength = 1000;
inline constexpr size_t kMaxProjects = 200;

// Parses left per user and day. Forgets earlier days as soon as a new one begins.
class DailyAllowance {
 public:
  DailyAllowance(const Clock& clock, size_t per_day) : clock_(clock), per_day_(per_day) {}
  // Takes one use for `user`; false when the day's allowance is spent.
  bool take(const std::string& user);

 private:
  const Clock& clock_;
  size_t per_day_;
  std::mutex mutex_;
  int64_t day_ = -1;
  std::map<std::string, size_t> used_;
};

class AssistantFunction {
 public:
  AssistantFunction(Auth& auth, const Clock& clock, size_t daily_allowance)
      : auth_(auth), clock_(clock), allowance_(clock, daily_allowance) {}

  Response handle(const Request& req);

 private:
  Auth& auth_;
  const Clock& clock_;
  DailyAllowance allowance_;
};

}  // namespace assistant
}  // namespace tovira::backend
