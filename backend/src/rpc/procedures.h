#pragma once
// Procedures under /rest/v1/rpc/: apply_mutations (the push of the sync
// protocol), report_client, project_time_totals, app_funnel_count and
// export_my_data.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/account.h"
#include "http/types.h"
#include "store/access.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tovira::backend {

class Sharing;

// A push refused as a whole: its envelope cannot be read or it exceeds the
// bounds of one request. `code` is the database error code of the answer.
struct BatchError : std::invalid_argument {
  BatchError(std::string c, const std::string& message) : std::invalid_argument(message), code(std::move(c)) {}
  std::string code;
};

// One row written by a procedure, for the realtime feed.
struct RowChange {
  std::string table;
  std::string id;
  std::string type;                     // "INSERT" or "UPDATE"
  std::set<std::string> visible_before;  // watchers who could see the row before the change
};

class Procedures {
 public:
  // Bounds of one push. A batch beyond the mutation or operation count is
  // refused whole (BatchError, "54000"); a mutation beyond the operation
  // count is rejected alone. Senders batch 200 mutations.
  static constexpr size_t kMaxMutationsPerBatch = 1000;
  static constexpr size_t kMaxOpsPerMutation = 5000;
  static constexpr size_t kMaxOpsPerBatch = 50000;
  // Distinct (step, platform, version) counters app_funnel_count keeps.
  static constexpr size_t kMaxFunnelCounters = 2000;
  // How far an operation's clock stamp may lie ahead of the server's clock.
  static constexpr int64_t kMaxClockDriftMs = 24LL * 60 * 60 * 1000;

  Procedures(Store& store, const Clock& clock) : store_(store), access_(store), clock_(clock), account_(store, clock) {}

  // Answers a procedure call. `user` is empty for an anonymous caller (only
  // app_funnel_count accepts one). `watchers` are the users with a live
  // realtime channel; the rows changed are appended to `changes`.
  Response call(const std::string& name, const std::string& body, const std::string& user,
                const std::vector<std::string>& watchers, std::vector<RowChange>& changes);

  // Applies a batch of mutation records for `user` and returns one result per
  // mutation: "applied", "duplicate" (this user already sent this client_id)
  // or "rejected" with a code. A malformed or refused mutation is rejected
  // alone and the others still apply. Throws BatchError when the batch as a
  // whole cannot be taken (then nothing was written).
  nlohmann::json apply_mutations(const std::string& user, const nlohmann::json& batch,
                                 const std::vector<std::string>& watchers, std::vector<RowChange>& changes);

  // Whether the procedure may be called without an access token.
  static bool is_anonymous(const std::string& name) { return name == "app_funnel_count"; }
  Access& access() { return access_; }
  AccountService& account() { return account_; }
  // The online actions on memberships, invitations, links and notifications
  // go to `sharing`; without it they are refused ("42501").
  void set_sharing(Sharing* sharing) { sharing_ = sharing; }
  // A further procedure for signed-in callers, answered by `f` with the
  // call's arguments (a JSON object) and the caller's user id.
  using Procedure = std::function<Response(const nlohmann::json& args, const std::string& user)>;
  void add_procedure(const std::string& name, Procedure f) { extra_[name] = std::move(f); }
  // A further part of the user's data export (export_my_data): `f` adds the
  // members of data another service keeps.
  using ExportPart = std::function<void(nlohmann::json& out, const std::string& user)>;
  void add_export_part(ExportPart f) { export_parts_.push_back(std::move(f)); }

 private:
  Response project_time_totals(const nlohmann::json& args, const std::string& user);
  Response report_client(const nlohmann::json& args, const std::string& user);
  Response app_funnel_count(const nlohmann::json& args);

  Store& store_;
  Access access_;
  const Clock& clock_;
  AccountService account_;
  Sharing* sharing_ = nullptr;
  std::map<std::string, Procedure> extra_;
  std::vector<ExportPart> export_parts_;
};

}  // namespace tovira::backend
