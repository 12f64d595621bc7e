#pragma once
// Account-level requests: the export of the caller's own data and the
// scheduled deletion of the account.
#include <nlohmann/json.hpp>
#include <string>

#include "http/types.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tovira::backend {

class AccountService {
 public:
  // Days between a deletion request and the deletion.
  static constexpr int64_t kDeletionDelayMs = 7LL * 24 * 60 * 60 * 1000;

  AccountService(Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  // Everything that is the caller's own: the account (id, e-mail, creation),
  // the profile, the rows the caller owns or created, the caller's own
  // memberships, history and pending deletion. Rows of other people that the
  // caller merely sees through sharing are left out, and so are tokens,
  // second-factor secrets and other people's addresses.
  nlohmann::json export_data(const std::string& user);

  // POST /functions/v1/account-delete with {"action": "request" | "cancel"}.
  // A request schedules the deletion 7 days ahead (a repeated request keeps
  // the first due date); a cancel removes it. Answers "scheduled" with
  // `dueAt`, "canceled" or "none" (nothing was scheduled).
  Response delete_function(const std::string& body, const std::string& user);

 private:
  Store& store_;
  const Clock& clock_;
};

}  // namespace tovira::backend
