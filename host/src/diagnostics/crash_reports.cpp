#include "diagnostics/crash_reports.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "diagnostics/before_send.h"
#include "diagnostics/consent.h"
#include "diagnostics/crash_handler.h"

namespace tovira::diagnostics {

namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

std::optional<Json> crash_event(const std::string& crash_file_text, const ReportSettings& settings,
                                const std::string& event_id) {
  Json crash = Json::parse(crash_file_text, nullptr, false);
  if (crash.is_discarded() || !crash.is_object() || !crash.contains("name") || !crash["name"].is_string()) {
    return std::nullopt;
  }
  Json frames = Json::array();
  if (crash.contains("frames") && crash["frames"].is_array()) {
    // Innermost first in the file; the service wants the outermost first.
    for (auto it = crash["frames"].rbegin(); it != crash["frames"].rend(); ++it) {
      if (it->is_string()) frames.push_back({{"instruction_addr", *it}, {"abs_path", settings.executable}});
    }
  }
  const std::string name = crash["name"].get<std::string>();
  const bool signal = crash.value("kind", "") == "signal";
  Json exception = {{"type", name},
                    {"value", signal ? "fatal signal " + std::to_string(crash.value("signal", 0)) : name},
                    {"mechanism", {{"type", signal ? "signalhandler" : "terminate"}, {"handled", false}}},
                    {"stacktrace", {{"frames", frames}}}};
  Json event = {{"event_id", event_id},
                {"timestamp", crash.value("time", 0)},
                {"platform", "native"},
                {"level", "fatal"},
                {"release", settings.release},
                {"environment", settings.environment},
                {"exception", {{"values", Json::array({exception})}}},
                {"debug_meta", {{"images", Json::array({{{"type", "elf"}, {"code_file", settings.executable}}})}}}};
  return event;
}

long post_event(const Dsn& dsn, const Json& event) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return 0;
  const std::string url = dsn.envelope_url();
  const std::string body = Json({{"event_id", event.value("event_id", "")}}).dump() + "\n" +
                           Json({{"type", "event"}}).dump() + "\n" + event.dump() + "\n";
  const std::string auth = "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=tovira-host/1, sentry_key=" +
                           dsn.public_key;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  // The DSN's form was checked: https, or http to 127.0.0.1 in test builds.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, url.rfind("https://", 0) == 0 ? "https" : "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  long status = 0;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  return status;
}

bool send_pending_report(const std::filesystem::path& dir, const Dsn& dsn, const ReportSettings& settings,
                         const std::string& event_id) {
  const std::filesystem::path file = pending_report_path(dir);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return false;
  std::string text;
  try {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    text.clear();  // unreadable: dropped like a malformed one
  }
  // Deleted first: a report is sent at most once, and never kept without consent.
  std::filesystem::remove(file, ec);
  auto event = crash_event(text, settings, event_id);
  if (!event) return true;
  auto gated = before_send(std::move(*event), consent());
  if (!gated) return true;
  std::thread([dsn, report = std::move(*gated)] { post_event(dsn, report); }).detach();
  return true;
}

}  // namespace tovira::diagnostics
