#pragma once
// The embedded store: schema, the global server_seq, replicated rows and
// membership rows. Callers hold Store::mutex() around every use.
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <string>

#include "store/db.h"

namespace tovira::backend {

using json = nlohmann::json;

struct TableDef;

// The row as a read of every readable column answers it, without server_seq:
// the catalogue's readable columns in catalogue order (null where the row has
// none), then field_clock ({} where the row has none). Write-only columns are
// left out. Kept beside each row so that the change feed sends it as stored.
std::string readable_row_json(const TableDef& def, const json& data);

struct StoredRow {
  json data;  // the row with field_clock, without server_seq
  int64_t server_seq = 0;
};

class Store {
 public:
  // Opens the store at `path` (":memory:" for an in-memory one) and creates the schema.
  explicit Store(const std::string& path);

  Db& db() { return db_; }
  std::recursive_mutex& mutex() { return mu_; }

  // The next value of the one global sequence shared by every replicated table.
  int64_t next_seq() { return ++seq_; }

  // The row `id` of replicated table `tbl`, if stored.
  std::optional<StoredRow> get_row(const std::string& tbl, const std::string& id);
  // Writes the row (insert or replace), stamps a new server_seq and returns it.
  int64_t put_row(const std::string& tbl, const std::string& id, const json& data);

  // Adds or changes a membership (`table` is "project_members" or "client_members").
  void put_member(const std::string& table, const std::string& target, const std::string& user,
                  const std::string& role, const std::string& created_at);
  // The role of `user` in the project or client, or "" when not a member.
  std::string member_role(const std::string& table, const std::string& target, const std::string& user);

 private:
  Db db_;
  std::recursive_mutex mu_;
  int64_t seq_ = 0;
};

}  // namespace tovira::backend
