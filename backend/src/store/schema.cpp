#include "store/schema.h"

#include "store/tables.h"

namespace tovira::backend {

namespace {
// Each statement uses IF NOT EXISTS, so the script runs on every start without touching existing
// data. Replicated rows of all tables share the rows table, keyed by (tbl, id); the s_* columns
// copy the row's scope fields out of its JSON so they can be indexed.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS rows(
  tbl TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL, server_seq INTEGER NOT NULL,
  s_user TEXT, s_user2 TEXT, s_project TEXT, s_client TEXT, readable TEXT,
  PRIMARY KEY(tbl, id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS rows_seq ON rows(tbl, server_seq);
CREATE INDEX IF NOT EXISTS rows_user ON rows(s_user);
CREATE INDEX IF NOT EXISTS rows_user2 ON rows(s_user2);
CREATE INDEX IF NOT EXISTS rows_project ON rows(s_project);
CREATE INDEX IF NOT EXISTS rows_client ON rows(s_client);
CREATE INDEX IF NOT EXISTS rows_id ON rows(id);
CREATE TABLE IF NOT EXISTS project_members(
  project_id TEXT NOT NULL, user_id TEXT NOT NULL, role TEXT NOT NULL, created_at TEXT NOT NULL,
  server_seq INTEGER NOT NULL, PRIMARY KEY(project_id, user_id));
CREATE INDEX IF NOT EXISTS project_members_user ON project_members(user_id);
CREATE TABLE IF NOT EXISTS client_members(
  client_id TEXT NOT NULL, user_id TEXT NOT NULL, role TEXT NOT NULL, created_at TEXT NOT NULL,
  server_seq INTEGER NOT NULL, PRIMARY KEY(client_id, user_id));
CREATE INDEX IF NOT EXISTS client_members_user ON client_members(user_id);
CREATE TABLE IF NOT EXISTS applied_mutations(
  user_id TEXT NOT NULL, client_id TEXT NOT NULL, applied_at INTEGER NOT NULL, PRIMARY KEY(user_id, client_id));
CREATE TABLE IF NOT EXISTS action_log(
  id INTEGER PRIMARY KEY AUTOINCREMENT, client_id TEXT NOT NULL, user_id TEXT NOT NULL, actor TEXT NOT NULL,
  action TEXT NOT NULL, payload TEXT NOT NULL, entity_ids TEXT NOT NULL, created_at TEXT NOT NULL, undone_at TEXT);
CREATE INDEX IF NOT EXISTS action_log_client ON action_log(client_id);
CREATE TABLE IF NOT EXISTS action_log_entities(log_id INTEGER NOT NULL, entity_id TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS action_log_entities_id ON action_log_entities(entity_id);
CREATE TABLE IF NOT EXISTS users(id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_codes(
  code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, challenge TEXT NOT NULL, created_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, aal TEXT NOT NULL, created_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens(
  token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL, user_id TEXT NOT NULL, created_at INTEGER NOT NULL,
  revoked_at INTEGER);
CREATE TABLE IF NOT EXISTS factors(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, friendly_name TEXT, factor_type TEXT NOT NULL, status TEXT NOT NULL,
  secret TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS challenges(
  id TEXT PRIMARY KEY, factor_id TEXT NOT NULL, user_id TEXT NOT NULL, created_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS client_reports(
  user_id TEXT PRIMARY KEY, platform TEXT NOT NULL, version TEXT, reported_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS funnel_counts(
  step TEXT NOT NULL, platform TEXT NOT NULL, version TEXT NOT NULL, count INTEGER NOT NULL,
  PRIMARY KEY(step, platform, version));
CREATE TABLE IF NOT EXISTS account_deletions(
  user_id TEXT PRIMARY KEY, requested_at TEXT NOT NULL, due_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS integrations(id TEXT PRIMARY KEY, user_id TEXT NOT NULL, data TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS integrations_user ON integrations(user_id);
CREATE TABLE IF NOT EXISTS calendar_events(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, integration_id TEXT NOT NULL, calendar_id TEXT NOT NULL,
  shown INTEGER NOT NULL, data TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS calendar_events_user ON calendar_events(user_id, shown);
CREATE INDEX IF NOT EXISTS calendar_events_integration ON calendar_events(integration_id, calendar_id);
)SQL";

// The value of a scope field of the row as text, or null.
SqlValue scope(const json& data, const std::string& field) {
  // An empty field name means the table has no such scope. A missing or non-string value also
  // yields SQL NULL, so the indexed column holds only text ids.
  if (field.empty()) return nullptr;
  auto it = data.find(field);
  if (it == data.end() || !it->is_string()) return nullptr;
  return it->get<std::string>();
}

// True when the store's `rows` table already has column `name`.
bool rows_has_column(Db& db, const char* name) {
  auto st = db.prepare("SELECT 1 FROM pragma_table_info('rows') WHERE name=?1");
  st.bind(1, std::string(name));
  return st.step();
}
}  // namespace

std::string readable_row_json(const TableDef& def, const json& data) {
  std::string out = "{";
  for (const auto& c : def.columns) {
    // Every column after the first gets a leading comma; before the first, out is just "{".
    if (out.size() > 1) out += ',';
    out += '"';
    out += c.name;  // catalogue names are plain identifiers: nothing to escape
    out += "\":";
    auto it = data.find(c.name);
    // Columns are written by hand in catalogue order, because dumping the whole object would order
    // keys alphabetically. A column missing from the row is written as null, and write-only
    // columns never appear because only def.columns is walked.
    out += it == data.end() ? std::string("null") : it->dump();
  }
  auto fc = data.find("field_clock");
  out += ",\"field_clock\":";
  out += fc == data.end() ? std::string("{}") : fc->dump();
  out += '}';
  return out;
}

Store::Store(const std::string& path) : db_(path) {
  // WAL journaling applies only to a file store; an in-memory store skips it.
  if (path != ":memory:") db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  db_.exec("PRAGMA foreign_keys=ON;");
  db_.exec(kSchema);
  // Stores of earlier versions have no readable copy of their rows; reads
  // build the answer from `data` for rows without one.
  if (!rows_has_column(db_, "readable")) db_.exec("ALTER TABLE rows ADD COLUMN readable TEXT");
  // Stores of earlier versions kept applied client_ids in one key space for
  // all users; carry them over into the per-user table once.
  bool old_table = false;
  {
    auto old = db_.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='mutations'");
    old_table = old.step();
  }
  // The copy and the drop run in one transaction, so a failure midway leaves the old table in
  // place for the next start. INSERT OR IGNORE keeps any pair already present.
  if (old_table)
    db_.exec(
        "BEGIN; INSERT OR IGNORE INTO applied_mutations(user_id,client_id,applied_at)"
        " SELECT user_id, client_id, applied_at FROM mutations; DROP TABLE mutations; COMMIT;");
  auto st = db_.prepare(
      "SELECT max(coalesce((SELECT max(server_seq) FROM rows),0),"
      " coalesce((SELECT max(server_seq) FROM project_members),0),"
      " coalesce((SELECT max(server_seq) FROM client_members),0))");
  // Example: if rows peak at 40, project_members at 42 and client_members is empty, seq_ becomes
  // 42 and the next write gets 43. An empty store starts at 0.
  if (st.step()) seq_ = st.int64(0);
}

std::optional<StoredRow> Store::get_row(const std::string& tbl, const std::string& id) {
  auto& st = db_.cached("SELECT data, server_seq FROM rows WHERE tbl=?1 AND id=?2");
  st.bind(1, tbl).bind(2, id);
  // No matching row yields nullopt. A found row is parsed from its stored JSON and paired with its
  // sequence value.
  if (!st.step()) return std::nullopt;
  StoredRow row{json::parse(st.text(0)), st.int64(1)};
  st.reset();
  return row;
}

int64_t Store::put_row(const std::string& tbl, const std::string& id, const json& data) {
  const TableDef* def = find_table(tbl);
  // The table is checked before next_seq, so a rejected write uses up no sequence value.
  if (!def || def->kind != TableKind::Replicated) throw DbError("not a replicated table: " + tbl);
  int64_t seq = next_seq();
  auto& st = db_.cached(
      "INSERT OR REPLACE INTO rows(tbl,id,data,server_seq,s_user,s_user2,s_project,s_client,readable)"
      " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
  // INSERT OR REPLACE on the (tbl, id) key overwrites an existing row and stamps it with the new
  // sequence, so a rewritten row sorts after every earlier change.
  st.bind(1, tbl).bind(2, id).bind(3, data.dump()).bind(4, seq);
  st.bind(5, scope(data, def->owner_field)).bind(6, scope(data, def->user2_field));
  st.bind(7, scope(data, def->project_field)).bind(8, scope(data, def->client_field));
  st.bind(9, readable_row_json(*def, data));
  st.run();
  return seq;
}

void Store::put_member(const std::string& table, const std::string& target, const std::string& user,
                       const std::string& role, const std::string& created_at) {
  // Any table name other than project_members selects client_members. On conflict only role and
  // server_seq change, so the first created_at is kept.
  std::string sql = table == "project_members"
                        ? "INSERT INTO project_members(project_id,user_id,role,created_at,server_seq) VALUES(?1,?2,?3,?4,?5)"
                          " ON CONFLICT(project_id,user_id) DO UPDATE SET role=excluded.role, server_seq=excluded.server_seq"
                        : "INSERT INTO client_members(client_id,user_id,role,created_at,server_seq) VALUES(?1,?2,?3,?4,?5)"
                          " ON CONFLICT(client_id,user_id) DO UPDATE SET role=excluded.role, server_seq=excluded.server_seq";
  auto st = db_.prepare(sql);
  st.bind(1, target).bind(2, user).bind(3, role).bind(4, created_at).bind(5, next_seq());
  st.run();
}

std::string Store::member_role(const std::string& table, const std::string& target, const std::string& user) {
  auto& st = db_.cached(table == "project_members"
                            ? "SELECT role FROM project_members WHERE project_id=?1 AND user_id=?2"
                            : "SELECT role FROM client_members WHERE client_id=?1 AND user_id=?2");
  st.bind(1, target).bind(2, user);
  // A user with no membership row gets an empty role.
  std::string role = st.step() ? st.text(0) : std::string();
  st.reset();
  return role;
}

}  // namespace tovira::backend
