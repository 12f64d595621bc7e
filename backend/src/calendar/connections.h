#pragma once
// The provider side of calendar connections, simulated on one machine: the
// connect functions (`google-connect`, `microsoft-connect`) hand out the
// address of a consent page on the stand-in's own site; agreeing there
// creates or renews the user's connection and imports the account's
// calendars from iCalendar files (`--calendars DIR`: DIR/<account e-mail>/
// holds one .ics file per calendar of that account; .ics files directly in
// DIR form the calendars of every other account). The rows live in the
// `integrations` and `calendar_events` tables, read through the query layer.
//
// Online actions of connections arrive as mutations on `integrations` and
// are applied here inside the mutation's transaction.
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "http/types.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tovira::backend::calendar {

// A refused change: database error code and message.
struct Refusal {
  std::string code;
  std::string message;
};

// Applies one operation of a mutation on `integrations` for `user` (the
// caller holds the store lock inside the mutation's transaction). Deleting
// removes the connection and that account's events; updates take
// `calendar_selection` (at most 200 entries), `tasks_config`, `tasks_account`
// (true only, exclusive among the user's Google connections) and
// `blocks_target` (exclusive among all the user's connections, and only on a
// connection that may write). Returns the refusal, or nothing when applied.
std::optional<Refusal> apply_integration_op(Store& store, const std::string& user, const nlohmann::json& op);

class CalendarService {
 public:
  // How long a consent page address stays usable.
  static constexpr int64_t kStateTtlMs = 30LL * 60 * 1000;
  // Events are imported from this long before the consent to this long after it.
  static constexpr int64_t kImportBeforeMs = 400LL * 24 * 60 * 60 * 1000;
  static constexpr int64_t kImportAfterMs = 400LL * 24 * 60 * 60 * 1000;

  CalendarService(Store& store, const Clock& clock, std::string calendars_dir)
      : store_(store), clock_(clock), dir_(std::move(calendars_dir)) {}

  // POST /functions/v1/<provider>-connect for `user`; `origin` is the
  // stand-in's own origin the page address is built on.
  Response connect_function(const std::string& provider, const std::string& body, const std::string& user,
                            const std::string& origin);
  // GET and POST /site/connect/<provider>.
  Response consent_page(const Request& req, const std::string& provider);

  void set_calendars_dir(std::string dir) { dir_ = std::move(dir); }

 private:
  struct Pending {
    std::string user, provider, locale, account;  // account: connection id of a blocks consent
    bool blocks = false;
    int64_t expires_ms = 0;
  };
  Response consent_form(const std::string& state, const Pending& p, const std::string& error, int status);
  Response consent_post(const Request& req, const std::string& provider);
  // Creates or renews the connection and re-imports its events; returns its id.
  std::string connect(const Pending& p, const std::string& account_email);
  void import_events(const std::string& user, const std::string& integration_id, const std::string& provider,
                     const std::string& account_email, nlohmann::json& settings);

  Store& store_;
  const Clock& clock_;
  std::string dir_;
  std::mutex mu_;
  std::map<std::string, Pending> pending_;
};

}  // namespace tovira::backend::calendar
