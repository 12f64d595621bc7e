// The shared rules for the JSON files in the settings directory.
//
// Reading is strict and silent: a missing or unreadable file, text that is
// not JSON, a top level that is not an object, or a member that appears
// twice in any object all count as "no usable file" and the caller starts
// from its defaults. Each record then reads its own members, ignoring those
// it does not know and taking defaults for absent ones (see the readers in
// the shell modules). The bad file is left alone until the next save.
//
// Writing replaces the whole file: the directory is created first, then the
// record is written pretty-printed with two-space indentation, members in the
// order the record builds them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/json.h"

namespace tovira::settings {

// Parses `text` as JSON, refusing a member name that occurs twice in the same
// object (at any depth). Answers nothing for invalid text.
std::optional<Json> parse_strict(const std::string& text);

// Reads `path` and answers its top-level object, or nothing when the file is
// missing, unreadable, invalid (see parse_strict) or not an object.
std::optional<Json> read_object(const std::filesystem::path& path);

// Writes `value` to `path` as described above. Answers false on any failure
// (the caller keeps the change in memory).
bool write_pretty(const std::filesystem::path& path, const Json& value);

// Reads the members of one settings record. A member that is present with
// the wrong JSON type makes the whole file unusable (`ok()` turns false) and
// the caller starts from all defaults, as for invalid JSON; an absent member
// just answers nothing, and the caller uses that member's default.
class MemberReader {
 public:
  explicit MemberReader(const Json& object) : object_(object) {}
  std::optional<bool> boolean(const char* name);
  std::optional<std::string> string(const char* name);
  std::optional<double> number(const char* name);
  // The raw member, for nested values the record checks itself.
  const Json* member(const char* name) const;
  // Marks the file unusable because of a record-specific rule.
  void fail() { ok_ = false; }
  bool ok() const { return ok_; }

 private:
  const Json* typed(const char* name, bool (Json::*is_type)() const noexcept);
  const Json& object_;
  bool ok_ = true;
};

}  // namespace tovira::settings
