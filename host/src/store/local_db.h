// The encrypted local database: the UI's replica rows, its outbox of unsent
// mutations and two bookkeeping values, in one SQLCipher file "local.db".
//
// The host does not look inside rows or mutations: each row is kept as
// compact JSON text under (table name, id), the outbox as an ordered list of
// JSON texts. Every write command is one transaction, so a batch is stored
// whole or not at all, even when the process dies half-way. Every failure
// throws `LocalDbError` whose text is what the UI is shown; a failed
// command leaves the stored data as it was.
//
// Not thread-safe: the owner (`LocalDbState`) serialises every use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/json.h"
#include "store/file_lock.h"
#include "store/sqlite.h"

namespace tovira::store {

inline constexpr const char* kUnknownTableText = "unknown_table";
inline constexpr const char* kRowWithoutIdText = "row_without_id";
inline constexpr const char* kLocalDbFileName = "local.db";
// Beside local.db: held locked by the process that has the database open.
inline constexpr const char* kLocalDbLockFileName = "local.db.lock";
// A file the engine could not read as a database under the current
// passphrase is renamed to local.db.corrupt-<UTC time>, not deleted.
inline constexpr const char* kCorruptPrefix = "local.db.corrupt-";
inline constexpr const char* kLocalDbInUseText = "the local database is in use by another instance of the program";

class LocalDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Answers the passphrase; throws (any std::exception) when it cannot.
using KeySource = std::function<std::string()>;

struct LocalDbOptions {
  // How long a statement waits for a lock another connection holds.
  int busy_timeout_ms = 5000;
  // Files moved aside that are kept (the newest ones); older ones are deleted.
  size_t keep_corrupt = 3;
  // Wall clock for the names of files moved aside (nothing: the system's).
  std::function<std::chrono::system_clock::time_point()> now;
};

class LocalDb {
 public:
  // Opens <dir>/local.db with the passphrase from `key`, creating the
  // directory, the file and the schema as needed, and holds <dir>/local.db.lock
  // locked for the life of the connection: while another process holds it,
  // the open fails with kLocalDbInUseText and touches nothing.
  //
  // Only a file the engine reports as not a database under this passphrase
  // (SQLITE_NOTADB: another passphrase, a damaged header, not a database at
  // all) is replaced, and never deleted: it is renamed to
  // local.db.corrupt-<time> (its rollback journal with it), the newest
  // `keep_corrupt` of those are kept, and a fresh file is created. Every
  // other failure (busy, locked, I/O error, no permission, disk full)
  // throws and leaves the file as it is, so a later open can succeed once
  // the cause is gone. Throws LocalDbError with the resolver's, file
  // system's, vault's or engine's text.
  static std::unique_ptr<LocalDb> open(const std::filesystem::path& dir, const KeySource& key,
                                       const LocalDbOptions& options = {});

  // Everything stored: {"rows": {table: [row...]}, "outbox": [...],
  // "cursor": int|null, "userId": string|null}. Tables in ascending name
  // order, rows in ascending id order, only tables that have rows.
  Json load();
  // The same as JSON text, built from the stored texts without parsing them
  // into a tree (each is checked to be one JSON value first).
  std::string load_text();

  // Inserts or replaces each row (an object with a string `id`) of `rows`
  // in `table`; a later row with the same id wins. All or nothing.
  void save_rows(const std::string& table, const Json& rows);

  // Deletes the rows with these ids (absent ids are no error). All or nothing.
  void delete_rows(const std::string& table, const Json& ids);

  // Makes `rows` the whole content of `table`. One transaction: when any row
  // is refused the table keeps its previous content.
  void replace_table(const std::string& table, const Json& rows);

  // Replaces the outbox with `mutations` (positions 0, 1, ...). All or nothing.
  void save_outbox(const Json& mutations);

  // Stores the pull cursor (nothing: NULL).
  void set_cursor(std::optional<int64_t> cursor);

  // Empties rows, outbox and meta, then records `user_id` (nothing: NULL).
  void reset(const std::optional<std::string>& user_id);

  // The engine's cipher version ("3.4.1", "4.6.0 community", ...).
  const std::string& cipher_version() const { return cipher_version_; }

 private:
  LocalDb(std::unique_ptr<FileLock> lock, std::unique_ptr<Connection> c, std::string cipher_version)
      : lock_(std::move(lock)), db_(std::move(c)), cipher_version_(std::move(cipher_version)) {}
  void write_rows(const std::string& table, const Json& rows);
  void meta_put(const std::string& key, const std::optional<std::string>& value);
  std::optional<std::string> meta_get(const std::string& key);

  std::unique_ptr<FileLock> lock_;  // declared first: released after the connection closed
  std::unique_ptr<Connection> db_;
  std::string cipher_version_;
};

// The eight entity tables the row commands accept (exact, lower case).
bool is_entity_table(const std::string& table);

// The cursor a stored text stands for: an optional "+" or "-" and decimal
// digits only, within signed 64 bits; nothing otherwise.
std::optional<int64_t> parse_cursor(std::string_view text);

// `passphrase` as a single-quoted SQL string literal (quotes doubled).
std::string sql_quote(std::string_view passphrase);

}  // namespace tovira::store
