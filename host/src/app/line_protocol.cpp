/*
 * Turns each request line into one answer line. Requests with a "cmd" run as host commands, the
 * rest go to the optional extension, and anything else is answered as an unknown verb. All output,
 * answers and event lines alike, goes through writer_ under write_mutex_, so replies from async
 * commands and events never interleave within a line.
 */
#include "app/line_protocol.h"

#include "app/json_text.h"

namespace tovira {

LineProtocol::LineProtocol(Host& host, Writer writer, Extension extension)
    : host_(host), writer_(std::move(writer)), extension_(std::move(extension)) {}

void LineProtocol::write(const Json& message) { write_text(json_text(message)); }

void LineProtocol::write_text(const std::string& line) {
  std::lock_guard<std::mutex> g(write_mutex_);
  writer_(line);
}

void LineProtocol::write_event(const std::string& event, const Json& payload,
                               const std::optional<std::string>& target) {
  Json line = Json::object();
  line["event"] = event;
  line["payload"] = payload;
  line["target"] = target ? Json(*target) : Json(nullptr);
  write(line);
}

void LineProtocol::handle_line(const std::string& line) {
  // Blank lines get no answer at all.
  if (line.find_first_not_of(" \t\r\n") == std::string::npos) return;
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) {
    write_text(Host::answer(nullptr, Outcome::failure("invalid request: not a JSON object")));
    return;
  }
  // A missing id is answered as null. The id is captured by value because async replies come
  // later.
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  auto reply = [this, id](const Outcome& outcome) { write_text(Host::answer(id, outcome)); };

  if (auto cmd = request.find("cmd"); cmd != request.end()) {
    if (!cmd->is_string()) {
      reply(Outcome::failure("invalid request: cmd must be a string"));
      return;
    }
    Json args = request.contains("args") ? request["args"] : Json::object();
    // Commands without a window run as if the panel sent them.
    std::string window = request.value("window", std::string("panel"));
    host_.invoke(window, cmd->get<std::string>(), args, reply);
    return;
  }
  if (extension_) {
    try {
      std::optional<Json> value = extension_(request, reply);
      if (value) {
        // A discarded value means the extension calls reply itself later.
        if (!value->is_discarded()) reply(Outcome::success(std::move(*value)));
        return;
      }
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
      return;
    }
  }
  reply(Outcome::failure("invalid request: unknown verb"));
}

}  // namespace tovira
