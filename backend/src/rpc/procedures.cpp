/*
 * Serves the RPC procedures: call parses the body, lets only app_funnel_count run without a user,
 * and dispatches to the built-in handlers and then to procedures added at run time.
 * apply_mutations is the sync push. The batch envelope is checked first. Then, under the store's
 * lock and one outer transaction, each record is checked for duplicates by (user, client_id),
 * checked for shape, and has its operations applied in a nested transaction after table, column,
 * ownership and reference checks. A mutation either commits with its history entry and row
 * changes, or is answered as rejected while the others go on.
 */
#include "rpc/procedures.h"

#include <algorithm>
#include <map>
#include <regex>
#include <stdexcept>

#include "calendar/connections.h"
#include "rest/query.h"
#include "sharing/sharing.h"
#include "store/merge.h"
#include "store/tables.h"
#include "store/values.h"
#include "util/text.h"

namespace tovira::backend {

namespace {

// A refused mutation: a database error code and a message.
struct Reject {
  std::string code;
  std::string message;
};

// Reads a text field. A missing or non-text field yields an empty string, which callers treat as
// unset.
std::string str(const json& row, const std::string& field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool type_ok(const Column& c, const json& v) {
  // Null passes for every column type here, and a Json column accepts any value.
  if (v.is_null()) return true;
  switch (c.type) {
    case ColType::Text: return v.is_string();
    case ColType::Timestamp: return v.is_string() && text::parse_iso(v.get<std::string>()).has_value();
    case ColType::Uuid: return v.is_string() && text::is_uuid(v.get<std::string>());
    case ColType::Int: return v.is_number_integer();
    case ColType::Bool: return v.is_boolean();
    case ColType::Json: return true;
  }
  // Reached only for a ColType value outside the listed cases.
  return false;
}

// Values a new row gets when the insert does not name them.
void fill_defaults(const std::string& tbl, json& row, const std::string& now_iso) {
  auto def = [&](const char* k, json v) {
    if (!row.contains(k)) row[k] = std::move(v);
  };
  // A new row of every table starts not deleted.
  def("deleted_at", nullptr);
  if (tbl == "tasks") {
    def("status", "todo");
    def("priority", 0);
    def("source", "manual");
    def("sort_key", "a0");
    def("created_at", now_iso);
    for (const char* k : {"assignee_id", "project_id", "list_id", "parent_task_id", "notes", "due_date", "due_time",
                          "duration_min", "recurrence_rule", "completed_at"})
      def(k, nullptr);
  } else if (tbl == "projects") {
    def("color", "#8FA8FF");
    for (const char* k : {"target_date", "status_override", "template_key", "client_id", "archived_at"}) def(k, nullptr);
  } else if (tbl == "clients") {
    def("color", "#8FA8FF");
    def("sort_key", "a0");
    def("notes", nullptr);
    def("archived_at", nullptr);
  } else if (tbl == "milestones") {
    def("sort_key", "a0");
    def("due_date", nullptr);
    def("done_at", nullptr);
  } else if (tbl == "lists") {
    def("sort_key", "a0");
    def("client_id", nullptr);
  } else if (tbl == "notes") {
    def("title", "");
    def("body", "");
    def("pinned", false);
    def("created_at", now_iso);
    def("edited_at", now_iso);
    for (const char* k : {"project_id", "client_id", "archived_at"}) def(k, nullptr);
  } else if (tbl == "time_entries") {
    def("ended_at", nullptr);
  }
}

// The fields of a row that name another row, with the table they name.
const std::map<std::string, std::string>& references() {
  // Built once on first use. apply_mutations adds each referenced id to the rows a mutation
  // touched, so its history may name linked rows too.
  static const std::map<std::string, std::string> refs{{"project_id", "projects"},     {"client_id", "clients"},
                                                       {"list_id", "lists"},           {"parent_task_id", "tasks"},
                                                       {"task_id", "tasks"},           {"recurrence_origin_id", "tasks"}};
  return refs;
}

// Checks the parts of a mutation record that do not need the store. Throws
// Reject; the record is then refused alone and the rest of the batch goes on.
void check_record(const json& m, int64_t now_ms) {
  if (!m.contains("action") || !m["action"].is_string()) throw Reject{"22023", "action must be text"};
  if (m["action"].get_ref<const std::string&>().empty() || m["action"].get_ref<const std::string&>().size() > 200)
    throw Reject{"22023", "action must be 1 to 200 characters"};
  if (m.contains("actor") && !m["actor"].is_string()) throw Reject{"22023", "actor must be text"};
  if (m.contains("undoes") && !m["undoes"].is_null() &&
      !(m["undoes"].is_string() && text::is_uuid(m["undoes"].get_ref<const std::string&>())))
    throw Reject{"22P02", "undoes must be a uuid"};
  if (!m.contains("ops") || !m["ops"].is_array()) throw Reject{"22023", "ops must be an array"};
  // The bound is inclusive: exactly kMaxOpsPerMutation (5000) operations pass, and 5001 is
  // refused.
  if (m["ops"].size() > Procedures::kMaxOpsPerMutation)
    throw Reject{"54000", "a mutation holds more than " + std::to_string(Procedures::kMaxOpsPerMutation) + " operations"};
  for (const auto& op : m["ops"]) {
    if (!op.is_object()) throw Reject{"22023", "each operation must be an object"};
    for (const char* k : {"table", "id", "kind", "hlc"})
      if (!op.contains(k) || !op[k].is_string()) throw Reject{"22023", std::string("operation ") + k + " must be text"};
    if (op.contains("values") && !op["values"].is_object()) throw Reject{"22023", "operation values must be an object"};
    // The first 13 characters of the stamp are read as milliseconds and compared with now_ms plus
    // kMaxClockDriftMs (86,400,000). With now_ms 1,000,000,000,000, any stamp above
    // 1,000,086,400,000 is refused.
    const std::string& hlc = op["hlc"].get_ref<const std::string&>();
    if (!text::is_hlc(hlc)) throw Reject{"22023", "invalid hlc"};
    // A stamp far ahead of real time would be adopted by every device that
    // receives the row and win every later write, so it is refused.
    if (std::stoll(hlc.substr(0, 13)) > now_ms + Procedures::kMaxClockDriftMs)
      throw Reject{"22008", "clock stamp lies more than 24 hours ahead of the server's time"};
  }
  // entity_ids is optional. When present it has the same bound as ops and may hold only uuids, so
  // apply_mutations can read each one as a string without further checks.
  if (m.contains("entity_ids")) {
    const json& e = m["entity_ids"];
    if (!e.is_array()) throw Reject{"22023", "entity_ids must be an array"};
    if (e.size() > Procedures::kMaxOpsPerMutation)
      throw Reject{"54000", "entity_ids holds more than " + std::to_string(Procedures::kMaxOpsPerMutation) + " ids"};
    for (const auto& id : e)
      if (!id.is_string() || !text::is_uuid(id.get_ref<const std::string&>())) throw Reject{"22P02", "entity_ids must hold uuids"};
  }
}

// Refuses a batch whose envelope cannot be read or that exceeds the bounds.
void check_batch(const json& batch) {
  // Throws BatchError, which call turns into a 400 answer for the whole push.
  if (!batch.is_array()) throw BatchError("22023", "batch must be an array of mutations");
  if (batch.size() > Procedures::kMaxMutationsPerBatch)
    throw BatchError("54000", "a batch holds more than " + std::to_string(Procedures::kMaxMutationsPerBatch) + " mutations");
  // Only well-formed ops arrays are counted; a record without one adds nothing here and is refused
  // on its own later. Eleven mutations of 5000 operations each total 55,000 and refuse the batch,
  // even though each one alone is within its bound.
  size_t ops = 0;
  for (const auto& m : batch)
    if (m.is_object() && m.contains("ops") && m["ops"].is_array()) ops += m["ops"].size();
  if (ops > Procedures::kMaxOpsPerBatch)
    throw BatchError("54000", "a batch holds more than " + std::to_string(Procedures::kMaxOpsPerBatch) + " operations");
}

}  // namespace

json Procedures::apply_mutations(const std::string& user, const json& batch, const std::vector<std::string>& watchers,
                                 std::vector<RowChange>& changes) {
  // Checked before the lock is taken, so an oversized batch is refused without touching the store.
  check_batch(batch);
  // The lock is held across every mutation of the batch, from the duplicate checks to the outer
  // commit.
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  json results = json::array();
  // Each mutation commits its own nested transaction inside this one; only outer.commit at the end
  // finishes the batch.
  Transaction outer(db);
  for (const auto& m : batch) {
    // The answer names the mutation by the client_id it came with, so the
    // sender can drop even a record it built wrongly.
    json cid = m.is_object() && m.contains("client_id") && m["client_id"].is_string() ? m["client_id"] : json();
    auto refuse = [&](const Reject& r) {
      results.push_back({{"client_id", cid}, {"status", "rejected"}, {"code", r.code}, {"message", r.message}});
    };
    if (!m.is_object()) {
      refuse({"22023", "each mutation must be an object"});
      continue;
    }
    // Checked before the duplicate lookup, which needs a well-formed id.
    if (!cid.is_string() || !text::is_uuid(cid.get_ref<const std::string&>())) {
      refuse({"22P02", "client_id must be a uuid"});
      continue;
    }
    const std::string client_id = cid.get<std::string>();
    {
      // Each user's client_ids are their own: the same id from someone else is a new mutation.
      auto& st = db.cached("SELECT 1 FROM applied_mutations WHERE user_id=?1 AND client_id=?2");
      st.bind(1, user).bind(2, client_id);
      // The duplicate check runs before check_record, so a resent record is answered duplicate
      // even if it would now be refused.
      bool seen = st.step();
      st.reset();
      if (seen) {
        results.push_back({{"client_id", client_id}, {"status", "duplicate"}});
        continue;
      }
    }
    // Row changes of this mutation are gathered here and handed to changes only after its commit,
    // so a refused mutation publishes nothing.
    std::vector<RowChange> mine;
    try {
      // One clock reading serves the drift check, every timestamp written and the applied_at of
      // the record.
      const int64_t now = clock_.now_ms();
      check_record(m, now);
      // Opened after check_record, so a record refused by the shape checks never starts a
      // transaction; later refusals leave it uncommitted.
      Transaction tx(db, "mutation");
      const std::string now_iso = text::iso_utc(now);
      // A missing actor counts as "user".
      std::string actor = m.contains("actor") && m["actor"].is_string() ? m["actor"].get<std::string>() : "user";
      static const std::set<std::string> actors{"user", "ai", "agent", "system", "meeting"};
      if (!actors.count(actor)) throw Reject{"22023", "unknown actor"};
      // The payload is stored as given, whatever JSON it is, and defaults to an empty object.
      json payload = m.value("payload", json::object());
      // Rows this mutation writes or links to, by table: the only rows its history may name.
      std::map<std::string, std::set<std::string>> touched;

      for (const auto& op : m["ops"]) {
        const std::string tbl = op.value("table", "");
        const TableDef* def = find_table(tbl);
        if (!def) throw Reject{"42P01", "relation \"" + tbl + "\" does not exist"};
        // Integration ops are recorded in touched but produce no RowChange here.
        if (def->kind == TableKind::Integrations) {
          // Online actions of connections: applied to the caller's own connection only.
          if (auto bad = calendar::apply_integration_op(store_, user, op)) throw Reject{bad->code, bad->message};
          touched[tbl].insert(op.value("id", ""));
          continue;
        }
        // Sharing ops are applied by the sharing service, which receives mine for its changes.
        // They add nothing to touched, so the history cannot name those rows.
        if (sharing_ && Sharing::handles(tbl)) {
          if (auto bad = sharing_->apply_op(user, op, watchers, mine)) throw Reject{bad->code, bad->message};
          continue;
        }
        // Past this point only replicated tables are written directly.
        if (def->kind != TableKind::Replicated) throw Reject{"42501", "permission denied for table " + tbl};
        const std::string id = op.value("id", "");
        if (!text::is_uuid(id)) throw Reject{"22P02", "invalid input syntax for type uuid"};
        auto kind = parse_op_kind(op.value("kind", ""));
        if (!kind) throw Reject{"22023", "unknown operation kind"};
        const std::string hlc = op.value("hlc", "");
        // Copied, since the owner field may be filled in below.
        json values = op.value("values", json::object());
        touched[tbl].insert(id);
        // Every key must be a writable column with a well-typed, accepted value; one bad key
        // refuses the whole mutation.
        for (auto it = values.begin(); it != values.end(); ++it) {
          // The id key is allowed only when it repeats the operation id.
          if (it.key() == "id") {
            if (it.value() != id) throw Reject{"22023", "values.id differs from the operation id"};
            continue;
          }
          const Column* c = find_writable(*def, it.key());
          if (!c) throw Reject{"42703", "column \"" + it.key() + "\" of relation \"" + tbl + "\" does not exist"};
          if (!type_ok(*c, it.value())) throw Reject{"22P02", "invalid value for column \"" + it.key() + "\""};
          if (auto bad = check_value(tbl, it.key(), it.value())) throw Reject{bad->code, bad->message};
          // A referenced id joins touched under its target table, so a task with project_id P lets
          // the history name P.
          auto ref = references().find(it.key());
          if (ref != references().end() && it.value().is_string()) touched[ref->second].insert(it.value().get<std::string>());
        }
        // A user writes only their own profile row and can neither delete nor restore it.
        if (tbl == "profiles" && id != user) throw Reject{"42501", "permission denied for table profiles"};
        if (tbl == "profiles" && (*kind == OpKind::Delete || *kind == OpKind::Restore))
          throw Reject{"42501", "permission denied for table profiles"};

        // The stored row before the op decides between update and insert, and it feeds apply_op
        // and the later reference comparison.
        auto before = store_.get_row(tbl, id);
        std::optional<json> before_data;
        if (before) before_data = before->data;
        const std::string& owner = def->owner_field;
        // For an existing row, the user needs write access to it as it stands; the project delete
        // rule applies on top of that.
        if (before) {
          if (!access_.can_write_row(user, tbl, before->data))
            throw Reject{"42501", "new row violates row-level security policy for table \"" + tbl + "\""};
          if (*kind == OpKind::Delete && tbl == "projects" && !access_.is_project_owner(user, id))
            throw Reject{"42501", "only the owner may delete a project"};
          // Compared only when the op names the owner field; leaving the field out keeps the
          // stored owner.
          if (!owner.empty() && values.contains(owner) && values[owner] != before->data.value(owner, json()))
            throw Reject{"42501", "the owner of a row cannot change"};
        } else if (*kind == OpKind::Insert) {
          // A new row with an owner field gets the caller as owner, and naming anyone else is
          // refused.
          if (!owner.empty()) {
            if (!values.contains(owner) || values[owner].is_null()) values[owner] = user;
            else if (values[owner] != user)
              throw Reject{"42501", "new row violates row-level security policy for table \"" + tbl + "\""};
          }
        }
        // When apply_op yields no row, the op writes nothing and is skipped.
        auto after = apply_op(before_data, id, *kind, values, hlc, now_iso);
        if (!after) continue;
        // Defaults are filled only for rows that did not exist, and after apply_op, so the op's
        // own values take precedence.
        if (!before) {
          fill_defaults(tbl, *after, now_iso);
          if (auto bad = check_new_row(tbl, *after)) throw Reject{bad->code, bad->message};
        }
        // Checked again on the result, so an update cannot move a row out of what the user may
        // write.
        if (!access_.can_write_row(user, tbl, *after))
          throw Reject{"42501", "new row violates row-level security policy for table \"" + tbl + "\""};

        // Rows a changed reference points to must exist and be the user's to use.
        auto changed = [&](const char* f) {
          // Returns the reference's new value, or empty when it is unset or unchanged, so an
          // unchanged link is not checked again.
          std::string v = str(*after, f);
          return !v.empty() && (!before || str(before->data, f) != v) ? v : std::string();
        };
        // Existence is checked before permission, so a missing target answers 23503 and a
        // forbidden one answers 42501.
        auto need = [&](const std::string& rtbl, const std::string& rid, bool ok) {
          if (!store_.get_row(rtbl, rid)) throw Reject{"23503", "referenced " + rtbl + " row does not exist"};
          if (!ok) throw Reject{"42501", "permission denied for referenced " + rtbl + " row"};
        };
        if (auto v = changed("project_id"); !v.empty()) need("projects", v, access_.can_write_project(user, v));
        // A list needs only read access to its client; other tables need write access.
        if (auto v = changed("client_id"); !v.empty())
          need("clients", v, tbl == "lists" ? access_.can_read_client(user, v) : access_.can_write_client(user, v));
        // The list must exist and carry the caller as its owner_id.
        if (auto v = changed("list_id"); !v.empty()) {
          auto l = store_.get_row("lists", v);
          need("lists", v, l && str(l->data, "owner_id") == user);
        }
        if (auto v = changed("parent_task_id"); !v.empty()) need("tasks", v, access_.can_see(user, "tasks", v));
        if (auto v = changed("task_id"); !v.empty()) need("tasks", v, access_.can_see(user, "tasks", v));
        // An assignee sees the task, so only the user or a member of the task's project can be one.
        if (auto v = changed("assignee_id"); !v.empty() && v != user) {
          // Checked against the project on the row after the op, so a task without a project can
          // only be assigned to the caller.
          std::string project = str(*after, "project_id");
          if (project.empty() || !access_.can_read_project(v, project))
            throw Reject{"42501", "the assignee is not a member of the task's project"};
        }

        // The type follows whether the row existed before, whatever the op kind.
        RowChange ch{tbl, id, before ? "UPDATE" : "INSERT", {}};
        // visible_before is filled before put_row, and only for updates, so it holds who could see
        // the row before this change.
        for (const auto& w : watchers)
          if (before && access_.can_see(w, tbl, id)) ch.visible_before.insert(w);
        store_.put_row(tbl, id, *after);
        mine.push_back(std::move(ch));
        // Task writes also go to the sharing service with the old and the new row.
        if (sharing_ && tbl == "tasks") sharing_->after_task_write(user, before_data, *after, mine);
        // Creating a project or client also enrolls the caller as its owner member and reports
        // that membership row.
        if (!before && (tbl == "projects" || tbl == "clients")) {
          store_.put_member(tbl == "projects" ? "project_members" : "client_members", id, user, "owner", now_iso);
          mine.push_back({tbl == "projects" ? "project_members" : "client_members", id, "INSERT", {}});
        }
      }

      // The history names only rows this mutation wrote or linked to and that
      // the user may see; other ids (someone else's rows, user ids) are left
      // out, so nobody can place entries in the history of rows they cannot see.
      json entity_ids = json::array();
      // kept drops repeated ids. An id is kept when some touched table holds it and the user can
      // see it there.
      std::set<std::string> kept;
      for (const auto& e : m.value("entity_ids", json::array())) {
        const std::string& id = e.get_ref<const std::string&>();
        if (kept.count(id)) continue;
        for (const auto& [t, ids] : touched)
          if (ids.count(id) && access_.can_see(user, t, id)) {
            kept.insert(id);
            entity_ids.push_back(id);
            break;
          }
      }
      // The client_id is recorded inside the mutation's transaction, so it counts as seen only
      // when the mutation itself commits.
      auto& rec = db.cached("INSERT INTO applied_mutations(user_id,client_id,applied_at) VALUES(?1,?2,?3)");
      rec.bind(1, user).bind(2, client_id).bind(3, now);
      rec.run();
      auto& log = db.cached(
          "INSERT INTO action_log(client_id,user_id,actor,action,payload,entity_ids,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)");
      log.bind(1, client_id).bind(2, user).bind(3, actor).bind(4, m["action"].get<std::string>());
      log.bind(5, payload.dump()).bind(6, entity_ids.dump()).bind(7, now_iso);
      log.run();
      // The log row's id keys the per-entity rows below.
      int64_t log_id = db.last_insert_rowid();
      for (const auto& e : entity_ids) {
        auto& le = db.cached("INSERT INTO action_log_entities(log_id,entity_id) VALUES(?1,?2)");
        le.bind(1, log_id).bind(2, e.get<std::string>());
        le.run();
      }
      // Marks only the caller's own log entries for that client_id that are not yet undone; an
      // unknown id changes nothing.
      if (m.contains("undoes") && m["undoes"].is_string()) {
        auto u = db.prepare("UPDATE action_log SET undone_at=?3 WHERE client_id=?1 AND user_id=?2 AND undone_at IS NULL");
        u.bind(1, m["undoes"].get<std::string>()).bind(2, user).bind(3, now_iso);
        u.run();
      }
      // Only after this commit is the mutation answered as applied and are its changes handed out.
      tx.commit();
      results.push_back({{"client_id", client_id}, {"status", "applied"}});
      for (auto& c : mine) changes.push_back(std::move(c));
    } catch (const Reject& r) {
      refuse(r);
    } catch (const json::exception& e) {
      // A record of a shape no check above foresaw is still refused alone.
      refuse({"22023", std::string("malformed mutation: ") + e.what()});
    }
  }
  // Reached once every record has been answered, whether applied, duplicate or rejected.
  outer.commit();
  return results;
}

Response Procedures::project_time_totals(const json& args, const std::string& user) {
  std::string project = args.value("p_project", "");
  // The uuid check comes before the lock, so a malformed id never waits for the store.
  if (!text::is_uuid(project)) return rest_error(400, "22P02", "invalid input syntax for type uuid");
  std::lock_guard lock(store_.mutex());
  if (!access_.can_read_project(user, project)) return rest_error(403, "42501", "permission denied for project");
  // Time entries are matched to the project's tasks through the tasks' s_project column; deleted
  // entries are left out.
  auto st = store_.db().prepare(
      "SELECT json_extract(e.data,'$.task_id'), json_extract(e.data,'$.user_id'),"
      " json_extract(e.data,'$.started_at'), json_extract(e.data,'$.ended_at')"
      " FROM rows e JOIN rows t ON t.tbl='tasks' AND t.id=json_extract(e.data,'$.task_id')"
      " WHERE e.tbl='time_entries' AND json_extract(e.data,'$.deleted_at') IS NULL AND t.s_project=?1");
  st.bind(1, project);
  // Milliseconds are summed per (task, user) and turned into seconds only at the end.
  std::map<std::pair<std::string, std::string>, int64_t> ms;
  // Only the time of people who are members of the project now: someone who
  // left (or never belonged) is not reported, so the answer never names a
  // stranger to the members.
  std::map<std::string, bool> member;
  const int64_t now = clock_.now_ms();
  while (st.step()) {
    const std::string tracker = st.text(1);
    auto known = member.find(tracker);
    // Each tracker's membership is looked up once and reused for the rest of their rows.
    if (known == member.end()) known = member.emplace(tracker, access_.can_read_project(tracker, project)).first;
    if (!known->second) continue;
    auto start = text::parse_iso(st.text(2));
    // Entries whose start or end cannot be parsed are skipped.
    if (!start) continue;
    // A running entry counts up to the server's now.
    auto end = st.is_null(3) ? std::optional<int64_t>(now) : text::parse_iso(st.text(3));
    if (!end) continue;
    // An end before its start counts as zero rather than subtracting time.
    ms[{st.text(0), tracker}] += std::max<int64_t>(0, *end - *start);
  }
  json out = json::array();
  // Integer division truncates the sum: entries of 40,700 ms and 50,600 ms total 91,300 ms and
  // report 91 seconds. The map orders the output by task id, then by user id.
  for (const auto& [k, v] : ms) out.push_back({{"task_id", k.first}, {"user_id", k.second}, {"seconds", v / 1000}});
  return Response::json_body(200, out);
}

Response Procedures::report_client(const json& args, const std::string& user) {
  if (!args.contains("p_platform") || !args["p_platform"].is_string() || args["p_platform"].get<std::string>().size() > 32)
    return rest_error(400, "22023", "p_platform must be text");
  json version = args.value("p_version", json());
  // The version has two to four dot-separated parts of one to four digits each, with an optional
  // suffix. 1.2 and 10.0.3-beta.2 match; 1 and 1.2.3.4.5 do not.
  static const std::regex re(R"(^[0-9]{1,4}(\.[0-9]{1,4}){1,3}(-[0-9A-Za-z.]{1,20})?$)");
  // p_version may be absent or null, and is then stored as NULL.
  if (!version.is_null() && (!version.is_string() || !std::regex_match(version.get<std::string>(), re)))
    return rest_error(400, "22023", "p_version is not a version");
  std::lock_guard lock(store_.mutex());
  // INSERT OR REPLACE replaces any row that conflicts with the new one instead of failing.
  auto st = store_.db().prepare(
      "INSERT OR REPLACE INTO client_reports(user_id,platform,version,reported_at) VALUES(?1,?2,?3,?4)");
  st.bind(1, user).bind(2, args["p_platform"].get<std::string>());
  if (version.is_null()) st.bind_null(3); else st.bind(3, version.get<std::string>());
  // reported_at is stored in milliseconds from the clock.
  st.bind(4, clock_.now_ms());
  st.run();
  return Response::json_body(200, nullptr);
}

// Needs no user; call sends requests here before the token check.
Response Procedures::app_funnel_count(const json& args) {
  static const std::set<std::string> steps{"first_start", "login_opened", "signed_in", "onboarding_done", "first_task"};
  static const std::regex re(R"(^[0-9]{1,4}(\.[0-9]{1,4}){1,3}(-[0-9A-Za-z.]{1,20})?$)");
  static const std::regex platform_re(R"(^[a-z0-9_-]{1,32}$)");
  std::string step = args.value("p_step", ""), platform = args.value("p_platform", ""), version = args.value("p_version", "");
  if (!steps.count(step)) return rest_error(400, "22023", "unknown step");
  if (!std::regex_match(platform, platform_re)) return rest_error(400, "22023", "p_platform must be 1 to 32 of a-z 0-9 _ -");
  // Unlike in report_client, a version is required here: an empty p_version fails the pattern.
  if (!std::regex_match(version, re)) return rest_error(400, "22023", "p_version is not a version");
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  // Anyone may count, so the number of distinct counters is bounded: a new
  // step, platform and version beyond the bound is refused, known ones still count.
  auto known = db.prepare("SELECT 1 FROM funnel_counts WHERE step=?1 AND platform=?2 AND version=?3");
  known.bind(1, step).bind(2, platform).bind(3, version);
  // The bound is checked only for a new counter. With 2000 counters stored, a known one still
  // counts up but a new one is refused.
  if (!known.step()) {
    auto count = db.prepare("SELECT count(*) FROM funnel_counts");
    count.step();
    if (count.int64(0) >= static_cast<int64_t>(kMaxFunnelCounters))
      return rest_error(400, "54000", "too many distinct funnel counters");
  }
  // The upsert starts a new counter at 1 or adds 1 to an existing one.
  auto st = db.prepare(
      "INSERT INTO funnel_counts(step,platform,version,count) VALUES(?1,?2,?3,1)"
      " ON CONFLICT(step,platform,version) DO UPDATE SET count=count+1");
  st.bind(1, step).bind(2, platform).bind(3, version);
  st.run();
  return Response::json_body(200, nullptr);
}

Response Procedures::call(const std::string& name, const std::string& body, const std::string& user,
                          const std::vector<std::string>& watchers, std::vector<RowChange>& changes) {
  // An empty body counts as an empty object. A body that fails to parse yields a non-object
  // without throwing, so both bad JSON and a non-object body get PGRST102.
  json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
  if (!args.is_object()) return rest_error(400, "PGRST102", "Empty or invalid json");
  if (name == "app_funnel_count") return app_funnel_count(args);
  // Every procedure below needs a signed-in user.
  if (user.empty()) return rest_error(401, "PGRST301", "No valid access token");
  if (name == "apply_mutations") {
    if (!args.contains("batch")) return rest_error(400, "PGRST102", "batch is required");
    // Only BatchError becomes a 400 here; refusals of single mutations are reported inside the 200
    // result.
    try {
      return Response::json_body(200, apply_mutations(user, args["batch"], watchers, changes));
    } catch (const BatchError& e) {
      return rest_error(400, e.code, e.what());
    }
  }
  if (name == "report_client") return report_client(args, user);
  if (name == "project_time_totals") return project_time_totals(args, user);
  if (name == "export_my_data") {
    json out = account_.export_data(user);
    // Registered export parts extend the account export in the order they were added.
    for (const auto& part : export_parts_) part(out, user);
    return Response::json_body(200, out);
  }
  // Added procedures are consulted last, so one that shares a built-in's name is never reached.
  if (auto f = extra_.find(name); f != extra_.end()) return f->second(args, user);
  return rest_error(404, "PGRST202", "Could not find the function public." + name + " in the schema cache");
}

}  // namespace tovira::backend
