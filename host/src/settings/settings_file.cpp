#include "settings/settings_file.h"

#include "app/json_text.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace tovira::settings {

std::optional<Json> parse_strict(const std::string& text) {
  // One set of seen member names per open object; a repeated name fails the
  // parse. Arrays push an empty marker so object_end pops the right set.
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text, callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

std::optional<Json> read_object(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto value = parse_strict(buffer.str());
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool write_pretty(const std::filesystem::path& path, const Json& value) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
  }
  // Write beside the target and rename over it, so a crash mid-write never
  // leaves a half file (which would silently reset the setting at next start).
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << json_text_pretty(value);
    out.flush();
    if (!out) return false;
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

const Json* MemberReader::member(const char* name) const {
  auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

const Json* MemberReader::typed(const char* name, bool (Json::*is_type)() const noexcept) {
  const Json* value = member(name);
  if (value && !(value->*is_type)()) {
    ok_ = false;
    return nullptr;
  }
  return value;
}

std::optional<bool> MemberReader::boolean(const char* name) {
  const Json* v = typed(name, &Json::is_boolean);
  return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

std::optional<std::string> MemberReader::string(const char* name) {
  const Json* v = typed(name, &Json::is_string);
  return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

std::optional<double> MemberReader::number(const char* name) {
  const Json* v = typed(name, &Json::is_number);
  return v ? std::optional<double>(v->get<double>()) : std::nullopt;
}

}  // namespace tovira::settings
