/*
 * Turns the crash file a previous run left behind into a service event and posts it.
 * send_pending_report reads and deletes the file, crash_event builds the event from its fields,
 * before_send applies consent, and post_event wraps the result in a three-line envelope. The post
 * runs on a detached thread, so the start never waits for the network.
 */
#include "diagnostics/crash_reports.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "diagnostics/before_send.h"
#include "diagnostics/consent.h"
#include "diagnostics/crash_handler.h"
#include "platform/http.h"

namespace tovira::diagnostics {

namespace {

#ifdef _WIN32
// The image format named in the event's debug_meta: PE on Windows, ELF elsewhere.
constexpr const char* kImageType = "pe";
#else
constexpr const char* kImageType = "elf";
#endif

}  // namespace

std::optional<Json> crash_event(const std::string& crash_file_text, const ReportSettings& settings,
                                const std::string& event_id) {
  Json crash = Json::parse(crash_file_text, nullptr, false);
  // Only "name" is required; a file whose frames, kind, signal or time are missing still gives an
  // event, with an empty stack or zero defaults.
  if (crash.is_discarded() || !crash.is_object() || !crash.contains("name") || !crash["name"].is_string()) {
    return std::nullopt;
  }
  Json frames = Json::array();
  if (crash.contains("frames") && crash["frames"].is_array()) {
    // Innermost first in the file; the service wants the outermost first.
    for (auto it = crash["frames"].rbegin(); it != crash["frames"].rend(); ++it) {
      // Entries that are not strings are skipped, and each frame is tagged with the running
      // executable's path.
      if (it->is_string()) frames.push_back({{"instruction_addr", *it}, {"abs_path", settings.executable}});
    }
  }
  const std::string name = crash["name"].get<std::string>();
  const std::string kind = crash.value("kind", "");
  std::string value = name;
  std::string mechanism = "terminate";
  if (kind == "signal") {
    // For example, signal 11 gives "fatal signal 11". An "exception" kind keeps the name as the
    // value and "terminate" as the mechanism.
    value = "fatal signal " + std::to_string(crash.value("signal", 0));
    mechanism = "signalhandler";
  } else if (kind == "seh") {
    char code[16];
    // The code is masked to 32 bits and printed as eight upper-case hex digits, so 255 becomes
    // "fatal exception 0x000000FF".
    std::snprintf(code, sizeof code, "0x%08llX", crash.value("signal", 0ULL) & 0xFFFFFFFFULL);
    value = std::string("fatal exception ") + code;
    mechanism = "UnhandledExceptionFilter";
  }
  Json exception = {{"type", name},
                    {"value", value},
                    {"mechanism", {{"type", mechanism}, {"handled", false}}},
                    {"stacktrace", {{"frames", frames}}}};
  Json event = {{"event_id", event_id},
                {"timestamp", crash.value("time", 0)},
                {"platform", "native"},
                {"level", "fatal"},
                {"release", settings.release},
                {"environment", settings.environment},
                {"exception", {{"values", Json::array({exception})}}},
                {"debug_meta", {{"images", Json::array({{{"type", kImageType}, {"code_file", settings.executable}}})}}}};
  return event;
}

long post_event(const Dsn& dsn, const Json& event) {
  namespace http = platform::http;
  http::Request request;
  request.method = "POST";
  request.url = dsn.envelope_url();
  // The envelope is three JSON lines, each ending in a newline: a header with the event id, an
  // item header of type "event", then the event itself.
  request.body = Json({{"event_id", event.value("event_id", "")}}).dump() + "\n" + Json({{"type", "event"}}).dump() +
                 "\n" + event.dump() + "\n";
  request.headers = {"X-Sentry-Auth: Sentry sentry_version=7, sentry_client=tovira-host/1, sentry_key=" +
                         dsn.public_key,
                     "Content-Type: application/x-sentry-envelope"};
  // The DSN's form was checked: https, or http to 127.0.0.1 in test builds.
  request.allow_http = request.url.rfind("https://", 0) != 0;
  request.follow_redirects = false;
  request.timeout_seconds = 30;
  request.keep_body = false;
  try {
    return http::perform(request).status;
  } catch (const http::HttpError&) {
    // A failed request answers 0; only HttpError is caught here.
    return 0;
  }
}

bool send_pending_report(const std::filesystem::path& dir, const Dsn& dsn, const ReportSettings& settings,
                         const std::string& event_id) {
  const std::filesystem::path file = pending_report_path(dir);
  std::error_code ec;
  // symlink_status keeps a link in the file's place from being followed. A missing file means no
  // crash happened, and the function answers false.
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
  // A malformed or unreadable file still counts as found: it is already deleted and nothing is
  // sent.
  if (!event) return true;
  auto gated = before_send(std::move(*event), consent());
  if (!gated) return true;
  // The DSN and the report are captured by value, so the detached thread owns them after this
  // function returns; its status is ignored.
  std::thread([dsn, report = std::move(*gated)] { post_event(dsn, report); }).detach();
  return true;
}

}  // namespace tovira::diagnostics
