/*
 * Thin wrappers over the SQLite C API that turn each failing call into a thrown SqliteError
 * carrying the engine's message and extended code. A Connection owns the handle and a cache of
 * prepared Statements keyed by SQL text, which stay prepared until the connection is destroyed, so
 * a caller resets one before binding it again. A Transaction begins when constructed and rolls
 * back in its destructor unless commit() succeeded.
 */
#include "store/sqlite.h"

namespace tovira::store {

// --- Statement ----------------------------------------------------------------

Statement::Statement(Connection& connection, const std::string& sql) : connection_(connection) {
  if (sqlite3_prepare_v2(connection.raw(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    connection.fail();
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind_text(int index, std::string_view text) {
  // SQLITE_STATIC makes SQLite use the caller's bytes without copying, so the text must stay alive
  // until the statement has been stepped and reset.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
    connection_.fail();
  }
}

void Statement::bind_int64(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) connection_.fail();
}

void Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) connection_.fail();
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_.fail();
}

void Statement::reset() {
  // Clearing the bindings too keeps a reused cached statement from running with values, or
  // pointers to freed text, from its last use.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string_view Statement::column_text(int column) {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  // A NULL column reads as an empty view; any view is valid only until the next step, reset or
  // finalize.
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

bool Statement::column_is_null(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t Statement::column_int64(int column) { return sqlite3_column_int64(stmt_, column); }

// --- Connection ----------------------------------------------------------------

Connection::Connection(const std::string& path, int flags) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // On failure the handle may still be allocated, so its message and code are read before it is
    // closed.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(message, code);
  }
}

Connection::~Connection() {
  statements_.clear();  // statements first: close fails while any is open
  sqlite3_close(db_);
}

void Connection::fail() { throw SqliteError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)); }

void Connection::exec(const std::string& sql) {
  char* message = nullptr;
  if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    // sqlite3_exec answers the primary code; the connection holds the
    // extended one of the same failure.
    const int extended = sqlite3_extended_errcode(db_);
    // For example, a busy snapshot gives rc 5 and extended 517; 517 & 0xff is 5, so 517 is thrown,
    // while a mismatch means the extended code belongs to another failure.
    throw SqliteError(text, (extended & 0xff) == rc ? extended : rc);
  }
}

Statement& Connection::cached(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return *it->second;
  auto statement = std::make_unique<Statement>(*this, sql);
  Statement& ref = *statement;
  statements_.emplace(sql, std::move(statement));
  return ref;
}

int64_t Connection::query_int64(const std::string& sql) {
  Statement s(*this, sql);
  if (!s.step()) throw SqliteError("query returned no rows", SQLITE_ERROR);
  return s.column_int64(0);
}

std::string Connection::query_text(const std::string& sql) {
  Statement s(*this, sql);
  // No row gives an empty string, the same answer as an empty or NULL value.
  if (!s.step()) return {};
  return std::string(s.column_text(0));
}

// --- Transaction -------------------------------------------------------------

Transaction::Transaction(Connection& c) : c_(c) {
  c_.exec("BEGIN DEFERRED");
  open_ = true;
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(c_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  c_.exec("COMMIT");
  // A failing COMMIT throws before this line, so open_ stays set and the destructor rolls back.
  open_ = false;
}

}  // namespace tovira::store
