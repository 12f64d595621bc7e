/*
 * Runs the server side of sharing. It creates the invitation, share-link and notification tables,
 * checks and applies client writes to memberships and those tables, and serves the invite, accept
 * and public status-page endpoints. apply_op is the entry for writes and dispatches by table to
 * member_op, invite_op, link_op or notification_op; each returns a SharingReject to refuse, or
 * nullopt after writing. Writes append RowChange entries to the caller's vector so the change can
 * be passed on to the users concerned. The write helpers take no lock of their own; invite,
 * accept, status_page, can_see and row_of lock store_.mutex() themselves, and invite releases it
 * while the mail is sent.
 */
#include "sharing/sharing.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "rest/query.h"
#include "store/merge.h"
#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend {

namespace {

// The three tables are created idempotently at construction. token_hash is UNIQUE so that a hash
// identifies one invitation, while share_links.token is stored as is because status_page looks it
// up directly.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS project_invites(
  id TEXT PRIMARY KEY, project_id TEXT, client_id TEXT, email TEXT NOT NULL, role TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE, invited_by TEXT NOT NULL, expires_at TEXT NOT NULL,
  accepted_at TEXT, accepted_by TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS project_invites_project ON project_invites(project_id);
CREATE INDEX IF NOT EXISTS project_invites_client ON project_invites(client_id);
CREATE TABLE IF NOT EXISTS share_links(
  id TEXT PRIMARY KEY, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, token TEXT NOT NULL UNIQUE,
  expires_at TEXT NOT NULL, revoked_at TEXT, created_at TEXT NOT NULL, created_by TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS share_links_entity ON share_links(entity_id);
CREATE TABLE IF NOT EXISTS notifications(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind TEXT NOT NULL, payload TEXT NOT NULL, read_at TEXT,
  created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS notifications_user ON notifications(user_id);
)SQL";

using json = nlohmann::json;

// A missing, null or non-string field gives an empty string, which callers treat as absent; a null
// assignee_id, for example, reads as "".
std::string str(const json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts exactly 64 lowercase hex digits, the length 32 random bytes give in hex. Anything else
// is turned away before any lookup, so malformed tokens never reach a query.
bool is_token(const std::string& t) {
  if (t.size() != 64) return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string trim_lower(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Function errors are a JSON object holding a single code, for example {"error":"forbidden"} with
// status 403.
Response fn_error(int status, const std::string& code) { return Response::json_body(status, {{"error", code}}); }

// The values of an operation may name only `allowed` keys (and the row id).
std::optional<SharingReject> only_keys(const json& values, std::initializer_list<const char*> allowed,
                                       const std::string& table) {
  // The first key outside the allowed list rejects the whole operation with 42501; an empty values
  // object passes.
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.key() == "id") continue;
    bool ok = false;
    for (const char* a : allowed) ok = ok || it.key() == a;
    if (!ok) return SharingReject{"42501", "column \"" + it.key() + "\" of " + table + " is set by the server"};
  }
  return std::nullopt;
}

// A clock stamp later than `prior` and not earlier than `now_ms`, for a change
// the server makes on its own to a replicated row.
std::string server_stamp(int64_t now_ms, const std::string& prior) {
  // Stamps are 13 zero-padded millisecond digits, a 4-digit counter and a suffix, so plain string
  // comparison orders them by time, then by counter. With now_ms 5000 the candidate is
  // 0000000005000:0000:server; a prior 0000000005000:0003:x is not earlier, so the result is
  // 0000000005000:0004:server.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%013lld:0000:server", static_cast<long long>(now_ms));
  std::string mine = buf;
  // A prior shorter than 18 characters cannot hold a counter and is ignored. A prior earlier than
  // the candidate leaves the candidate as it is.
  if (prior.size() >= 18 && prior >= mine) {
    int counter = std::atoi(prior.substr(14, 4).c_str());
    if (counter < 9999) {
      std::snprintf(buf, sizeof buf, "%s:%04d:server", prior.substr(0, 13).c_str(), counter + 1);
      return buf;
    }
    // At counter 9999 the stamp moves one millisecond past the prior's time and restarts the
    // counter at 0000.
    std::snprintf(buf, sizeof buf, "%013lld:0000:server", std::atoll(prior.substr(0, 13).c_str()) + 1);
    return buf;
  }
  return mine;
}

// Only the title is escaped here; body is inserted as given, so callers escape every value they
// put into it.
std::string html_page(bool english, const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"" + std::string(english ? "en" : "de") +
         "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"robots\" content=\"noindex\"><title>" + text::html_escape(title) +
         "</title><style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:3rem auto;padding:0 1rem;"
         "color:#1d1d1f}progress{width:100%}li{margin:.25rem 0}.done{color:#6e6e73;text-decoration:line-through}"
         "</style></head><body>" + body + "</body></html>";
}

Response private_page(int status, std::string html) {
  Response r = Response::html(status, std::move(html));
  // The token is the only key to the page: keep it out of caches, referrers and indexes.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Robots-Tag", "noindex");
  return r;
}

}  // namespace

bool invite_email_ok(const std::string& e) {
  if (e.empty() || e.size() > 254) return false;
  for (unsigned char c : e)
    if (std::isspace(c)) return false;
  size_t at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  std::string domain = e.substr(at + 1);
  size_t dot = domain.find('.', 1);
  return dot != std::string::npos && dot + 1 < domain.size();
}

// Creates the sharing tables under the store lock. The store, access, auth and clock are held by
// reference and must outlive this object. The mailer may be null, in which case invite answers
// 503.
Sharing::Sharing(Store& store, Access& access, Auth& auth, const Clock& clock, std::shared_ptr<Mailer> mailer)
    : store_(store), access_(access), auth_(auth), clock_(clock), mailer_(std::move(mailer)) {
  std::lock_guard lock(store_.mutex());
  store_.db().exec(kSchema);
}

// apply_op names four of these tables and sends anything else to notification_op, so it expects
// its table to come from this set.
bool Sharing::handles(const std::string& t) {
  return t == "project_members" || t == "client_members" || t == "project_invites" || t == "share_links" ||
         t == "notifications";
}

// Project ownership is decided by Access. For a client, either the row's owner_id or an owner
// membership counts, and a missing client row means not owner.
bool Sharing::is_owner(const std::string& user, const std::string& kind, const std::string& target) {
  if (kind == "project") return access_.is_project_owner(user, target);
  auto row = store_.get_row("clients", target);
  if (!row) return false;
  return str(row->data, "owner_id") == user || store_.member_role("client_members", target, user) == "owner";
}

// Empty when the user has no profile row or no string display_name; callers substitute their own
// wording for an empty name.
std::string Sharing::display_name(const std::string& user) {
  auto row = store_.get_row("profiles", user);
  return row ? str(row->data, "display_name") : std::string();
}

// Any kind other than project is looked up as a client.
std::string Sharing::target_name(const std::string& kind, const std::string& target) {
  auto row = store_.get_row(kind == "project" ? "projects" : "clients", target);
  return row ? str(row->data, "name") : std::string();
}

// Empty when no user matches; accept compares this against the invitation's stored address.
std::string Sharing::email_of(const std::string& user) {
  auto st = store_.db().prepare("SELECT email FROM users WHERE id=?1");
  st.bind(1, user);
  return st.step() ? st.text(0) : std::string();
}

// Finds an existing account for the lowercased invite address; an empty result means there is no
// account yet.
std::string Sharing::user_by_email(const std::string& email) {
  auto st = store_.db().prepare("SELECT id FROM users WHERE email=?1");
  st.bind(1, email);
  return st.step() ? st.text(0) : std::string();
}

// Inserts an unread notification with a fresh id and the payload serialized as JSON text, then
// records an INSERT so it reaches the recipient. It opens no transaction of its own, so it joins
// whatever transaction the caller holds.
void Sharing::notify(const std::string& to, const std::string& kind, const json& payload,
                     std::vector<RowChange>& changes) {
  std::string id = crypto::uuid_v4();
  auto st = store_.db().prepare(
      "INSERT INTO notifications(id,user_id,kind,payload,read_at,created_at) VALUES(?1,?2,?3,?4,NULL,?5)");
  st.bind(1, id).bind(2, to).bind(3, kind).bind(4, payload.dump()).bind(5, text::iso_utc(clock_.now_ms()));
  st.run();
  changes.push_back({"notifications", id, "INSERT", {}});
}

// The op's id must be a UUID before anything else is read. For the membership tables it names the
// project or client, not a row of its own. A missing or non-object values becomes an empty object,
// so later key checks see nothing rather than failing.
std::optional<SharingReject> Sharing::apply_op(const std::string& user, const json& op,
                                               const std::vector<std::string>& watchers,
                                               std::vector<RowChange>& changes) {
  const std::string table = str(op, "table"), id = str(op, "id"), kind = str(op, "kind");
  if (!text::is_uuid(id)) return SharingReject{"22P02", "invalid input syntax for type uuid"};
  json values = op.contains("values") && op["values"].is_object() ? op["values"] : json::object();
  if (table == "project_members" || table == "client_members")
    return member_op(user, table, id, kind, values, watchers, changes);
  if (table == "project_invites") return invite_op(user, id, kind);
  if (table == "share_links") return link_op(user, id, kind, values);
  // Any table not named above lands here, and that path refuses everything except an update of the
  // user's own notification.
  return notification_op(user, id, kind, values, changes);
}

// Only the owner of the target may change a membership, and only the membership of another,
// non-owner member. The owner's row and the caller's own row are both refused.
std::optional<SharingReject> Sharing::member_op(const std::string& user, const std::string& table,
                                                const std::string& target, const std::string& kind,
                                                const json& values, const std::vector<std::string>& watchers,
                                                std::vector<RowChange>& changes) {
  const std::string tkind = table == "project_members" ? "project" : "client";
  // Memberships begin only by accepting an invitation.
  if (kind != "update" && kind != "delete")
    return SharingReject{"42501", "permission denied for table " + table};
  if (!is_owner(user, tkind, target)) return SharingReject{"42501", "only the owner manages members"};
  const std::string member = str(values, "user_id");
  if (!text::is_uuid(member)) return SharingReject{"22P02", "user_id must be a uuid"};
  // An empty role means user_id holds no membership in this target.
  std::string current = store_.member_role(table, target, member);
  if (current.empty()) return SharingReject{"42501", "not a member"};
  if (current == "owner" || member == user) return SharingReject{"42501", "the owner's membership cannot change"};
  const std::string key = tkind + "_id";
  if (kind == "update") {
    // An update may name only the member, the new role and the target key (project_id or
    // client_id). The role may be only editor or viewer, so ownership cannot be granted this way.
    if (auto bad = only_keys(values, {"user_id", "role", key.c_str()}, table)) return bad;
    std::string role = str(values, "role");
    if (role != "editor" && role != "viewer") return SharingReject{"23514", "role must be editor or viewer"};
    // The recorded change names the target as its id, not the member.
    store_.put_member(table, target, member, role, text::iso_utc(clock_.now_ms()));
    changes.push_back({table, target, "UPDATE", {}});
    return std::nullopt;
  }
  if (auto bad = only_keys(values, {"user_id", key.c_str()}, table)) return bad;
  // The change is built before the delete. Once the membership is gone, the removed member no
  // longer passes can_read_project or can_read_client and would drop out of visible_before.
  RowChange ch{table, target, "DELETE", {}};
  // The removed member and everybody else who could see the target hear of it.
  for (const auto& w : watchers)
    if (tkind == "project" ? access_.can_read_project(w, target) : access_.can_read_client(w, target))
      ch.visible_before.insert(w);
  // Assignments are cleared while the membership still exists, and their task changes are queued
  // ahead of the DELETE change pushed below.
  drop_assignments(member, table, target, changes);
  auto st = store_.db().prepare(table == "project_members"
                                    ? "DELETE FROM project_members WHERE project_id=?1 AND user_id=?2"
                                    : "DELETE FROM client_members WHERE client_id=?1 AND user_id=?2");
  st.bind(1, target).bind(2, member);
  st.run();
  changes.push_back(std::move(ch));
  return std::nullopt;
}

void Sharing::drop_assignments(const std::string& member, const std::string& table, const std::string& target,
                               std::vector<RowChange>& changes) {
  // For a project, the member's tasks are those whose s_project is the project. For a client, they
  // are the tasks in every project whose s_client is the client. In both cases s_user2 is matched
  // against the member.
  std::string where = table == "project_members"
                          ? "t.s_project=?2"
                          : "t.s_project IN (SELECT id FROM rows WHERE tbl='projects' AND s_client=?2)";
  // All ids are collected, and the SELECT is finished when its scope ends, before any task row is
  // rewritten.
  std::vector<std::string> ids;
  {
    auto st = store_.db().prepare("SELECT t.id FROM rows t WHERE t.tbl='tasks' AND t.s_user2=?1 AND " + where);
    st.bind(1, member).bind(2, target);
    while (st.step()) ids.push_back(st.text(0));
  }
  const int64_t now = clock_.now_ms();
  for (const auto& id : ids) {
    auto row = store_.get_row("tasks", id);
    if (!row) continue;
    std::string prior;
    // The task's prior clock for assignee_id, if it has one, lets server_stamp produce a stamp
    // later than the last edit of that field.
    if (row->data.contains("field_clock") && row->data["field_clock"].is_object())
      prior = str(row->data["field_clock"], "assignee_id");
    json values = {{"assignee_id", nullptr}};
    // The clearing runs through the same merge as client edits, with a null assignee_id. A task
    // for which the merge returns nothing is skipped and stays assigned.
    auto after = backend::apply_op(row->data, id, OpKind::Update, values, server_stamp(now, prior), text::iso_utc(now));
    if (!after) continue;
    store_.put_row("tasks", id, *after);
    // The former assignee is listed on the change so the update reaches them even after losing
    // access to the project.
    changes.push_back({"tasks", id, "UPDATE", {member}});
  }
}

// Lets an owner withdraw an open invitation. Accepted invitations are not matched. A missing
// invitation and one the caller does not own give the same message, so a non-owner cannot tell
// which ids exist.
std::optional<SharingReject> Sharing::invite_op(const std::string& user, const std::string& id,
                                                const std::string& kind) {
  // New invitations go through the project-invite function, which sends the mail.
  if (kind != "delete") return SharingReject{"42501", "invitations are made by the project-invite function"};
  auto st = store_.db().prepare(
      "SELECT project_id, client_id FROM project_invites WHERE id=?1 AND accepted_at IS NULL");
  st.bind(1, id);
  if (!st.step()) return SharingReject{"42501", "no open invitation of yours"};
  // project_id is null for client invitations, so whether it is null decides the kind.
  bool project = !st.is_null(0);
  std::string target = project ? st.text(0) : st.text(1);
  if (!is_owner(user, project ? "project" : "client", target))
    return SharingReject{"42501", "no open invitation of yours"};
  auto del = store_.db().prepare("DELETE FROM project_invites WHERE id=?1");
  del.bind(1, id);
  del.run();
  return std::nullopt;
}

// Inserts and revocations are the only writes allowed. The server picks the token, expiry and
// timestamps, so a client can name only the project, plus entity_type and created_by with the only
// values they may take.
std::optional<SharingReject> Sharing::link_op(const std::string& user, const std::string& id, const std::string& kind,
                                              const json& values) {
  const int64_t now = clock_.now_ms();
  if (kind == "insert") {
    if (auto bad = only_keys(values, {"entity_type", "entity_id", "created_by"}, "share_links")) return bad;
    if (values.contains("entity_type") && values["entity_type"] != "project_status")
      return SharingReject{"23514", "entity_type must be project_status"};
    if (values.contains("created_by") && values["created_by"] != user)
      return SharingReject{"42501", "new row violates row-level security policy for table \"share_links\""};
    std::string project = str(values, "entity_id");
    if (!text::is_uuid(project)) return SharingReject{"23514", "entity_id must be a project id"};
    auto row = store_.get_row("projects", project);
    if (!row) return SharingReject{"23503", "referenced projects row does not exist"};
    // A deleted project, or a user who cannot write to the project, gets the row-level security
    // message.
    if (!row->data.value("deleted_at", json()).is_null() || !access_.can_write_project(user, project))
      return SharingReject{"42501", "new row violates row-level security policy for table \"share_links\""};
    {
      // An existing id is reported as a unique violation up front instead of letting the INSERT
      // fail.
      auto ex = store_.db().prepare("SELECT 1 FROM share_links WHERE id=?1");
      ex.bind(1, id);
      if (ex.step()) return SharingReject{"23505", "duplicate key value violates unique constraint \"share_links_pkey\""};
    }
    auto st = store_.db().prepare(
        "INSERT INTO share_links(id,entity_type,entity_id,token,expires_at,revoked_at,created_at,created_by)"
        " VALUES(?1,'project_status',?2,?3,?4,NULL,?5,?6)");
    // The token is 32 random bytes in hex, the form status_page's is_token check accepts. The link
    // expires kLinkLifetimeMs after creation.
    st.bind(1, id).bind(2, project).bind(3, crypto::hex(crypto::random_bytes(32)));
    st.bind(4, text::iso_utc(now + kLinkLifetimeMs)).bind(5, text::iso_utc(now)).bind(6, user);
    st.run();
    return std::nullopt;
  }
  if (kind != "update") return SharingReject{"42501", "permission denied for table share_links"};
  // Revocation is the only update: revoked_at must be present and non-null, but its value is
  // ignored in favour of the server clock.
  if (auto bad = only_keys(values, {"revoked_at"}, "share_links")) return bad;
  if (!values.contains("revoked_at") || values["revoked_at"].is_null())
    return SharingReject{"42501", "a revoked link stays revoked"};
  auto st = store_.db().prepare("SELECT entity_id FROM share_links WHERE id=?1");
  st.bind(1, id);
  if (!st.step() || !access_.can_write_project(user, st.text(0)))
    return SharingReject{"42501", "permission denied for table share_links"};
  // The IS NULL guard keeps the first revocation time. Revoking a second time returns success and
  // changes nothing.
  auto up = store_.db().prepare("UPDATE share_links SET revoked_at=?2 WHERE id=?1 AND revoked_at IS NULL");
  up.bind(1, id).bind(2, text::iso_utc(now));
  up.run();
  return std::nullopt;
}

// A user may mark only their own notification read; someone else's id is refused like a missing
// one. The read time comes from the server. An already-read notification keeps its first read_at
// yet is still reported as an UPDATE.
std::optional<SharingReject> Sharing::notification_op(const std::string& user, const std::string& id,
                                                      const std::string& kind, const json& values,
                                                      std::vector<RowChange>& changes) {
  if (kind != "update") return SharingReject{"42501", "permission denied for table notifications"};
  if (auto bad = only_keys(values, {"read_at"}, "notifications")) return bad;
  auto st = store_.db().prepare("SELECT 1 FROM notifications WHERE id=?1 AND user_id=?2");
  st.bind(1, id).bind(2, user);
  if (!st.step()) return SharingReject{"42501", "permission denied for table notifications"};
  auto up = store_.db().prepare("UPDATE notifications SET read_at=?2 WHERE id=?1 AND read_at IS NULL");
  up.bind(1, id).bind(2, text::iso_utc(clock_.now_ms()));
  up.run();
  changes.push_back({"notifications", id, "UPDATE", {}});
  return std::nullopt;
}

// Sends task_assigned to a task's new assignee. No notice goes out for a self-assignment, an
// unchanged assignee, an empty assignee or a deleted task. An insert, which has no before, is
// notified whenever none of these apply.
void Sharing::after_task_write(const std::string& user, const std::optional<json>& before, const json& after,
                               std::vector<RowChange>& changes) {
  std::string assignee = str(after, "assignee_id");
  if (assignee.empty() || assignee == user) return;
  if (before && str(*before, "assignee_id") == assignee) return;
  if (!after.value("deleted_at", json()).is_null()) return;
  json payload = {{"task_id", str(after, "id")}, {"by", user}, {"by_name", display_name(user)}};
  // project_id is added only when the task carries one.
  if (auto p = str(after, "project_id"); !p.empty()) payload["project_id"] = p;
  notify(assignee, "task_assigned", payload, changes);
}

// Creates an invitation and mails its link. The body must name exactly one of project_id and
// client_id as a UUID, an email, and a role of editor or viewer; locale, if given, must be de or
// en and defaults to de. Every malformed field gives the same 400 invalid_request.
Response Sharing::invite(const std::string& body, const std::string& user, std::vector<RowChange>& changes) {
  json in = json::parse(body, nullptr, false);
  if (!in.is_object()) return fn_error(400, "invalid_request");
  bool has_project = in.contains("project_id") && !in["project_id"].is_null();
  bool has_client = in.contains("client_id") && !in["client_id"].is_null();
  // Both set, or both missing, fails here.
  if (has_project == has_client) return fn_error(400, "invalid_request");
  const std::string tkind = has_project ? "project" : "client";
  const json& tv = has_project ? in["project_id"] : in["client_id"];
  if (!tv.is_string() || !text::is_uuid(tv.get<std::string>())) return fn_error(400, "invalid_request");
  const std::string target = tv.get<std::string>();
  if (!in.contains("email") || !in["email"].is_string()) return fn_error(400, "invalid_request");
  const std::string email = trim_lower(in["email"].get<std::string>());
  if (!invite_email_ok(email)) return fn_error(400, "invalid_request");
  const std::string role = in.contains("role") && in["role"].is_string() ? in["role"].get<std::string>() : "";
  if (role != "editor" && role != "viewer") return fn_error(400, "invalid_request");
  std::string locale = "de";
  if (in.contains("locale")) {
    if (!in["locale"].is_string() || (in["locale"] != "de" && in["locale"] != "en"))
      return fn_error(400, "invalid_request");
    locale = in["locale"].get<std::string>();
  }
  const bool english = locale == "en";

  Mail mail;
  std::string invite_id, inviter_name, name;
  {
    std::lock_guard lock(store_.mutex());
    auto row = store_.get_row(tkind == "project" ? "projects" : "clients", target);
    // A missing, deleted or not-owned target all give 403, so the answer does not reveal which
    // case applied.
    if (!row || !row->data.value("deleted_at", json()).is_null() || !is_owner(user, tkind, target))
      return fn_error(403, "forbidden");
    if (!mailer_) return fn_error(503, "mail_not_configured");
    std::string invitee = user_by_email(email);
    // Only an existing account that already holds a membership of any role in the target is
    // refused with 409.
    if (!invitee.empty() && !store_.member_role(tkind + "_members", target, invitee).empty())
      return fn_error(409, "already_member");
    // The per-inviter daily limit is checked only after all the other refusals have passed.
    if (!auth_.rate_ok("invite:" + user, kInvitesPerDay, kDayMs)) return fn_error(429, "rate_limited");

    const int64_t now = clock_.now_ms();
    // Only the SHA-256 hex of the token is stored. The raw token exists only in the mail link, so
    // stored rows alone cannot produce a working link.
    const std::string token = crypto::hex(crypto::random_bytes(32));
    invite_id = crypto::uuid_v4();
    inviter_name = display_name(user);
    name = str(row->data, "name");
    // Removing the previous open invitation and inserting the new one take effect together at
    // tx.commit().
    Transaction tx(store_.db());
    // One open invitation per address and target: a new one replaces the old.
    auto old = store_.db().prepare(std::string("DELETE FROM project_invites WHERE ") + tkind +
                                   "_id=?1 AND email=?2 AND accepted_at IS NULL");
    old.bind(1, target).bind(2, email);
    old.run();
    auto st = store_.db().prepare(
        "INSERT INTO project_invites(id,project_id,client_id,email,role,token_hash,invited_by,expires_at,"
        "accepted_at,accepted_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,NULL,NULL,?9)");
    st.bind(1, invite_id);
    if (tkind == "project") st.bind(2, target).bind_null(3);
    else st.bind_null(2).bind(3, target);
    st.bind(4, email).bind(5, role).bind(6, crypto::hex(crypto::sha256(token))).bind(7, user);
    st.bind(8, text::iso_utc(now + kInviteLifetimeMs)).bind(9, text::iso_utc(now));
    st.run();
    tx.commit();

    const std::string link = "qelt-widget://invite?token=" + token;
    const std::string by = inviter_name.empty() ? (english ? "Someone" : "Jemand") : inviter_name;
    const std::string role_name = english ? (role == "editor" ? "editor" : "viewer")
                                          : (role == "editor" ? "Editor:in" : "Leser:in");
    // The expiry shown in the mail is the first ten characters of the ISO stamp, its date part.
    const std::string until = text::iso_utc(now + kInviteLifetimeMs).substr(0, 10);
    mail.to = email;
    if (english) {
      mail.subject = by + " invites you to \xe2\x80\x9c" + name + "\xe2\x80\x9d on Tovira";
      mail.text = "Hello,\n\n" + by + " invites you to \xe2\x80\x9c" + name + "\xe2\x80\x9d as " + role_name +
                  ".\n\nAccept the invitation (opens Tovira):\n" + link +
                  "\n\nThe invitation is valid until " + until +
                  " and only for this address. If you did not expect it, ignore this mail.\n";
    } else {
      mail.subject = by + " l\xc3\xa4" "dt dich zu \xe2\x80\x9e" + name + "\xe2\x80\x9c in Tovira ein";
      mail.text = "Hallo,\n\n" + by + " l\xc3\xa4" "dt dich als " + role_name + " zu \xe2\x80\x9e" + name +
                  "\xe2\x80\x9c ein.\n\nEinladung annehmen (\xc3\xb6" "ffnet Tovira):\n" + link +
                  "\n\nDie Einladung gilt bis " + until +
                  " und nur f\xc3\xbcr diese Adresse. Falls du sie nicht erwartet hast, ignoriere diese Mail.\n";
    }
  }

  // The SMTP conversation runs without the store's lock.
  if (!mailer_->send(mail)) {
    // When sending fails, the new invitation is deleted again so that no open invitation exists
    // without a delivered mail, and the caller gets 502.
    std::lock_guard lock(store_.mutex());
    auto del = store_.db().prepare("DELETE FROM project_invites WHERE id=?1");
    del.bind(1, invite_id);
    del.run();
    return fn_error(502, "mail_failed");
  }
  {
    std::lock_guard lock(store_.mutex());
    // The account lookup and the existence check are repeated under the new lock. While the lock
    // was released for sending, the account may have been created, or the invitation replaced or
    // withdrawn.
    std::string invitee = user_by_email(email);
    auto still = store_.db().prepare("SELECT 1 FROM project_invites WHERE id=?1");
    still.bind(1, invite_id);
    if (!invitee.empty() && still.step()) {
      json payload = {{"invite_id", invite_id}, {tkind + "_id", target}, {"name", name},
                      {"role", role},           {"by", user},            {"by_name", inviter_name}};
      // Only an invitee who already has an account gets an in-app notice in addition to the mail.
      notify(invitee, "invite", payload, changes);
    }
  }
  // The response carries only the invitation id, never the raw token.
  return Response::json_body(200, {{"invite_id", invite_id}});
}

// Accepts an invitation either by its token, from the mail link, or by its id, from the in-app
// notice, but not both. Malformed keys, unknown invitations, another address's invitation and a
// deleted target all answer 404 invalid. Only the invited user can learn that an invitation was
// used (409) or has expired (410).
Response Sharing::accept(const std::string& body, const std::string& user, std::vector<RowChange>& changes) {
  json in = json::parse(body, nullptr, false);
  if (!in.is_object()) return fn_error(400, "invalid_request");
  bool by_token = in.contains("token") && !in["token"].is_null();
  bool by_id = in.contains("invite_id") && !in["invite_id"].is_null();
  if (by_token == by_id) return fn_error(400, "invalid_request");
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  std::string sql =
      "SELECT id, project_id, client_id, email, role, expires_at, accepted_at, invited_by FROM project_invites WHERE ";
  std::string key;
  if (by_token) {
    if (!in["token"].is_string() || !is_token(in["token"].get<std::string>())) return fn_error(404, "invalid");
    sql += "token_hash=?1";
    // Tokens are looked up by their hash, the only form stored.
    key = crypto::hex(crypto::sha256(in["token"].get<std::string>()));
  } else {
    if (!in["invite_id"].is_string() || !text::is_uuid(in["invite_id"].get<std::string>()))
      return fn_error(404, "invalid");
    sql += "id=?1";
    key = trim_lower(in["invite_id"].get<std::string>());
  }
  auto st = db.prepare(sql);
  st.bind(1, key);
  if (!st.step()) return fn_error(404, "invalid");
  const std::string id = st.text(0), email = st.text(3), role = st.text(4), inviter = st.text(7);
  const bool project = !st.is_null(1);
  const std::string target = project ? st.text(1) : st.text(2);
  const std::string tkind = project ? "project" : "client";
  const bool accepted = !st.is_null(6);
  const std::string expires_text = st.text(5);
  // The needed columns are copied out, and the statement is reset before other queries run on the
  // same database.
  st.reset();
  // Only the invited address may use the invitation; to anyone else a
  // forwarded link is indistinguishable from an unknown one.
  if (email_of(user) != email) return fn_error(404, "invalid");
  if (accepted) return fn_error(409, "used");
  auto expires = text::parse_iso(expires_text);
  const int64_t now = clock_.now_ms();
  // An unparsable expires_at, or one equal to now, already counts as expired.
  if (!expires || *expires <= now) return fn_error(410, "expired");
  auto row = store_.get_row(project ? "projects" : "clients", target);
  if (!row || !row->data.value("deleted_at", json()).is_null()) return fn_error(404, "invalid");

  Transaction tx(db);
  const std::string table = tkind + "_members";
  const std::string current = store_.member_role(table, target, user);
  // An owner who accepts an invitation to their own target keeps the owner role; the invitation is
  // still marked accepted.
  if (current != "owner") store_.put_member(table, target, user, role, text::iso_utc(now));
  auto up = db.prepare("UPDATE project_invites SET accepted_at=?2, accepted_by=?3 WHERE id=?1");
  up.bind(1, id).bind(2, text::iso_utc(now)).bind(3, user);
  up.run();
  // The invitation's own notification is done with.
  auto read = db.prepare(
      "UPDATE notifications SET read_at=?3 WHERE user_id=?1 AND kind='invite' AND read_at IS NULL"
      " AND json_extract(payload,'$.invite_id')=?2");
  read.bind(1, user).bind(2, id).bind(3, text::iso_utc(now));
  read.run();
  // The change is an INSERT for a new member, and an UPDATE when a membership already existed,
  // whether its role was overwritten or kept as owner.
  changes.push_back({table, target, current.empty() ? "INSERT" : "UPDATE", {}});
  // The inviter hears of the acceptance unless they accepted their own invitation.
  if (inviter != user) {
    json payload = {{"invite_id", id},     {tkind + "_id", target}, {"name", str(row->data, "name")},
                    {"role", role},        {"by", user},            {"by_name", display_name(user)}};
    notify(inviter, "invite_accepted", payload, changes);
  }
  // The membership, the invitation's accepted state and both notification writes commit together.
  tx.commit();
  // Exactly one of the two ids is non-null, depending on the invitation's kind.
  return Response::json_body(200, {{"project_id", project ? json(target) : json()},
                                   {"client_id", project ? json() : json(target)}});
}

// Only notifications are decided here, and only their recipient may see them; every other table
// answers false.
bool Sharing::can_see(const std::string& user, const std::string& table, const std::string& id) {
  if (table != "notifications") return false;
  std::lock_guard lock(store_.mutex());
  auto st = store_.db().prepare("SELECT 1 FROM notifications WHERE id=?1 AND user_id=?2");
  st.bind(1, id).bind(2, user);
  return st.step();
}

// Builds the JSON of a notification for delivery. Other tables, and notifications no longer
// present, yield just the id. A payload that is not valid JSON becomes a discarded value instead
// of throwing.
json Sharing::row_of(const std::string& table, const std::string& id) {
  if (table != "notifications") return {{"id", id}};
  std::lock_guard lock(store_.mutex());
  auto st = store_.db().prepare("SELECT kind, payload, read_at, created_at FROM notifications WHERE id=?1");
  st.bind(1, id);
  if (!st.step()) return {{"id", id}};
  return {{"id", id},
          {"kind", st.text(0)},
          {"payload", json::parse(st.text(1), nullptr, false)},
          {"read_at", st.is_null(2) ? json() : json(st.text(2))},
          {"created_at", st.text(3)}};
}

// Renders the public, read-only status page of a project from a share-link token. A malformed,
// unknown, revoked or expired token, and a missing or deleted project, all get the same neutral
// 404 page, so the page never reveals why a link fails.
Response Sharing::status_page(bool english, const std::string& token) {
  auto neutral = [&] {
    return private_page(404, html_page(english, english ? "Status page" : "Statusseite",
                                       english ? "<h1>This link isn't valid (anymore).</h1>"
                                                 "<p>Please ask for a new link.</p>"
                                               : "<h1>Dieser Link gilt nicht (mehr).</h1>"
                                                 "<p>Bitte um einen neuen Link.</p>"));
  };
  // Malformed tokens are turned away before the store lock is taken.
  if (!is_token(token)) return neutral();
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  auto st = db.prepare(
      "SELECT entity_id, expires_at FROM share_links WHERE token=?1 AND entity_type='project_status'"
      " AND revoked_at IS NULL");
  st.bind(1, token);
  if (!st.step()) return neutral();
  const std::string project = st.text(0);
  auto expires = text::parse_iso(st.text(1));
  if (!expires || *expires <= clock_.now_ms()) return neutral();
  auto row = store_.get_row("projects", project);
  if (!row || !row->data.value("deleted_at", json()).is_null()) return neutral();

  const std::string name = str(row->data, "name");
  std::string status = str(row->data, "status_override");
  // Only critical and at_risk are named. Any other or missing status_override shows as on track.
  std::string status_text = status == "critical"  ? (english ? "Critical" : "Kritisch")
                            : status == "at_risk" ? (english ? "At risk" : "Gefährdet")
                                                  : (english ? "On track" : "Im Plan");
  int total = 0, done = 0;
  std::vector<std::string> open;
  {
    // Tasks come in sort_key order, with id breaking ties. Every non-deleted task counts toward
    // the total, and each task whose status is not done is listed as open.
    auto t = db.prepare(
        "SELECT json_extract(data,'$.title'), json_extract(data,'$.status') FROM rows WHERE tbl='tasks' AND"
        " s_project=?1 AND json_extract(data,'$.deleted_at') IS NULL ORDER BY json_extract(data,'$.sort_key'), id");
    t.bind(1, project);
    while (t.step()) {
      ++total;
      if (t.text(1) == "done") ++done;
      else open.push_back(t.text(0));
    }
  }
  std::string milestones;
  {
    // Milestones are ordered by due date, with undated ones last. A done_at marks a milestone with
    // the done class, and the due date is appended only when present.
    auto m = db.prepare(
        "SELECT json_extract(data,'$.title'), json_extract(data,'$.due_date'), json_extract(data,'$.done_at')"
        " FROM rows WHERE tbl='milestones' AND s_project=?1 AND json_extract(data,'$.deleted_at') IS NULL"
        " ORDER BY json_extract(data,'$.due_date') NULLS LAST, json_extract(data,'$.sort_key')");
    m.bind(1, project);
    while (m.step()) {
      bool is_done = !m.is_null(2);
      milestones += std::string("<li") + (is_done ? " class=\"done\"" : "") + ">" + text::html_escape(m.text(0)) +
                    (m.is_null(1) ? "" : " · " + text::html_escape(m.text(1))) + "</li>";
    }
  }
  // The integer percent is rounded down: 2 of 3 done gives 66, and no tasks gives 0 rather than a
  // division by zero.
  int percent = total == 0 ? 0 : done * 100 / total;
  std::string body = "<h1>" + text::html_escape(name) + "</h1><p>" + (english ? "Status: " : "Status: ") +
                     status_text + "</p>";
  if (auto target = str(row->data, "target_date"); !target.empty())
    body += std::string("<p>") + (english ? "Target date: " : "Zieldatum: ") + text::html_escape(target) + "</p>";
  body += std::string("<h2>") + (english ? "Progress" : "Fortschritt") + "</h2><progress max=\"100\" value=\"" +
          std::to_string(percent) + "\"></progress><p>" + std::to_string(done) + " / " + std::to_string(total) +
          (english ? " tasks done" : " Tasks erledigt") + "</p>";
  if (!milestones.empty())
    body += std::string("<h2>") + (english ? "Milestones" : "Meilensteine") + "</h2><ul>" + milestones + "</ul>";
  body += std::string("<h2>") + (english ? "Open tasks" : "Offene Tasks") + "</h2>";
  if (open.empty()) body += std::string("<p>") + (english ? "None." : "Keine.") + "</p>";
  else {
    body += "<ul>";
    for (const auto& t : open) body += "<li>" + text::html_escape(t) + "</li>";
    body += "</ul>";
  }
  // The footer shows the link's expiry, the date part of its stamp.
  body += std::string("<p><small>") + (english ? "Read-only status page, valid until " : "Nur-Lese-Statusseite, gültig bis ") +
          text::iso_utc(*expires).substr(0, 10) + "</small></p>";
  // The project name becomes the page title, which html_page escapes.
  return private_page(200, html_page(english, name, body));
}

}  // namespace tovira::backend
