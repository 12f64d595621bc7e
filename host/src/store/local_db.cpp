#include "store/local_db.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <system_error>
#include <vector>

#include "app/json_text.h"
#include "platform/os_text.h"
#include "store/secret_buffer.h"

namespace tovira::store {

namespace {

namespace fs = std::filesystem;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

constexpr const char* kSchema =
    "create table if not exists rows (tbl text not null, id text not null, data text not null, "
    "primary key (tbl, id));"
    "create table if not exists outbox (pos integer primary key, mutation text not null);"
    "create table if not exists meta (key text primary key, value text);";

// SQLite before 3.24 (SQLCipher 3.x) has no upsert; "insert or replace" has
// the same effect on these tables (the key columns plus one value column).
constexpr const char* kUpsertRow = "insert or replace into rows (tbl, id, data) values (?1, ?2, ?3)";
constexpr const char* kDeleteRow = "delete from rows where tbl = ?1 and id = ?2";
constexpr const char* kDeleteTable = "delete from rows where tbl = ?1";
constexpr const char* kInsertOutbox = "insert into outbox (pos, mutation) values (?1, ?2)";
constexpr const char* kMetaPut = "insert or replace into meta (key, value) values (?1, ?2)";
constexpr const char* kMetaGet = "select value from meta where key = ?1";

constexpr std::array<const char*, 8> kEntityTables = {"tasks",    "lists",      "profiles",     "clients",
                                                      "projects", "milestones", "time_entries", "notes"};

// Runs `body`, turning engine and JSON failures into LocalDbError. Any
// transaction inside `body` has rolled back by the time this catches.
template <class F>
auto translated(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const SqliteError& e) {
    throw LocalDbError(platform::utf8_repaired(e.what()));
  } catch (const Json::exception& e) {
    throw LocalDbError(e.what());
  }
}

// The major number of a cipher version text ("3.4.1" -> 3).
int major_version(const std::string& version) {
  int major = 0;
  std::from_chars(version.data(), version.data() + version.size(), major);
  return major;
}

// The encryption engine's name and version, for diagnostics: SQLCipher
// answers "PRAGMA cipher_version" ("3.4.1" on Debian); SQLite3 Multiple
// Ciphers (the Windows build, in its SQLCipher scheme) has a version function,
// which like any statement reads the schema, so it answers once the key is
// set. Empty for an engine without encryption.
std::string cipher_engine(Connection& c) {
  std::string version = c.query_text("PRAGMA cipher_version");
  if (!version.empty()) return version;
  try {
    return c.query_text("select sqlite3mc_version()");
  } catch (const SqliteError&) {
    return {};
  }
}

// Whether the engine encrypts, asked before the key is set and without
// reading the file: SQLCipher's version pragma, or the cipher pragma of
// SQLite3 Multiple Ciphers (which answers the scheme, "sqlcipher").
bool engine_encrypts(Connection& c) {
  return !c.query_text("PRAGMA cipher_version").empty() || !c.query_text("PRAGMA cipher").empty();
}

// One attempt at opening `path` with `key` (see LocalDb::open).
std::unique_ptr<Connection> attempt_open(const std::string& path, const std::string& key, int busy_timeout_ms) {
  auto c = std::make_unique<Connection>(path, kOpenFlags);
  // An engine without encryption would write the replica in the clear;
  // refuse it before touching the file.
  if (!engine_encrypts(*c)) {
    throw LocalDbError("the database engine has no encryption (SQLCipher is required)");
  }
  sqlite3_extended_result_codes(c->raw(), 1);
  sqlite3_busy_timeout(c->raw(), busy_timeout_ms);
  std::string pragma = "PRAGMA key = " + sql_quote(key);
  {
    WipeOnExit wipe_pragma(pragma);
    c->exec(pragma);
  }
  // SQLCipher 3.x defaults differ from 4.x; these two settings make a 3.x
  // file use the page size and iteration count of the 4.x defaults. SQLCipher
  // 4.x and SQLite3 Multiple Ciphers' SQLCipher scheme (whose defaults are
  // 4.x's) are left as they are.
  const std::string sqlcipher_version = c->query_text("PRAGMA cipher_version");
  if (!sqlcipher_version.empty() && major_version(sqlcipher_version) < 4) {
    c->exec("PRAGMA cipher_page_size = 4096");
    c->exec("PRAGMA kdf_iter = 256000");
  }
  // With a wrong passphrase or a damaged file this is the first statement
  // that fails ("file is encrypted or is not a database").
  c->query_int64("select count(*) from sqlite_master");
  c->exec(kSchema);
  return c;
}

// The system's text of a file-system failure, as UTF-8.
std::string os_text(const std::error_code& ec) { return platform::locale_to_utf8(ec.message()); }

fs::path journal_of(const fs::path& file) { return fs::path(file) += "-journal"; }

// "20261213T080615.123Z": sorts in time order as text, and is a valid
// file name on every system (no colons).
std::string stamp(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = std::time_t(ms / 1000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &secs);
#else
  gmtime_r(&secs, &utc);
#endif
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms % 1000));
  return text;
}

// Deletes all but the newest `keep` files moved aside (and their journals).
void prune_moved_aside(const fs::path& dir, size_t keep) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::path_to_utf8(it->path().filename());
    if (name.rfind(kCorruptPrefix, 0) != 0) continue;
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, "-journal") == 0) continue;
    names.push_back(std::move(name));
  }
  if (names.size() <= keep) return;
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + keep < names.size(); ++i) {
    std::error_code ignored;
    fs::remove(dir / platform::utf8_to_path(names[i]), ignored);
    fs::remove(journal_of(dir / platform::utf8_to_path(names[i])), ignored);
  }
}

// Renames `file` (and its rollback journal) to local.db.corrupt-<time>, so
// a fresh database can take its place while the old bytes stay available.
// A journal that cannot be moved is removed: played into the fresh file it
// would damage it. Throws LocalDbError when the file stays in place.
void move_aside(const fs::path& file, const LocalDbOptions& options) {
  const fs::path dir = file.parent_path();
  const std::string base = kCorruptPrefix + stamp(options.now ? options.now() : std::chrono::system_clock::now());
  fs::path target = dir / base;
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec) || fs::exists(journal_of(target), ec); ++n) {
    target = dir / (base + "-" + std::to_string(n));
  }
  fs::rename(file, target, ec);
  if (ec) throw LocalDbError("cannot move the unreadable local database aside: " + os_text(ec));
  const fs::path journal = journal_of(file);
  if (fs::exists(journal, ec)) {
    fs::rename(journal, journal_of(target), ec);
    if (ec) {
      fs::remove(journal, ec);
      if (ec) throw LocalDbError("cannot move the journal of the unreadable local database aside: " + os_text(ec));
    }
  }
  prune_moved_aside(dir, options.keep_corrupt);
}

}  // namespace

bool is_entity_table(const std::string& table) {
  for (const char* name : kEntityTables) {
    if (table == name) return true;
  }
  return false;
}

std::optional<int64_t> parse_cursor(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  // Parse with the sign so that the most negative value fits.
  std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

std::string sql_quote(std::string_view passphrase) {
  std::string out;
  out.reserve(passphrase.size() + 2);
  out.push_back('\'');
  for (char ch : passphrase) {
    if (ch == '\'') out.push_back('\'');
    out.push_back(ch);
  }
  out.push_back('\'');
  return out;
}

std::unique_ptr<LocalDb> LocalDb::open(const fs::path& dir, const KeySource& key_source,
                                       const LocalDbOptions& options) {
  if (dir.empty()) throw LocalDbError("the local application data folder is unknown");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw LocalDbError(os_text(ec));
  const fs::path file = dir / kLocalDbFileName;

  // Before anything touches the file: another process that has it open must
  // never see it moved or written under its feet.
  bool held = false;
  std::string lock_failure;
  std::unique_ptr<FileLock> lock = FileLock::try_acquire(dir / kLocalDbLockFileName, held, lock_failure);
  if (!lock) {
    if (held) throw LocalDbError(kLocalDbInUseText);
    throw LocalDbError("cannot lock the local database: " + lock_failure);
  }

  std::string key;
  WipeOnExit wipe_key(key);
  try {
    key = key_source();
  } catch (const std::exception& e) {
    throw LocalDbError(platform::utf8_repaired(e.what()));
  }

  std::unique_ptr<Connection> c;
  try {
    c = attempt_open(platform::path_to_utf8(file), key, options.busy_timeout_ms);
  } catch (const SqliteError& e) {
    // Decided by the code, not the text (the engines word it differently).
    // Anything but "not a database" may pass: a busy or locked file, an I/O
    // error, no permission, a full disk. The file then keeps its bytes.
    if (e.primary() != SQLITE_NOTADB) throw LocalDbError(platform::utf8_repaired(e.what()));
    move_aside(file, options);
    try {
      c = attempt_open(platform::path_to_utf8(file), key, options.busy_timeout_ms);
    } catch (const SqliteError& again) {
      throw LocalDbError(platform::utf8_repaired(again.what()));
    }
  }
  std::string version = translated([&] { return cipher_engine(*c); });
  return std::unique_ptr<LocalDb>(new LocalDb(std::move(lock), std::move(c), std::move(version)));
}

Json LocalDb::load() { return Json::parse(load_text()); }

namespace {

// Checks stored texts to be exactly one JSON value each (anything after the
// value is refused too), with one parser for the whole load: its buffers are
// sized once, for the longest text. simdjson validates at memory speed;
// nlohmann decides the rare text simdjson refuses (numbers beyond 64 bits),
// and for a text that really is broken throws the parser's description.
class JsonChecker {
 public:
  void check(std::string_view text) {
    scratch_.assign(text);
    scratch_.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    if (!parser_.parse(simdjson::padded_string_view(scratch_.data(), scratch_.size(), scratch_.capacity())).error()) {
      return;
    }
    if (Json::accept(text.begin(), text.end())) return;
    Json reason = Json::parse(text.begin(), text.end());  // throws with the parser's text
    (void)reason;
  }

 private:
  simdjson::dom::parser parser_;
  std::string scratch_;
};

}  // namespace

std::string LocalDb::load_text() {
  return translated([&] {
    // The stored texts were written by this class from parsed values, so
    // they are valid unless the file was damaged behind the cipher's back;
    // then the load fails with the parser's text instead of handing the
    // page an answer it cannot read.
    JsonChecker checker;
    std::string out = R"({"rows":{)";
    {
      Statement& s = db_->cached("select tbl, data from rows order by tbl, id");
      StatementScope scope(s);
      std::string current_table;
      bool any_table = false;
      bool first_row = true;
      while (s.step()) {
        std::string_view table = s.column_text(0);
        if (!any_table || table != current_table) {
          if (any_table) out += "],";
          current_table = table;
          any_table = true;
          first_row = true;
          out += json_text(Json(current_table));
          out += ":[";
        }
        if (!first_row) out += ',';
        first_row = false;
        std::string_view data = s.column_text(1);
        checker.check(data);
        out.append(data);
      }
      if (any_table) out += ']';
    }
    out += R"(},"outbox":[)";
    {
      Statement& s = db_->cached("select mutation from outbox order by pos");
      StatementScope scope(s);
      bool first = true;
      while (s.step()) {
        if (!first) out += ',';
        first = false;
        std::string_view text = s.column_text(0);
        checker.check(text);
        out.append(text);
      }
    }
    std::optional<std::string> cursor_text = meta_get("cursor");
    std::optional<int64_t> cursor = cursor_text ? parse_cursor(*cursor_text) : std::nullopt;
    out += R"(],"cursor":)";
    out += cursor ? std::to_string(*cursor) : "null";
    std::optional<std::string> user_id = meta_get("user_id");
    out += R"(,"userId":)";
    out += user_id ? json_text(Json(*user_id)) : "null";
    out += '}';
    return out;
  });
}

void LocalDb::write_rows(const std::string& table, const Json& rows) {
  Statement& s = db_->cached(kUpsertRow);
  std::string text;
  for (const Json& row : rows) {
    if (!row.is_object()) throw LocalDbError(kRowWithoutIdText);
    auto id = row.find("id");
    if (id == row.end() || !id->is_string()) throw LocalDbError(kRowWithoutIdText);
    text = row.dump();
    StatementScope scope(s);
    s.bind_text(1, table);
    s.bind_text(2, id->get_ref<const std::string&>());
    s.bind_text(3, text);
    s.step();
  }
}

void LocalDb::save_rows(const std::string& table, const Json& rows) {
  if (!is_entity_table(table)) throw LocalDbError(kUnknownTableText);
  if (!rows.is_array()) throw LocalDbError("rows must be an array");
  translated([&] {
    Transaction tx(*db_);
    write_rows(table, rows);
    tx.commit();
  });
}

void LocalDb::delete_rows(const std::string& table, const Json& ids) {
  if (!is_entity_table(table)) throw LocalDbError(kUnknownTableText);
  if (!ids.is_array()) throw LocalDbError("ids must be an array of strings");
  for (const Json& id : ids) {
    if (!id.is_string()) throw LocalDbError("ids must be an array of strings");
  }
  translated([&] {
    Transaction tx(*db_);
    Statement& s = db_->cached(kDeleteRow);
    for (const Json& id : ids) {
      StatementScope scope(s);
      s.bind_text(1, table);
      s.bind_text(2, id.get_ref<const std::string&>());
      s.step();
    }
    tx.commit();
  });
}

void LocalDb::replace_table(const std::string& table, const Json& rows) {
  if (!is_entity_table(table)) throw LocalDbError(kUnknownTableText);
  if (!rows.is_array()) throw LocalDbError("rows must be an array");
  // The delete and the inserts share one transaction: a refused row leaves
  // the table as it was instead of empty.
  translated([&] {
    Transaction tx(*db_);
    {
      Statement& s = db_->cached(kDeleteTable);
      StatementScope scope(s);
      s.bind_text(1, table);
      s.step();
    }
    write_rows(table, rows);
    tx.commit();
  });
}

void LocalDb::save_outbox(const Json& mutations) {
  if (!mutations.is_array()) throw LocalDbError("mutations must be an array");
  translated([&] {
    Transaction tx(*db_);
    db_->exec("delete from outbox");
    Statement& s = db_->cached(kInsertOutbox);
    std::string text;
    int64_t pos = 0;
    for (const Json& mutation : mutations) {
      text = mutation.dump();
      StatementScope scope(s);
      s.bind_int64(1, pos++);
      s.bind_text(2, text);
      s.step();
    }
    tx.commit();
  });
}

void LocalDb::set_cursor(std::optional<int64_t> cursor) {
  translated([&] { meta_put("cursor", cursor ? std::optional<std::string>(std::to_string(*cursor)) : std::nullopt); });
}

void LocalDb::reset(const std::optional<std::string>& user_id) {
  translated([&] {
    {
      Transaction tx(*db_);
      db_->exec("delete from rows; delete from outbox; delete from meta;");
      tx.commit();
    }
    meta_put("user_id", user_id);
  });
}

void LocalDb::meta_put(const std::string& key, const std::optional<std::string>& value) {
  Statement& s = db_->cached(kMetaPut);
  StatementScope scope(s);
  s.bind_text(1, key);
  if (value) {
    s.bind_text(2, *value);
  } else {
    s.bind_null(2);
  }
  s.step();
}

std::optional<std::string> LocalDb::meta_get(const std::string& key) {
  Statement& s = db_->cached(kMetaGet);
  StatementScope scope(s);
  s.bind_text(1, key);
  if (!s.step() || s.column_is_null(0)) return std::nullopt;
  return std::string(s.column_text(0));
}

}  // namespace tovira::store
