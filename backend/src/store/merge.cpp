/*
 * Merges one insert, update, delete or restore into a row held as JSON. In the row, field_clock
 * records the clock string of each field's last write, and a newer clock wins field by field.
 * Clock strings compare lexicographically, and a field with no recorded clock compares as the
 * empty string, below any clock.
 */
#include "store/merge.h"

namespace tovira::backend {

std::optional<OpKind> parse_op_kind(const std::string& s) {
  if (s == "insert") return OpKind::Insert;
  if (s == "update") return OpKind::Update;
  if (s == "delete") return OpKind::Delete;
  if (s == "restore") return OpKind::Restore;
  return std::nullopt;
}

namespace {
std::string clock_of(const json& row, const std::string& field) {
  auto fc = row.find("field_clock");
  if (fc == row.end() || !fc->is_object()) return {};
  auto it = fc->find(field);
  return it != fc->end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool is_deleted(const json& row) {
  auto it = row.find("deleted_at");
  return it != row.end() && !it->is_null();
}
void ensure_clock(json& row) {
  if (!row.contains("field_clock") || !row["field_clock"].is_object()) row["field_clock"] = json::object();
}
}  // namespace

std::optional<json> apply_op(const std::optional<json>& current, const std::string& id, OpKind kind,
                             const json& values, const std::string& hlc, const std::string& now_iso) {
  if (!current) {
    // Only an insert can create a row; an update, delete or restore of an unknown id has no
    // effect.
    if (kind != OpKind::Insert) return std::nullopt;
    json row = json::object();
    row["id"] = id;
    json clock = json::object();
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it.key() == "id") continue;
      row[it.key()] = it.value();
      clock[it.key()] = hlc;
    }
    row["field_clock"] = clock;
    return row;
  }
  json row = *current;
  ensure_clock(row);
  switch (kind) {
    case OpKind::Delete: {
      if (!is_deleted(row)) row["deleted_at"] = now_iso;
      row["field_clock"]["deleted_at"] = hlc;
      break;
    }
    case OpKind::Restore: {
      // A restore loses to a delete with a later clock: with deleted_at clocked "b" and a restore
      // clocked "a", the row stays deleted.
      if (!is_deleted(row) || clock_of(row, "deleted_at") > hlc) return std::nullopt;
      row["deleted_at"] = nullptr;
      row["field_clock"]["deleted_at"] = hlc;
      break;
    }
    case OpKind::Insert:
    case OpKind::Update: {
      if (is_deleted(row)) return std::nullopt;
      for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == "id") continue;
        if (clock_of(row, it.key()) < hlc) {
          row[it.key()] = it.value();
          row["field_clock"][it.key()] = hlc;
        }
      }
      break;
    }
  }
  // If every value lost to a newer clock, the row equals current, and the operation reports no
  // effect.
  if (row == *current) return std::nullopt;
  return row;
}

}  // namespace tovira::backend
