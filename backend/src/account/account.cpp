/*
 * Builds the account export and starts or cancels a scheduled account deletion, each under the
 * store mutex. The export reads the users table, the profile row, rows the caller owns from the
 * generic rows table by their s_user column, milestones through the caller's projects, and the
 * membership, action-log and deletion tables. Field clocks are removed from stored rows before
 * they are returned. The deletion endpoint checks the action before it takes the lock, and a
 * request inserts at most one row per user.
 */
#include "account/account.h"

#include "rest/query.h"
#include "util/text.h"

namespace tovira::backend {

namespace {

// The stored row without the synchronisation bookkeeping.
json row_data(const std::string& text) {
  // Parsing does not throw: text that is not JSON gives a discarded value, which is returned
  // unchanged, and only objects lose their field_clock.
  json row = json::parse(text, nullptr, false);
  if (row.is_object()) row.erase("field_clock");
  return row;
}

// Takes the prepared statement by value and binds the user to ?1. It parses the first column of
// every result row, so the json_object(...) selects below pass through unchanged because they
// carry no field_clock.
json rows(Stmt st, const std::string& user) {
  st.bind(1, user);
  json out = json::array();
  while (st.step()) out.push_back(row_data(st.text(0)));
  return out;
}

json deletion_row(Db& db, const std::string& user) {
  auto st = db.prepare("SELECT due_at, requested_at FROM account_deletions WHERE user_id=?1");
  st.bind(1, user);
  // With no pending deletion the export gets a JSON null.
  if (!st.step()) return nullptr;
  return {{"due_at", st.text(0)}, {"requested_at", st.text(1)}};
}

}  // namespace

json AccountService::export_data(const std::string& user) {
  std::lock_guard lock(store_.mutex());
  Db& db = store_.db();
  json out = json::object();
  out["exported_at"] = text::iso_utc(clock_.now_ms());

  auto acc = db.prepare("SELECT id, email, created_at FROM users WHERE id=?1");
  acc.bind(1, user);
  // created_at is stored as milliseconds and is written out as ISO UTC text, the same way
  // exported_at is.
  out["account"] = acc.step() ? json{{"id", acc.text(0)}, {"email", acc.text(1)}, {"created_at", text::iso_utc(acc.int64(2))}}
                              : json(nullptr);

  auto profile = db.prepare("SELECT data FROM rows WHERE tbl='profiles' AND id=?1");
  profile.bind(1, user);
  out["profile"] = profile.step() ? row_data(profile.text(0)) : json(nullptr);

  // Rows whose owner field (owner_id, created_by, user_id) is the caller.
  for (const char* tbl : {"clients", "projects", "lists", "tasks", "time_entries", "notes"})
    out[tbl] = rows(db.prepare(std::string("SELECT data FROM rows WHERE tbl='") + tbl +
                               "' AND s_user=?1 ORDER BY server_seq"),
                    user);
  // Milestones have no owner of their own: those of the caller's projects.
  out["milestones"] = rows(db.prepare("SELECT m.data FROM rows m WHERE m.tbl='milestones' AND m.s_project IN"
                                      " (SELECT id FROM rows WHERE tbl='projects' AND s_user=?1) ORDER BY m.server_seq"),
                           user);
  // Only the caller's own membership rows: who else is a member is theirs.
  out["project_members"] = rows(db.prepare("SELECT json_object('project_id',project_id,'role',role,'created_at',created_at)"
                                           " FROM project_members WHERE user_id=?1 ORDER BY server_seq"),
                                user);
  out["client_members"] = rows(db.prepare("SELECT json_object('client_id',client_id,'role',role,'created_at',created_at)"
                                          " FROM client_members WHERE user_id=?1 ORDER BY server_seq"),
                               user);
  // json(payload) and json(entity_ids) embed the stored JSON as nested values rather than as
  // quoted strings.
  out["action_log"] = rows(db.prepare("SELECT json_object('id',id,'actor',actor,'action',action,'payload',json(payload),"
                                      "'created_at',created_at,'undone_at',undone_at,'entity_ids',json(entity_ids),"
                                      "'client_id',client_id) FROM action_log WHERE user_id=?1 ORDER BY id"),
                           user);
  out["account_deletion"] = deletion_row(db, user);
  return out;
}

Response AccountService::delete_function(const std::string& body, const std::string& user) {
  // A body that is not JSON, or that has a missing or non-string action, leaves action empty and
  // so gets the 400 answer.
  json args = json::parse(body, nullptr, false);
  std::string action = args.is_object() && args.contains("action") && args["action"].is_string()
                           ? args["action"].get<std::string>()
                           : std::string();
  if (action != "request" && action != "cancel")
    return Response::json_body(400, {{"error", "invalid_action"}, {"message", "action must be request or cancel"}});
  std::lock_guard lock(store_.mutex());
  Db& db = store_.db();
  if (action == "cancel") {
    auto st = db.prepare("DELETE FROM account_deletions WHERE user_id=?1");
    st.bind(1, user);
    st.run();
    // changes() after the DELETE tells a removed schedule ("canceled") from a user who had none
    // ("none").
    return Response::json_body(200, {{"status", db.changes() > 0 ? "canceled" : "none"}});
  }
  const int64_t now = clock_.now_ms();
  auto st = db.prepare("INSERT INTO account_deletions(user_id,requested_at,due_at) VALUES(?1,?2,?3)"
                       " ON CONFLICT(user_id) DO NOTHING");
  // The due date is now plus seven days in milliseconds (604,800,000 ms), formatted as ISO UTC
  // text.
  st.bind(1, user).bind(2, text::iso_utc(now)).bind(3, text::iso_utc(now + kDeletionDelayMs));
  st.run();
  // The row is read back because ON CONFLICT DO NOTHING keeps an earlier request. A repeated
  // request therefore answers with the first due date, not with the one just computed.
  json row = deletion_row(db, user);
  return Response::json_body(200, {{"status", "scheduled"}, {"dueAt", row["due_at"]}});
}

}  // namespace tovira::backend
