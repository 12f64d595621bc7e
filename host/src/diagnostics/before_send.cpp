/*
 * Prepares a crash report as JSON before it is sent. With consent, it removes the user, request,
 * server name, breadcrumbs and extra sections, along with tags that are long or contain spaces,
 * device names, frame variables, source context and thread names. It also passes message texts,
 * exception values and file paths through scrub_text. Missing or wrongly typed members are skipped
 * rather than failing, and the report otherwise comes back unchanged.
 */
#include "diagnostics/before_send.h"

#include "diagnostics/scrub.h"

namespace tovira::diagnostics {

namespace {

// Only a string member of an object is rewritten; anything else is left as it is.
void scrub_member(Json& object, const char* name) {
  if (!object.is_object()) return;
  auto it = object.find(name);
  if (it != object.end() && it->is_string()) *it = scrub_text(it->get<std::string>());
}

void clean_frames(Json& holder) {
  if (!holder.is_object()) return;
  auto trace = holder.find("stacktrace");
  if (trace == holder.end() || !trace->is_object()) return;
  auto frames = trace->find("frames");
  if (frames == trace->end() || !frames->is_array()) return;
  for (Json& frame : *frames) {
    if (!frame.is_object()) continue;
    // Erasing a key the frame lacks does nothing.
    for (const char* key : {"vars", "pre_context", "context_line", "post_context"}) frame.erase(key);
    scrub_member(frame, "filename");
    scrub_member(frame, "abs_path");
  }
}

// Exceptions and threads come as {"values": [...]} or as a plain list.
Json* values_of(Json& report, const char* name) {
  auto it = report.find(name);
  if (it == report.end()) return nullptr;
  if (it->is_array()) return &*it;
  if (it->is_object()) {
    auto values = it->find("values");
    if (values != it->end() && values->is_array()) return &*values;
  }
  return nullptr;
}

}  // namespace

std::optional<Json> before_send(Json report, bool consent) {
  // Without consent, or for a report that is not an object, nothing is returned to send.
  if (!consent || !report.is_object()) return std::nullopt;
  for (const char* key : {"user", "request", "server_name", "breadcrumbs", "extra"}) report.erase(key);

  if (auto tags = report.find("tags"); tags != report.end() && tags->is_object()) {
    for (auto it = tags->begin(); it != tags->end();) {
      // Tag values that are not strings are measured by their JSON text: the number 42 becomes
      // "42" and is kept, while "release build" has a space and is removed. erase returns the next
      // member, so the loop never advances twice.
      std::string value = it->is_string() ? it->get<std::string>() : it->dump();
      if (value.size() > 64 || value.find(' ') != std::string::npos) {
        it = tags->erase(it);
      } else {
        ++it;
      }
    }
  }
  if (auto contexts = report.find("contexts"); contexts != report.end() && contexts->is_object()) {
    if (auto device = contexts->find("device"); device != contexts->end() && device->is_object()) {
      device->erase("name");
      device->erase("model_id");
    }
  }

  if (auto message = report.find("message"); message != report.end()) {
    if (message->is_string()) {
      *message = scrub_text(message->get<std::string>());
    } else if (message->is_object()) {
      scrub_member(*message, "message");
      scrub_member(*message, "formatted");
      message->erase("params");
    }
  }
  if (auto logentry = report.find("logentry"); logentry != report.end() && logentry->is_object()) {
    scrub_member(*logentry, "message");
    scrub_member(*logentry, "formatted");
    logentry->erase("params");
  }
  scrub_member(report, "culprit");
  scrub_member(report, "transaction");

  if (Json* exceptions = values_of(report, "exception")) {
    for (Json& e : *exceptions) {
      scrub_member(e, "value");
      clean_frames(e);
    }
  }
  if (Json* threads = values_of(report, "threads")) {
    for (Json& t : *threads) {
      if (t.is_object()) t.erase("name");
      clean_frames(t);
    }
  }
  // A stack trace may also sit on the report itself.
  clean_frames(report);

  if (auto meta = report.find("debug_meta"); meta != report.end() && meta->is_object()) {
    if (auto images = meta->find("images"); images != meta->end() && images->is_array()) {
      for (Json& image : *images) {
        scrub_member(image, "code_file");
        scrub_member(image, "debug_file");
      }
    }
  }
  return report;
}

}  // namespace tovira::diagnostics
