/*
 * Answers a table read by turning PostgREST-style query parameters into one SQLite statement over
 * a per-table source relation that already limits rows to what the user may see. get walks the
 * parameters. select becomes SelectItems through parse_select, order, limit and offset are parsed,
 * and every other key becomes a WHERE condition through add_filter, which collects typed values in
 * a Builder. Parameter ?1 is always the user, used by the source relations, and Builder numbers
 * the rest from ?2. Parse errors are thrown as BadQuery and turned into an error body at the end
 * of get. Each result row comes from SQLite as JSON text and is joined into an array without
 * reparsing.
 */
#include "rest/query.h"

#include <charconv>

#include "sharing/reads.h"
#include "store/access.h"
#include "store/tables.h"
#include "util/text.h"

namespace tovira::backend {

// details and hint are always null; only status, code and message vary.
Response rest_error(int status, const std::string& code, const std::string& message) {
  return Response::json_body(status, {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
}

namespace {

// Thrown during parsing and caught only in get, which turns it into rest_error.
struct BadQuery {
  int status;
  std::string code;
  std::string message;
};

struct SelectItem {
  std::string key;            // output name
  const Column* column;       // catalogue column
  std::vector<std::string> path;  // json path below the column (-> / ->>)
};

// Splits on sep only outside double quotes and outside () or {} nesting, and keeps the quotes and
// brackets in the pieces. For example, a,in.(1,2),"x,y" splits into a, in.(1,2) and "x,y". There
// is always at least one piece, so an empty string gives one empty piece.
std::vector<std::string> split_top(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '(' || c == '{')) ++depth;
    if (!quoted && (c == ')' || c == '}')) --depth;
    if (c == sep && depth == 0 && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Aliases and JSON path keys are pasted into SQL text inside quotes. Only 1 to 64 ASCII letters,
// digits and underscores pass, so a quote or a dot never gets through.
bool is_ident(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// An unknown column gives a 400 with PostgreSQL's undefined-column code.
const Column& column_or_throw(const TableDef& def, const std::string& name) {
  const Column* c = find_column(def, name);
  if (!c) throw BadQuery{400, "42703", "column " + def.name + "." + name + " does not exist"};
  return *c;
}

// Each comma-separated item has the form [alias:]column[->key...]. Without an alias, the output
// key is the last path key, or else the column name: meta->a->>b gives key "b" with path a,b.
std::vector<SelectItem> parse_select(const TableDef& def, const std::string& select) {
  std::vector<SelectItem> items;
  auto add_all = [&]() {
    for (const auto& c : def.columns) items.push_back({c.name, &c, {}});
    // Replicated tables also expose field_clock and server_seq, in exactly the positions
    // is_full_row_select expects.
    if (def.kind == TableKind::Replicated) {
      items.push_back({"field_clock", find_column(def, "field_clock"), {}});
      items.push_back({"server_seq", find_column(def, "server_seq"), {}});
    }
  };
  if (select.empty()) {
    add_all();
    return items;
  }
  // A "*" may sit beside other items and nothing is deduplicated, so select=*,id yields the id key
  // twice.
  for (std::string part : split_top(select, ',')) {
    if (part == "*") {
      add_all();
      continue;
    }
    std::string alias;
    size_t colon = part.find(':');
    // A "::" is not taken as an alias colon. The cast text stays in the name, which then fails the
    // identifier check.
    if (colon != std::string::npos && part.compare(colon, 2, "::") != 0) {
      alias = part.substr(0, colon);
      part = part.substr(colon + 1);
      if (!is_ident(alias)) throw BadQuery{400, "PGRST100", "failed to parse select parameter (" + select + ")"};
    }
    std::vector<std::string> path;
    size_t arrow = part.find("->");
    std::string name = part.substr(0, arrow);
    while (arrow != std::string::npos) {
      size_t start = arrow + 2;
      // -> and ->> are both accepted and treated alike: what follows either one is a plain key.
      if (start < part.size() && part[start] == '>') ++start;
      size_t next = part.find("->", start);
      std::string key = part.substr(start, next == std::string::npos ? std::string::npos : next - start);
      if (!is_ident(key)) throw BadQuery{400, "PGRST100", "failed to parse select parameter (" + select + ")"};
      path.push_back(key);
      arrow = next;
    }
    if (!is_ident(name)) throw BadQuery{400, "PGRST100", "failed to parse select parameter (" + select + ")"};
    const Column& c = column_or_throw(def, name);
    if (!path.empty() && c.type != ColType::Json)
      throw BadQuery{400, "PGRST100", "column " + name + " is not a JSON column"};
    if (alias.empty()) alias = path.empty() ? name : path.back();
    items.push_back({alias, &c, path});
  }
  return items;
}

// True when `items` is what a select of every readable column of a replicated
// table asks for, in catalogue order: the columns, field_clock, server_seq
// (the change feed's and "*"'s select). Such a row is its stored readable copy
// with server_seq added, and needs no JSON work in SQL.
bool is_full_row_select(const TableDef& def, const std::vector<SelectItem>& items) {
  // Columns id,title require exactly the items id,title,field_clock,server_seq, in that order,
  // with keys equal to the names and no JSON path.
  if (def.kind != TableKind::Replicated || items.size() != def.columns.size() + 2) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& want = i < def.columns.size() ? def.columns[i].name
                              : i == def.columns.size() ? std::string("field_clock")
                                                        : std::string("server_seq");
    if (items[i].key != want || items[i].column->name != want || !items[i].path.empty()) return false;
  }
  return true;
}

// The SQL expression of a catalogue column over the source relation.
std::string column_expr(const Column& c) {
  // server_seq is not inside the row JSON. source_sql exposes it as the seq column, so it is read
  // from there.
  if (c.name == "server_seq") return "seq";
  return "json_extract(data,'$." + c.name + "')";
}

// Every branch yields a relation with a data column of row JSON and a seq column, which
// column_expr and the projection in get rely on. Here ?1 is the requesting user.
std::string source_sql(const TableDef& def) {
  switch (def.kind) {
    case TableKind::Replicated:
      // Only this branch also exposes readable, the stored text that the full-row shortcut in get
      // reuses.
      return "SELECT r.data AS data, r.server_seq AS seq, r.readable AS readable FROM rows r WHERE r.tbl='" + def.name +
             "' AND (" +
             visible_row_predicate(def.name) + ")";
    case TableKind::Members: {
      // Any members key other than project_id is read from client_members.
      bool project = def.members_key == "project_id";
      std::string t = project ? "project_members" : "client_members";
      return "SELECT json_object('" + def.members_key + "'," + def.members_key +
             ",'user_id',user_id,'role',role,'created_at',created_at) AS data, server_seq AS seq FROM " + t +
             " WHERE " + def.members_key + " IN (" + (project ? visible_projects_sql() : visible_clients_sql()) + ")";
    }
    case TableKind::ActionLog:
      // An entry is listed when it is the user's own or when any row it touched is visible. lid
      // exposes its id for the entity_ids filter in add_filter.
      return "SELECT json_object('id',a.id,'user_id',a.user_id,'actor',a.actor,'action',a.action,'payload',"
             "json(a.payload),'created_at',a.created_at,'undone_at',a.undone_at,'entity_ids',json(a.entity_ids),"
             "'client_id',a.client_id) AS data, NULL AS seq, a.id AS lid FROM action_log a WHERE (a.user_id=?1 OR EXISTS ("
             "SELECT 1 FROM action_log_entities e JOIN rows r ON r.id=e.entity_id WHERE e.log_id=a.id AND (" +
             visible_any_row_predicate() + ")))";
    case TableKind::PublicProfiles:
      // Profiles are cut down to id and display_name. They are listed for the user's own profile
      // and for members of projects and clients the user can see.
      return "SELECT json_object('id',r.id,'display_name',json_extract(r.data,'$.display_name')) AS data, NULL AS seq"
             " FROM rows r WHERE r.tbl='profiles' AND (r.id=?1 OR r.id IN (SELECT user_id FROM project_members WHERE"
             " project_id IN (" + visible_projects_sql() + ")) OR r.id IN (SELECT user_id FROM client_members WHERE"
             " client_id IN (" + visible_clients_sql() + ")))";
    case TableKind::OwnDeletion:
      return "SELECT json_object('due_at',due_at,'requested_at',requested_at) AS data, NULL AS seq"
             " FROM account_deletions WHERE user_id=?1";
    case TableKind::Integrations:
      return "SELECT data, NULL AS seq FROM integrations WHERE user_id=?1";
    case TableKind::CalendarEvents:
      return "SELECT data, NULL AS seq FROM calendar_events WHERE user_id=?1 AND shown=1";
    case TableKind::Sharing:
      return sharing_source_sql(def.name);
    case TableKind::Empty:
      // Has the expected columns and never any rows, so every query on it returns [].
      return "SELECT NULL AS data, NULL AS seq WHERE 0";
  }
  return {};
}

struct Builder {
  std::vector<std::string> where;
  std::vector<SqlValue> binds;  // parameters ?2, ?3, ...

  // Slot ?1 is reserved for the user, so the first bound value becomes ?2, the second ?3, and so
  // on.
  std::string param(SqlValue v) {
    binds.push_back(std::move(v));
    return "?" + std::to_string(binds.size() + 1);
  }
};

// Converts a filter argument to the value that SQLite compares. Int must be a whole decimal
// integer with nothing after it, Bool becomes 1 or 0, Uuid is checked but kept as text, and other
// types pass as given.
SqlValue typed_value(const Column& c, const std::string& v) {
  switch (c.type) {
    case ColType::Int: {
      int64_t n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || p != v.data() + v.size())
        throw BadQuery{400, "22P02", "invalid input syntax for type bigint: \"" + v + "\""};
      return n;
    }
    case ColType::Bool:
      if (v == "true") return int64_t{1};
      if (v == "false") return int64_t{0};
      throw BadQuery{400, "22P02", "invalid input syntax for type boolean: \"" + v + "\""};
    case ColType::Uuid:
      if (!text::is_uuid(v)) throw BadQuery{400, "22P02", "invalid input syntax for type uuid: \"" + v + "\""};
      return v;
    case ColType::Timestamp: {
      // Stored instants are UTC text of one fixed form, so a bound compared
      // as text must be in that form too: "…T10:00:00Z" and "…T12:00:00+02:00"
      // name the same instant as "…T10:00:00.000Z".
      auto ms = text::parse_iso(v);
      if (!ms) throw BadQuery{400, "22007", "invalid input syntax for type timestamp with time zone: \"" + v + "\""};
      return text::iso_utc(*ms);
    }
    default:
      return v;
  }
}

// Strips one enclosing pair of double quotes and interprets no escapes, so "a,b" becomes a,b.
std::string unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// value is split at its first dot into op and arg, so eq.a.b compares with "a.b". On an Int
// column, eq.5 adds expr = ?2 with 5 bound. get joins all the conditions added here with AND.
void add_filter(Builder& b, const TableDef& def, const std::string& name, const std::string& value) {
  if (!is_ident(name)) throw BadQuery{400, "PGRST100", "unexpected parameter " + name};
  const Column& c = column_or_throw(def, name);
  std::string expr = column_expr(c);
  size_t dot = value.find('.');
  if (dot == std::string::npos) throw BadQuery{400, "PGRST100", "failed to parse filter (" + value + ")"};
  std::string op = value.substr(0, dot), arg = value.substr(dot + 1);
  static const std::pair<const char*, const char*> cmp[] = {
      {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
  for (const auto& [o, sqlop] : cmp) {
    if (op == o) {
      if (c.type == ColType::Json) throw BadQuery{400, "42883", "operator does not exist for json column " + name};
      b.where.push_back(expr + " " + sqlop + " " + b.param(typed_value(c, arg)));
      return;
    }
  }
  if (op == "is") {
    // is.true and is.false bind 1 or 0, the same encoding typed_value gives booleans.
    if (arg == "null") b.where.push_back(expr + " IS NULL");
    else if (arg == "true" || arg == "false") b.where.push_back(expr + " IS " + b.param(int64_t{arg == "true"}));
    else throw BadQuery{400, "PGRST100", "failed to parse filter (" + value + ")"};
    return;
  }
  if (op == "in") {
    if (arg.size() < 2 || arg.front() != '(' || arg.back() != ')')
      throw BadQuery{400, "PGRST100", "failed to parse filter (" + value + ")"};
    std::string inner = arg.substr(1, arg.size() - 2);
    // in.() matches nothing, because the condition 0 is always false.
    if (inner.empty()) {
      b.where.push_back("0");
      return;
    }
    std::string list;
    for (const auto& item : split_top(inner, ',')) {
      if (!list.empty()) list += ",";
      // Each element is unquoted and typed by the column, so in.(1,x) on an Int column fails on x.
      list += b.param(typed_value(c, unquote(item)));
    }
    b.where.push_back(expr + " IN (" + list + ")");
    return;
  }
  if (op == "cs") {
    if (c.type != ColType::Json || arg.size() < 2 || arg.front() != '{' || arg.back() != '}')
      throw BadQuery{400, "PGRST100", "failed to parse filter (" + value + ")"};
    std::string inner = arg.substr(1, arg.size() - 2);
    // cs.{} adds no condition, since every array contains the empty set.
    if (inner.empty()) return;
    // Each element adds its own condition and the conditions are ANDed, so cs.{a,b} needs both a
    // and b in the array. Elements are bound as text without typing.
    for (const auto& item : split_top(inner, ',')) {
      if (def.kind == TableKind::ActionLog && name == "entity_ids")  // indexed: the history of one row
        b.where.push_back("lid IN (SELECT log_id FROM action_log_entities WHERE entity_id=" + b.param(unquote(item)) + ")");
      else
        b.where.push_back("EXISTS (SELECT 1 FROM json_each(" + expr + ") WHERE value=" + b.param(unquote(item)) + ")");
    }
    return;
  }
  throw BadQuery{400, "PGRST100", "failed to parse filter (" + value + ")"};
}

// Each comma part has the form column[.asc|.desc][.nullsfirst|.nullslast], and a later modifier
// overrides an earlier one. For example, due_at.desc,title becomes json_extract(data,'$.due_at')
// DESC NULLS FIRST,json_extract(data,'$.title') ASC NULLS LAST.
std::string parse_order(const TableDef& def, const std::string& order) {
  std::string out;
  for (const auto& part : split_top(order, ',')) {
    std::vector<std::string> bits;
    size_t pos = 0;
    while (true) {
      size_t d = part.find('.', pos);
      bits.push_back(part.substr(pos, d == std::string::npos ? std::string::npos : d - pos));
      if (d == std::string::npos) break;
      pos = d + 1;
    }
    if (!is_ident(bits[0])) throw BadQuery{400, "PGRST100", "failed to parse order (" + order + ")"};
    const Column& c = column_or_throw(def, bits[0]);
    std::string dir = "ASC", nulls;
    for (size_t i = 1; i < bits.size(); ++i) {
      if (bits[i] == "asc") dir = "ASC";
      else if (bits[i] == "desc") dir = "DESC";
      else if (bits[i] == "nullsfirst") nulls = " NULLS FIRST";
      else if (bits[i] == "nullslast") nulls = " NULLS LAST";
      else throw BadQuery{400, "PGRST100", "failed to parse order (" + order + ")"};
    }
    // Without an explicit nulls modifier, nulls sort last when ascending and first when
    // descending.
    if (nulls.empty()) nulls = dir == "ASC" ? " NULLS LAST" : " NULLS FIRST";
    if (!out.empty()) out += ",";
    out += column_expr(c) + " " + dir + nulls;
  }
  return out;
}

// Accepts only a whole non-negative decimal integer, so -1, 1.5 and 10x each give a 400.
int64_t parse_count(const std::string& v, const char* what) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < 0)
    throw BadQuery{400, "PGRST100", std::string("invalid ") + what + " \"" + v + "\""};
  return n;
}

}  // namespace

// An unknown table is answered before any parsing. From that point on, a BadQuery ends in its
// error body.
Response RestQuery::get(const std::string& table, const std::string& query, const std::string& user) {
  const TableDef* def = find_table(table);
  if (!def) return rest_error(404, "PGRST205", "Could not find the table 'public." + table + "' in the schema cache");
  try {
    auto params = text::parse_query(query, false);
    if (!params) throw BadQuery{400, "PGRST100", "malformed query string"};
    std::vector<SelectItem> items;
    bool have_select = false;
    std::string order_sql;
    std::optional<int64_t> limit, offset;
    Builder b;
    // A repeated order, limit or offset keeps the last value, while repeated filter keys all
    // apply.
    for (const auto& [k, v] : *params) {
      if (k == "select") {
        if (have_select) throw BadQuery{400, "PGRST100", "select given twice"};
        items = parse_select(*def, v);
        have_select = true;
      } else if (k == "order") {
        order_sql = parse_order(*def, v);
      } else if (k == "limit") {
        limit = parse_count(v, "limit");
      } else if (k == "offset") {
        offset = parse_count(v, "offset");
      } else if (k == "apikey") {
        // carried by some clients in the query as well; checked by the router
      } else {
        add_filter(b, *def, k, v);
      }
    }
    // Without a select parameter every column is returned, the same as select=*.
    if (!have_select) items = parse_select(*def, "");

    // Each answer row is built by SQLite as JSON text in the order of the select list.
    std::string projection;
    for (const auto& item : items) {
      if (!projection.empty()) projection += ",";
      // Keys come from is_ident or the catalogue, so they can be quoted without escaping.
      projection += "'" + item.key + "',";
      if (item.column->name == "server_seq") {
        projection += "seq";
      } else if (item.column->name == "field_clock") {
        // A row without field_clock reports {} instead of null.
        projection += "coalesce(data->'$.field_clock',json('{}'))";
      } else {
        std::string path = "$." + item.column->name;
        for (const auto& k : item.path) path += "." + k;
        projection += "data->'" + path + "'";
      }
    }
    std::string row_sql = "json_object(" + projection + ")";
    // For a full-row select the stored readable text is reused: its last character is cut and
    // server_seq is appended. So {"id":"a"} with seq 7 becomes {"id":"a","server_seq":7}. A row
    // with a null readable falls back to json_object.
    if (is_full_row_select(*def, items))
      row_sql = "CASE WHEN readable IS NOT NULL THEN substr(readable,1,length(readable)-1)||',\"server_seq\":'||seq||'}'"
                " ELSE " + row_sql + " END";
    std::string sql = "SELECT " + row_sql + " FROM (" + source_sql(*def) + ")";
    for (size_t i = 0; i < b.where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + b.where[i];
    if (!order_sql.empty()) sql += " ORDER BY " + order_sql;
    // SQLite needs a LIMIT before an OFFSET, and a limit of -1 means no limit, so LIMIT is always
    // present.
    sql += " LIMIT " + b.param(limit ? *limit : int64_t{-1});
    if (offset) sql += " OFFSET " + b.param(*offset);

    // The store's mutex is held from prepare until the last row has been read.
    std::lock_guard lock(store_.mutex());
    auto st = store_.db().prepare(sql);
    // Slot 1 takes the user for the ?1 in source_sql. Builder's values fill ?2 onward in the order
    // they were added.
    st.bind(1, user);
    for (size_t i = 0; i < b.binds.size(); ++i) st.bind(static_cast<int>(i + 2), b.binds[i]);
    std::string out = "[";
    bool first = true;
    // Each row is already JSON text, so the body is built by concatenation, and no rows give [].
    while (st.step()) {
      if (!first) out += ",";
      first = false;
      out += st.text(0);
    }
    out += "]";
    Response r;
    r.status = 200;
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    r.body = std::move(out);
    return r;
  } catch (const BadQuery& e) {
    return rest_error(e.status, e.code, e.message);
  }
}

}  // namespace tovira::backend
