// A thin RAII layer over the SQLCipher C API: one connection, statements
// prepared once and reused, and a transaction guard that rolls back unless
// committed. Every engine failure throws `SqliteError` carrying the engine's
// own message, which the database commands pass on unchanged, and its
// (extended) result code, by which callers decide what a failure means:
// messages differ between engine versions, codes do not.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovira::store {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  // The extended result code (SQLITE_IOERR_READ, ...); `primary()` strips the
  // extension (SQLITE_IOERR).
  int code() const { return code_; }
  int primary() const { return code_ & 0xff; }

 private:
  int code_;
};

class Connection;

// A prepared statement. Positional parameters count from 1.
class Statement {
 public:
  Statement(Connection& connection, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `text` without copying it: it must stay alive and unchanged until
  // the statement is reset (use a StatementScope around bind and step).
  void bind_text(int index, std::string_view text);
  void bind_int64(int index, int64_t value);
  void bind_null(int index);
  // Runs one step: true when a result row is ready, false when done.
  bool step();
  // Back to the start, parameters cleared; safe to call at any point.
  void reset();

  // Column values of the current row (valid until the next step or reset).
  std::string_view column_text(int column);
  bool column_is_null(int column);
  int64_t column_int64(int column);

 private:
  Connection& connection_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when the scope ends, whether it ended well or not, so
// no half-read statement keeps a lock on the file.
class StatementScope {
 public:
  explicit StatementScope(Statement& s) : s_(s) {}
  ~StatementScope() { s_.reset(); }
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;
  Statement* operator->() { return &s_; }

 private:
  Statement& s_;
};

class Connection {
 public:
  // Opens `path` with the given sqlite3_open_v2 flags. Throws SqliteError.
  Connection(const std::string& path, int flags);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements that return nothing of interest.
  void exec(const std::string& sql);
  // The statement for `sql`, prepared on first use and kept for the life of
  // the connection. Use it inside a StatementScope.
  Statement& cached(const std::string& sql);
  // The single integer answered by `sql` (for "select count(*)" checks).
  int64_t query_int64(const std::string& sql);
  // The first column of the first row of `sql` as text; empty when there
  // is no row or it is NULL.
  std::string query_text(const std::string& sql);

  sqlite3* raw() { return db_; }
  [[noreturn]] void fail();

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> statements_;
};

// "BEGIN DEFERRED" on construction; "ROLLBACK" on destruction unless
// `commit` succeeded.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& c_;
  bool open_ = false;
};

}  // namespace tovira::store
