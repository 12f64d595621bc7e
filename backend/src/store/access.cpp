/*
 * Decides what a user may read and change. Reads are expressed as SQL fragments over the shared
 * rows table, built from membership tables and owner columns with the user bound as ?1, so they
 * can be embedded into larger queries; can_see runs one of them for a single row. Writes are
 * checked in C++ against a row's JSON, using owner ids and member roles from the store. The roles
 * owner and editor may write, while any non-empty role may read. Projects also grant access
 * through memberships of their client.
 */
#include "store/access.h"

#include "store/tables.h"

namespace tovira::backend {

// A client is visible through a membership of any role or through being the row's s_user. UNION
// removes ids that appear in both parts.
std::string visible_clients_sql() {
  return "SELECT client_id FROM client_members WHERE user_id=?1"
         " UNION SELECT id FROM rows WHERE tbl='clients' AND s_user=?1";
}

// A project is visible through its own membership, through being its s_user, or through a
// membership in its client. Every ?1 names the same parameter, so a single bind covers all three
// uses.
std::string visible_projects_sql() {
  return "SELECT project_id FROM project_members WHERE user_id=?1"
         " UNION SELECT id FROM rows WHERE tbl='projects' AND (s_user=?1 OR s_client IN"
         " (SELECT client_id FROM client_members WHERE user_id=?1))";
}

// The alias is pasted into the SQL, so only fixed aliases may be passed. The predicates contain
// top-level ORs, so callers wrap them in parentheses, as can_see and visible_any_row_predicate do.
std::string visible_row_predicate(std::string_view tbl, std::string_view r) {
  std::string a(r);
  if (tbl == "clients") return a + ".s_user=?1 OR " + a + ".id IN (SELECT client_id FROM client_members WHERE user_id=?1)";
  if (tbl == "projects")
    return a + ".s_user=?1 OR " + a + ".id IN (SELECT project_id FROM project_members WHERE user_id=?1) OR " + a +
           ".s_client IN (SELECT client_id FROM client_members WHERE user_id=?1)";
  // Milestones have no owner check and follow their project's visibility alone.
  if (tbl == "milestones") return a + ".s_project IN (" + visible_projects_sql() + ")";
  // A task is also visible to the user in s_user2, even outside any project.
  if (tbl == "tasks")
    return a + ".s_user=?1 OR " + a + ".s_user2=?1 OR " + a + ".s_project IN (" + visible_projects_sql() + ")";
  if (tbl == "notes")
    return a + ".s_user=?1 OR " + a + ".s_project IN (" + visible_projects_sql() + ") OR " + a + ".s_client IN (" +
           visible_clients_sql() + ")";
  if (tbl == "profiles") return a + ".id=?1";
  // lists, time_entries: only their owner
  return a + ".s_user=?1";
}

// Builds one CASE over the row's tbl, so a query over mixed tables filters each row by the rule of
// its own table. A table not in the list yields 0, which hides the row.
std::string visible_any_row_predicate(std::string_view r) {
  std::string a(r);
  std::string out = "CASE " + a + ".tbl";
  for (const auto& t : replicated_tables())
    out += " WHEN '" + t + "' THEN (" + visible_row_predicate(t, r) + ")";
  out += " ELSE 0 END";
  return out;
}

namespace {
// A missing field or a field that is not a string reads as the empty string.
std::string str(const json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Only owner and editor write; any other non-empty role reads only.
bool writes(const std::string& role) { return role == "owner" || role == "editor"; }
}  // namespace

bool Access::can_see(const std::string& user, const std::string& tbl, const std::string& id) {
  // Only replicated tables are checked. The query binds ?2 and ?3 to table and id, and a row found
  // means the row is visible.
  if (!find_table(tbl) || find_table(tbl)->kind != TableKind::Replicated) return false;
  auto st = store_.db().prepare("SELECT 1 FROM rows r WHERE r.tbl=?2 AND r.id=?3 AND (" +
                                visible_row_predicate(tbl) + ")");
  st.bind(1, user).bind(2, tbl).bind(3, id);
  return st.step();
}

bool Access::client_access(const std::string& user, const std::string& client_id, bool write) {
  auto row = store_.get_row("clients", client_id);
  if (!row) return false;
  // The stored row's owner_id grants both read and write before any membership lookup.
  if (str(row->data, "owner_id") == user) return true;
  std::string role = store_.member_role("client_members", client_id, user);
  return write ? writes(role) : !role.empty();
}

bool Access::project_access(const std::string& user, const std::string& project_id, bool write) {
  auto row = store_.get_row("projects", project_id);
  if (!row) return false;
  if (str(row->data, "owner_id") == user) return true;
  std::string role = store_.member_role("project_members", project_id, user);
  // Direct project membership is tried first; if it does not give the access asked for, a client
  // membership may still give it. For example, a project viewer who is an editor of the client
  // gets write access.
  if (write ? writes(role) : !role.empty()) return true;
  std::string client = str(row->data, "client_id");
  if (client.empty()) return false;
  std::string crole = store_.member_role("client_members", client, user);
  return write ? writes(crole) : !crole.empty();
}

bool Access::can_read_project(const std::string& u, const std::string& p) { return project_access(u, p, false); }
bool Access::can_write_project(const std::string& u, const std::string& p) { return project_access(u, p, true); }
bool Access::can_read_client(const std::string& u, const std::string& c) { return client_access(u, c, false); }
bool Access::can_write_client(const std::string& u, const std::string& c) { return client_access(u, c, true); }

// Ownership is either the row's owner_id or a project membership with the role owner; client roles
// never count here.
bool Access::is_project_owner(const std::string& user, const std::string& project_id) {
  auto row = store_.get_row("projects", project_id);
  if (!row) return false;
  return str(row->data, "owner_id") == user || store_.member_role("project_members", project_id, user) == "owner";
}

// Reads ids and owner fields from the given JSON instead of loading the stored row. Any table not
// listed here is never writable.
bool Access::can_write_row(const std::string& user, const std::string& tbl, const json& row) {
  const std::string id = str(row, "id");
  if (tbl == "clients")
    return str(row, "owner_id") == user || writes(store_.member_role("client_members", id, user));
  if (tbl == "projects") {
    if (str(row, "owner_id") == user || writes(store_.member_role("project_members", id, user))) return true;
    std::string client = str(row, "client_id");
    return !client.empty() && writes(store_.member_role("client_members", client, user));
  }
  if (tbl == "milestones") return can_write_project(user, str(row, "project_id"));
  if (tbl == "tasks") {
    std::string project = str(row, "project_id");
    // A task in a project follows the project's write rule; otherwise only its creator or its
    // assignee may change it.
    if (!project.empty()) return can_write_project(user, project);
    return str(row, "created_by") == user || str(row, "assignee_id") == user;
  }
  if (tbl == "notes") {
    // A note's owner may always write it. Otherwise its project decides, and only a note without a
    // project falls back to its client.
    if (str(row, "owner_id") == user) return true;
    std::string project = str(row, "project_id"), client = str(row, "client_id");
    if (!project.empty()) return can_write_project(user, project);
    return !client.empty() && can_write_client(user, client);
  }
  if (tbl == "lists") return str(row, "owner_id") == user;
  if (tbl == "time_entries") return str(row, "user_id") == user;
  // A profile row's id is the user id itself.
  if (tbl == "profiles") return id == user;
  return false;
}

}  // namespace tovira::backend
