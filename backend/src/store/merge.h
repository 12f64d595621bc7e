#pragma once
// Applies one mutation operation to a row by the per-field last-writer-wins
// rule the clients use, so every device and the server converge on the same row.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tovira::backend {

using json = nlohmann::json;

enum class OpKind { Insert, Update, Delete, Restore };

// Parses "insert" / "update" / "delete" / "restore".
std::optional<OpKind> parse_op_kind(const std::string& s);

// The row after applying the operation to `current` (absent when the row does
// not exist), or nullopt when the operation has no effect. Rows carry their
// `field_clock` object; `now_iso` is the deletion time for a first delete.
std::optional<json> apply_op(const std::optional<json>& current, const std::string& id, OpKind kind,
                             const json& values, const std::string& hlc, const std::string& now_iso);

}  // namespace tovira::backend
