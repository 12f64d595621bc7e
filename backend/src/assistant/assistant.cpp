/*
 * Serves the ai-parse function. It checks the method and the access token, validates the JSON body
 * field by field, then charges the caller's daily allowance and passes the trimmed text, the
 * locale, the projects and the caller's local date to the rule parser. Every validation failure
 * returns before the allowance is touched, so only requests that reach the parser are counted.
 * DailyAllowance keeps one counter per user for the current UTC day behind its own mutex.
 */
#include "assistant/assistant.h"

#include <nlohmann/json.hpp>

#include "assistant/local_date.h"
#include "assistant/parser.h"
#include "auth/auth.h"
#include "util/crypto.h"

namespace tovira::backend::assistant {

namespace {

Response error(int status, const std::string& code) { return Response::json_body(status, {{"error", code}}); }

std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  // Trims only ASCII whitespace. A text made only of whitespace becomes empty.
  return s.substr(b, e - b + 1);
}

// Characters as the program counts them (UTF-16 code units), so the limit
// here and the program's field limit agree.
size_t utf16_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    // Counts every byte that is not a continuation byte. A four-byte lead counts 2, like a
    // surrogate pair. For example, "é" (2 bytes) counts 1 and a 4-byte emoji counts 2.
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

}  // namespace

bool DailyAllowance::take(const std::string& user) {
  // Whole UTC days since 1970. When the day changes, every user's counter is dropped, so the map
  // holds only today's users.
  int64_t day = clock_.now_ms() / 86400000;
  std::lock_guard lock(mutex_);
  if (day != day_) {
    day_ = day;
    used_.clear();
  }
  size_t& used = used_[user];
  // The check comes before the increment. With an allowance of 100 the 101st call fails, and a
  // refused call does not add to the count.
  if (used >= per_day_) return false;
  ++used;
  return true;
}

Response AssistantFunction::handle(const Request& req) {
  if (req.method != "POST") return Response::json_body(405, {{"message", "Method not allowed"}});
  std::string why;
  auto principal = auth_.verify_access(Auth::bearer(req), true, &why);
  if (!principal) return Response::json_body(401, {{"message", why}});

  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (!body.is_object()) return error(400, "invalid_request");
  const auto text = body.find("text");
  const auto locale = body.find("locale");
  const auto zone = body.find("timeZone");
  const auto projects = body.find("projects");
  if (text == body.end() || !text->is_string()) return error(400, "invalid_request");
  if (locale == body.end() || !locale->is_string() || (*locale != "de" && *locale != "en")) return error(400, "invalid_request");
  if (zone == body.end() || !zone->is_string()) return error(400, "invalid_request");
  ParseInput input;
  input.locale = locale->get<std::string>();
  if (projects != body.end()) {
    if (!projects->is_array() || projects->size() > kMaxProjects) return error(400, "invalid_request");
    for (const auto& p : *projects) {
      if (!p.is_object() || !p.contains("id") || !p.contains("name") || !p["id"].is_string() || !p["name"].is_string())
        return error(400, "invalid_request");
      input.projects.push_back({p["id"].get<std::string>(), p["name"].get<std::string>()});
    }
  }
  input.text = trim(text->get<std::string>());
  if (input.text.empty()) return error(400, "text_empty");
  if (utf16_length(input.text) > kMaxTextLength) return error(400, "text_too_long");

  if (!allowance_.take(principal->user_id)) return error(429, "daily_limit");

  int64_t now = clock_.now_ms();
  auto today = date_in_zone(zone->get<std::string>(), now);
  // An unknown zone falls back to the UTC date instead of failing the request.
  input.today = today ? *today : *date_in_zone("UTC", now);
  ParseOutcome outcome = parse_text(input);

  nlohmann::json proposals = nlohmann::json::array();
  for (auto& p : outcome.proposals)
    proposals.push_back({{"id", crypto::uuid_v4()}, {"action", p.action}, {"payload", std::move(p.payload)}});
  return Response::json_body(200, {{"proposals", proposals}, {"rejected", outcome.rejected}, {"refused", false}});
}

}  // namespace tovira::backend::assistant
