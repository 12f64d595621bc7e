// The platform's own commands, reached for names that are not host commands:
// event subscriptions and broadcasts between windows, and the URL opener.
#include <string>

#include "app/host.h"

namespace tovira {

namespace {

// These are the argument specs checked before run. Names outside the five commands get an empty
// list.
const std::vector<ArgSpec>& specs_for(const std::string& name) {
  static const std::vector<ArgSpec> listen{{"event", ArgType::String}};
  static const std::vector<ArgSpec> unlisten{{"event", ArgType::String}, {"id", ArgType::Integer}};
  static const std::vector<ArgSpec> emit{{"event", ArgType::String}};
  static const std::vector<ArgSpec> emit_to{{"target", ArgType::String}, {"event", ArgType::String}};
  static const std::vector<ArgSpec> open_url{{"url", ArgType::String}};
  static const std::vector<ArgSpec> none;
  if (name == "event_listen") return listen;
  if (name == "event_unlisten") return unlisten;
  if (name == "event_emit") return emit;
  if (name == "event_emit_to") return emit_to;
  if (name == "open_url") return open_url;
  return none;
}

// Runs one already-checked command and returns its value. The argument lookups rely on
// check_arguments having accepted call.args against specs_for(name). An absent payload is sent as
// null.
Json run(HostContext& ctx, const CommandCall& call, const std::string& name) {
  const Json& a = call.args;
  Json payload = a.contains("payload") ? a["payload"] : Json(nullptr);
  if (name == "event_listen") {
    // The id returned here is what the page passes back to event_unlisten.
    return ctx.events.listen(call.window, a["event"].get<std::string>());
  }
  if (name == "event_unlisten") {
    // Only the calling window's own subscription can be removed.
    ctx.events.unlisten(call.window, a["event"].get<std::string>(), a["id"].get<uint64_t>());
    return nullptr;
  }
  if (name == "event_emit") {
    ctx.events.emit(a["event"].get<std::string>(), payload);
    return nullptr;
  }
  if (name == "event_emit_to") {
    ctx.events.emit_to(a["target"].get<std::string>(), a["event"].get<std::string>(), payload);
    return nullptr;
  }
  // open_url
  const std::string url = a["url"].get<std::string>();
  // A refused URL becomes a failure whose text carries the URL.
  if (!url_allowed(ctx.config.url_allow_list, url)) {
    throw CommandError("URL nicht erlaubt: " + url);
  }
  ctx.platform.url_opener().open(url);
  return nullptr;
}

}  // namespace

bool dispatch_platform_command(HostContext& ctx, const CommandCall& call, const std::string& name,
                               const Reply& done) {
  // This list, specs_for and the branches of run must name the same commands. Any other name
  // returns false and is left to the caller.
  static const char* const kNames[] = {"event_listen", "event_unlisten", "event_emit",
                                       "event_emit_to", "open_url"};
  bool known = false;
  for (const char* n : kNames) known = known || name == n;
  if (!known) return false;
  if (std::string refusal = check_arguments(name, specs_for(name), call.args); !refusal.empty()) {
    done(Outcome::failure(refusal));
    return true;
  }
  // Any exception from run, including CommandError, is answered as a failure, so a throwing
  // command still gets an answer.
  try {
    done(Outcome::success(run(ctx, call, name)));
  } catch (const std::exception& e) {
    done(Outcome::failure(e.what()));
  }
  return true;
}

}  // namespace tovira
