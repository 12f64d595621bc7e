/*
 * Decides which export file names are accepted and builds the numbered names tried when a name is
 * taken; both rely on ending_of, which recognises only the ".json" and ".csv" endings.
 */
#include "export/export_name.h"

namespace tovira::exporting {

namespace {

constexpr std::size_t kMaxNameBytes = 80;

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string_view ending_of(std::string_view name) {
  if (ends_with(name, ".json")) return ".json";
  if (ends_with(name, ".csv")) return ".csv";
  return {};
}

}  // namespace

// Checks run cheapest first: ".json" alone passes the ending check but fails on its leading dot,
// and "a..csv" passes the ending check but fails on "..".
bool is_valid_export_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (ending_of(name).empty()) return false;
  if (name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string collision_name(std::string_view name, int n) {
  if (n < 2) return std::string(name);
  std::string_view ending = ending_of(name);
  // For "report.csv" and 3 the base is "report" and the answer "report (3).csv"; a name with
  // neither known ending keeps all of it as the base and gets no ending.
  std::string_view base = name.substr(0, name.size() - ending.size());
  std::string out(base);
  out += " (" + std::to_string(n) + ")";
  out += ending;
  return out;
}

}  // namespace tovira::exporting
