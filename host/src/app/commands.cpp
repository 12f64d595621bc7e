/*
 * Validates and runs host commands. A CommandTable maps each name to its argument specs and to one
 * handler of one of three kinds: plain, raw text or async. dispatch looks up the name, hands
 * unknown names to an optional fallback, refuses bad arguments through check_arguments, then runs
 * the handler and turns thrown exceptions into failure Outcomes. Async answers are reposted onto
 * the event loop, and Outcome::materialise parses raw answers only when a caller wants the tree.
 */
#include "app/commands.h"

#include "app/host.h"

#include <cmath>
#include <exception>

namespace tovira {

namespace {

// Supplies the wording for refusal texts, for example "invalid type: null, expected an integer".
// The trailing return covers an enum value that no case matches.
const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Boolean: return "a boolean";
    case ArgType::Number: return "a number";
    case ArgType::Integer: return "an integer";
    case ArgType::String: return "a string";
    case ArgType::Array: return "an array";
    case ArgType::StringArray: return "an array of strings";
    case ArgType::Object: return "an object";
    case ArgType::Any: return "a value";
  }
  return "a value";
}

bool has_type(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::Boolean: return v.is_boolean();
    case ArgType::Number: return v.is_number();
    case ArgType::Integer:
      if (v.is_number_integer()) return true;
      if (v.is_number_float()) {
        double d = v.get<double>();
        // A float counts as an integer when it is finite, has no fraction and lies within ±2^53,
        // where every integer is exact as a double. So 3.0 passes, while 3.5 and 1e300 fail.
        return std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740992.0;
      }
      return false;
    case ArgType::String: return v.is_string();
    case ArgType::Array: return v.is_array();
    // An empty array passes. A single non-string element refuses the whole array.
    case ArgType::StringArray:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        if (!e.is_string()) return false;
      }
      return true;
    case ArgType::Object: return v.is_object();
    case ArgType::Any: return true;
  }
  return false;
}

// Joins values as "a", "b" for the one_of refusal text. The values are inserted without escaping.
std::string quoted_list(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + values[i] + "\"";
  }
  return out;
}

}  // namespace

std::string CommandTable::invalid_argument_text(const std::string& command, const std::string& arg,
                                                const std::string& reason) {
  return "invalid args `" + arg + "` for command `" + command + "`: " + reason;
}

std::string CommandTable::unavailable_text(const std::string& command) {
  return "command " + command + " not found";
}

std::string check_arguments(const std::string& command, const std::vector<ArgSpec>& specs,
                            const Json& args) {
  if (!args.is_object()) {
    return CommandTable::invalid_argument_text(command, "args", "expected an object of named arguments");
  }
  // Specs are checked in their listed order, and only the first refusal is answered. Keys in args
  // that no spec names are ignored.
  for (const auto& spec : specs) {
    auto it = args.find(spec.name);
    if (it == args.end()) {
      return CommandTable::invalid_argument_text(command, spec.name,
                                                 "missing required key " + spec.name);
    }
    // A present null is refused unless the spec is nullable. A nullable null skips both the type
    // check and the one_of check.
    if (it->is_null() && !spec.nullable) {
      return CommandTable::invalid_argument_text(
          command, spec.name, std::string("invalid type: null, expected ") + type_name(spec.type));
    }
    if (it->is_null()) continue;  // nullable and null
    if (!has_type(spec.type, *it)) {
      return CommandTable::invalid_argument_text(
          command, spec.name,
          std::string("invalid type: ") + it->type_name() + ", expected " + type_name(spec.type));
    }
    if (!spec.one_of.empty()) {
      bool listed = false;
      // Compares the value as a string against every allowed entry. A match on any entry accepts
      // it.
      for (const auto& allowed : spec.one_of) listed = listed || (it->get<std::string>() == allowed);
      if (!listed) {
        return CommandTable::invalid_argument_text(
            command, spec.name,
            // The refused value itself is left out: an argument may carry
            // the user's text, and failure texts end up in logs and reports.
            "unknown variant, expected one of " + quoted_list(spec.one_of));
      }
    }
  }
  return {};
}

void CommandTable::add(const std::string& name, std::vector<ArgSpec> args, Handler handler) {
  // Registering a name again replaces the earlier command. Only the handler slot for this add
  // variant is filled, and dispatch reads which slot is set to choose how to run the command.
  commands_[name] = Command{std::move(args), std::move(handler), {}, {}};
}

void CommandTable::add_raw(const std::string& name, std::vector<ArgSpec> args, RawHandler handler) {
  commands_[name] = Command{std::move(args), {}, {}, std::move(handler)};
}

Outcome& Outcome::materialise() {
  // Only successful raw outcomes are parsed. Json::parse throws on text that is not one JSON
  // value, so a broken raw answer surfaces at the caller. A second call does nothing because raw
  // is cleared.
  if (ok && !raw.empty()) {
    value = Json::parse(raw);
    raw.clear();
  }
  return *this;
}

void CommandTable::add_async(const std::string& name, std::vector<ArgSpec> args,
                             AsyncHandler handler) {
  commands_[name] = Command{std::move(args), {}, std::move(handler), {}};
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  // The names come out sorted, because commands_ is a std::map.
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

void CommandTable::dispatch(
    HostContext& ctx, const std::string& window, const std::string& name, const Json& args,
    const Reply& done,
    const std::function<bool(HostContext&, const CommandCall&, const std::string&, const Reply&)>&
        fallback) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    CommandCall call{window, args};
    // A fallback that returns true has taken over answering. Only when there is no fallback, or it
    // returns false, does done get the "not found" failure.
    if (fallback && fallback(ctx, call, name, done)) return;
    done(Outcome::failure(unavailable_text(name)));
    return;
  }
  const Command& command = it->second;
  // An argument refusal answers before the handler runs, so handlers only ever see arguments that
  // pass their specs.
  if (std::string refusal = check_arguments(name, command.args, args); !refusal.empty()) {
    done(Outcome::failure(refusal));
    return;
  }
  CommandCall call{window, args};
  if (command.async_handler) {
    try {
      // Async answers come from worker threads; they reach the caller on the
      // loop thread.
      platform::EventLoop& loop = ctx.platform.loop();
      // The wrapper copies done and posts each outcome to the loop. The caller's done therefore
      // runs on the loop thread even when the handler answers from a worker, and after dispatch
      // has returned.
      command.async_handler(ctx, call, [&loop, done](Outcome outcome) {
        loop.post([done, outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
      });
    } catch (const std::exception& e) {
      // Only a synchronous throw from the async handler lands here. In that case done runs
      // directly, before dispatch returns.
      done(Outcome::failure(e.what()));
    }
    return;
  }
  Outcome outcome;
  try {
    // A raw handler takes precedence. Otherwise the plain handler is called, which is the one add
    // filled.
    outcome = command.raw_handler ? Outcome::success_raw(command.raw_handler(ctx, call))
                                  : Outcome::success(command.handler(ctx, call));
  } catch (const std::exception& e) {
    outcome = Outcome::failure(e.what());
  } catch (...) {
    // A non-std exception still yields exactly one answer, so done is never skipped.
    outcome = Outcome::failure("unknown failure");
  }
  done(std::move(outcome));
}

}  // namespace tovira
