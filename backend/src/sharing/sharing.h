#pragma once
// Sharing on the server: memberships of projects and clients, invitations by
// e-mail, status-page links and notifications.
//
// Rules that hold here whatever a client sends:
// - only the owner of a project or client changes roles, removes members and
//   invites or withdraws invitations; nobody changes or removes the owner;
// - an invitation is tied to the address it was sent to: only the account of
//   that address can accept it, for anybody else it is "invalid";
// - status-page links are made and revoked by those who may change the
//   project; the server draws the token and the expiry;
// - a notification is read and marked by its own user only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "http/types.h"
#include "rpc/procedures.h"
#include "sharing/mailer.h"
#include "store/access.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tovira::backend {

// An online action refused: a database error code and a message.
struct SharingReject {
  std::string code;
  std::string message;
};

class Sharing {
 public:
  static constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
  static constexpr int64_t kLinkLifetimeMs = 14 * kDayMs;
  static constexpr int64_t kInviteLifetimeMs = 14 * kDayMs;
  // Invitation mails one user may have sent within a day.
  static constexpr size_t kInvitesPerDay = 50;

  // `mailer` may be null: then invitations answer "mail_not_configured".
  Sharing(Store& store, Access& access, Auth& auth, const Clock& clock, std::shared_ptr<Mailer> mailer);

  // Whether the online actions on `table` are handled here.
  static bool handles(const std::string& table);

  // Applies one operation of an online action for `user`. The caller holds the
  // store's lock and a savepoint, so a refusal leaves nothing behind. Rows
  // changed for the realtime feed are appended to `changes`.
  std::optional<SharingReject> apply_op(const std::string& user, const nlohmann::json& op,
                                        const std::vector<std::string>& watchers, std::vector<RowChange>& changes);
  // Called after a task row was written: a new assignee other than the acting
  // user gets a "task_assigned" notification. Caller holds the lock.
  void after_task_write(const std::string& user, const std::optional<nlohmann::json>& before,
                        const nlohmann::json& after, std::vector<RowChange>& changes);

  // POST /functions/v1/project-invite and /functions/v1/invite-accept.
  Response invite(const std::string& body, const std::string& user, std::vector<RowChange>& changes);
  Response accept(const std::string& body, const std::string& user, std::vector<RowChange>& changes);

  // Realtime: whether `user` may see the row (notifications only), and the row.
  bool can_see(const std::string& user, const std::string& table, const std::string& id);
  nlohmann::json row_of(const std::string& table, const std::string& id);

  // The status page of a share token ("/site/status/<token>").
  Response status_page(bool english, const std::string& token);

 private:
  bool is_owner(const std::string& user, const std::string& kind, const std::string& target);
  std::string display_name(const std::string& user);
  std::string target_name(const std::string& kind, const std::string& target);
  std::string email_of(const std::string& user);
  std::string user_by_email(const std::string& email);
  void notify(const std::string& to, const std::string& kind, const nlohmann::json& payload,
              std::vector<RowChange>& changes);
  std::optional<SharingReject> member_op(const std::string& user, const std::string& table, const std::string& target,
                                         const std::string& kind, const nlohmann::json& values,
                                         const std::vector<std::string>& watchers, std::vector<RowChange>& changes);
  std::optional<SharingReject> invite_op(const std::string& user, const std::string& id, const std::string& kind);
  std::optional<SharingReject> link_op(const std::string& user, const std::string& id, const std::string& kind,
                                       const nlohmann::json& values);
  std::optional<SharingReject> notification_op(const std::string& user, const std::string& id, const std::string& kind,
                                               const nlohmann::json& values, std::vector<RowChange>& changes);
  // Drops the removed member's assignments in the project (or the client's projects).
  void drop_assignments(const std::string& member, const std::string& table, const std::string& target,
                        std::vector<RowChange>& changes);

  Store& store_;
  Access& access_;
  Auth& auth_;
  const Clock& clock_;
  std::shared_ptr<Mailer> mailer_;
};

// The address check of the invitation form: at most 254 characters, no white
// space, one at-sign with something before it, and a full stop inside the
// part after it that is neither its first nor its last character.
bool invite_email_ok(const std::string& email);

}  // namespace tovira::backend
