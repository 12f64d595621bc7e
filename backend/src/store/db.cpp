/*
 * Wraps a SQLite connection, its prepared statements and its transactions in owning objects that
 * release their handles when destroyed and turn SQLite failures into DbError. Db opens the file
 * and hands out Stmt objects, which are bound by 1-based position, stepped row by row and read by
 * column; Transaction issues BEGIN or SAVEPOINT when built and undoes it in its destructor unless
 * commit ran first.
 */
#include "store/db.h"

namespace tovira::backend {

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr) != SQLITE_OK)
    throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db));
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, const SqlValue& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return bind_null(i);
  if (auto* n = std::get_if<int64_t>(&v)) return bind(i, *n);
  if (auto* d = std::get_if<double>(&v)) {
    sqlite3_bind_double(st_, i, *d);
    return *this;
  }
  return bind(i, std::string_view(std::get<std::string>(v)));
}

Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as a dumped JSON string may
  // end right after this call.
  if (sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    throw DbError("bind failed");
  return *this;
}

Stmt& Stmt::bind(int i, int64_t v) {
  if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) throw DbError("bind failed");
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  sqlite3_bind_null(st_, i);
  return *this;
}

bool Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(std::string("step failed: ") + sqlite3_errmsg(db_));
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
int64_t Stmt::int64(int col) const { return sqlite3_column_int64(st_, col); }
std::string Stmt::text(int col) const {
  const unsigned char* t = sqlite3_column_text(st_, col);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

Db::Db(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even on failure; that handle carries the message and
    // must still be closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    if (db_) sqlite3_close(db_);
    throw DbError("cannot open store: " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
}

Db::~Db() {
  if (db_) sqlite3_close(db_);
}

void Db::exec(std::string_view sql) {
  std::string s(sql);
  char* err = nullptr;
  if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw DbError("exec failed: " + msg);
  }
}

Transaction::Transaction(Db& db, const char* savepoint) : db_(db) {
  if (savepoint) {
    name_ = savepoint;
    db_.exec("SAVEPOINT " + name_);
  } else {
    db_.exec("BEGIN IMMEDIATE");
  }
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    if (name_.empty()) {
      db_.exec("ROLLBACK");
    } else {
      // ROLLBACK TO undoes the savepoint's work but leaves the savepoint open, so RELEASE follows
      // to remove it. Errors are swallowed because a throwing destructor during unwinding would
      // end the program.
      db_.exec("ROLLBACK TO " + name_);
      db_.exec("RELEASE " + name_);
    }
  } catch (...) {
  }
}

void Transaction::commit() {
  db_.exec(name_.empty() ? std::string("COMMIT") : "RELEASE " + name_);
  // Set only after the commit succeeded, so the destructor still rolls back a commit that failed.
  done_ = true;
}

}  // namespace tovira::backend
