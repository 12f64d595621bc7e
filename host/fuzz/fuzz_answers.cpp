// libFuzzer target: nothing the host answers or sends may end the process or
// leave it as invalid JSON, whatever bytes reach it.
//
// The input is split at 0x00 bytes into texts (any bytes, invalid UTF-8
// included). They are used as a command name, argument values, a window
// failure text (the platform's error text), an event name and payload, a
// whole protocol line and a second start's command line. Properties checked
// on every input:
//   - every command is answered exactly once, and its answer line parses as
//     strict JSON (nlohmann refuses invalid UTF-8);
//   - every event delivered to a page and every protocol line parses;
//   - utf8_repaired answers valid UTF-8 and leaves valid text unchanged.
// Any exception escaping (nlohmann's type_error 316 on invalid UTF-8, for
// one) is a crash and a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/host.h"
#include "app/json_text.h"
#include "app/line_protocol.h"
#include "platform/os_text.h"
#include "platform/sim/sim_platform.h"
#include "shell/autostart_deeplinks.h"

namespace {

using tovira::Json;

struct World {
  tovira::platform::sim::SimPlatform* platform;
  tovira::Host* host;
  tovira::LineProtocol* protocol;
};

void must_parse(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) std::abort();
}

World& world() {
  static World w = [] {
    World made;
    made.platform = new tovira::platform::sim::SimPlatform();
    made.host = new tovira::Host(*made.platform, tovira::builtin_config());
    made.host->start();
    made.protocol = new tovira::LineProtocol(*made.host, [](const std::string& line) { must_parse(line); });
    made.host->context().events.add_observer(
        [](const std::string& event, const Json& payload, const std::optional<std::string>& target) {
          world().protocol->write_event(event, payload, target);
        });
    // Both pages listen to the events the fuzzer emits.
    for (const char* window : {"dock", "panel"}) {
      for (const char* event : {"app:theme", "invite:open", "auth:callback", "panel:status"}) {
        made.host->context().events.listen(window, event);
      }
    }
    made.platform->drain();
    return made;
  }();
  return w;
}

// Commands whose arguments carry free text into answers or events. Nothing
// here writes the local database or quits.
const char* const kCommands[] = {"panel_toggle", "hotkeys_set",  "dock_set_side", "tray_set_locale",
                                 "event_emit",   "event_emit_to", "open_url",      "panel_reveal",
                                 "shell_pause",  "autostart_set"};

std::vector<std::string> split(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(char(data[i]));
    }
  }
  while (parts.size() < 4) parts.emplace_back();
  return parts;
}

void drain_pages(World& w) {
  // Parses every delivered message strictly (throws, and so crashes, on any
  // that is not valid JSON) and clears them.
  for (const char* label : {"dock", "panel"}) w.platform->control("deliveries", Json{{"label", label}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  World& w = world();
  const uint8_t selector = data[0];
  std::vector<std::string> t = split(data + 1, size - 1);

  // The text helpers.
  const std::string repaired = tovira::platform::utf8_repaired(t[0]);
  must_parse(Json(repaired).dump());  // the strict dump throws on anything invalid
  if (tovira::platform::utf8_repaired(repaired) != repaired) std::abort();
  must_parse(tovira::json_text(Json(tovira::platform::locale_to_utf8(t[1]))));

  // A command with free-text arguments, with the window failing with a text
  // of arbitrary bytes now and then.
  tovira::platform::sim::SimWindow* panel = w.platform->sim_window("panel");
  panel->fail_text = (selector & 0x80) ? t[3] : std::string();
  const std::string cmd = (selector & 0x40) ? t[0] : kCommands[selector % std::size(kCommands)];
  Json args = {{"view", t[1]},           {"requestedAt", 1},      {"action", t[1]},
               {"accelerator", t[2]},    {"side", t[1]},          {"locale", t[2]},
               {"event", t[1]},          {"target", t[2]},        {"payload", {{t[2], t[3]}, {"list", {t[1]}}}},
               {"url", t[2]},            {"untilMs", 1},      {"enabled", bool(selector & 1)}};
  int answers = 0;
  w.host->invoke("panel", cmd, args, [&](const tovira::Outcome& o) {
    ++answers;
    must_parse(tovira::Host::answer(Json(t[2]), o));
  });
  w.platform->drain();
  if (answers != 1) std::abort();
  panel->fail_text.clear();

  // Events: to the pages and the protocol observers.
  w.host->context().events.emit(t[1], Json{{"text", t[2]}, {t[3], t[0]}});
  w.host->context().events.emit_to("panel", "app:theme", Json(t[3]));
  // A second start's command line: deep links with arbitrary bytes.
  tovira::shell::handle_deep_links(w.host->context(), {"qelt-widget://invite/" + t[2], "qelt-widget://auth/callback?" + t[3]});
  w.platform->drain();

  // A whole protocol line of arbitrary bytes (answers go to must_parse).
  w.protocol->handle_line(t[0]);
  w.platform->drain();

  drain_pages(w);
  return 0;
}
