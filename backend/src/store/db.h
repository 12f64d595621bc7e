#pragma once
// Thin RAII wrapper over SQLite: one connection, prepared statements with
// positional parameters only (nothing from a request is ever spliced into SQL).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovira::backend {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value bound to a statement parameter.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }

  // Binds parameter `i` (1-based).
  Stmt& bind(int i, const SqlValue& v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, int64_t v);
  Stmt& bind_null(int i);
  // Steps once; true while a row is available.
  bool step();
  // Runs a statement that yields no rows.
  void run();
  void reset();

  bool is_null(int col) const;
  int64_t int64(int col) const;
  std::string text(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

class Db {
 public:
  // Opens `path` (":memory:" for an in-memory store), creating it if needed.
  explicit Db(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Executes a fixed SQL script (schema, pragmas). Never pass request data here.
  void exec(std::string_view sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  int64_t changes() const { return sqlite3_changes(db_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* raw() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Begins a transaction (or a savepoint when nested use is needed) and rolls it
// back unless commit() was called.
class Transaction {
 public:
  explicit Transaction(Db& db, const char* savepoint = nullptr);
  ~Transaction();
  void commit();

 private:
  Db& db_;
  std::string name_;
  bool done_ = false;
};

}  // namespace tovira::backend
