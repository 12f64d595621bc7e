// The table of host commands and the dispatcher.
//
// Each command is registered once, with the list of its arguments
// (`ArgSpec`) and a handler. The dispatcher checks every listed argument
// before the handler runs: a missing argument, a wrong JSON type or a value
// outside the listed set is refused with a text naming the argument and the
// command, and the handler never sees bad input. Handlers answer one JSON
// value or fail with a plain text (any std::exception's what(); use
// `CommandError` for the texts of the owning feature).
//
// A command whose answer is mostly stored JSON text can hand that text on
// without parsing it (`add_raw`): its outcome carries the serialised value,
// which the answer writers splice in as it stands.
//
// Most commands run to their end on the loop thread (`add`). A few answer
// later from a worker (`add_async`): their handler gets a `Reply` that may be
// called once, from any thread.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json.h"

namespace tovira {

struct HostContext;

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ArgType { Boolean, Number, Integer, String, Array, StringArray, Object, Any };

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::Any;
  bool nullable = false;              // null is accepted (and means "none")
  std::vector<std::string> one_of;    // for strings: the accepted values
};

// One invocation: the window it came from and its named arguments, already
// checked against the command's ArgSpecs.
struct CommandCall {
  std::string window;
  const Json& args;
};

// The answer of a command: a value, or a failure text. A value may come
// already serialised (`raw`, set only by raw handlers; `value` is then null):
// writers splice it into the answer line, in-process callers that want the
// tree call `materialise()`.
struct Outcome {
  bool ok = true;
  Json value;
  std::string error;
  std::string raw;
  static Outcome success(Json v) { return {true, std::move(v), {}, {}}; }
  static Outcome success_raw(std::string text) { return {true, nullptr, {}, std::move(text)}; }
  static Outcome failure(std::string e) { return {false, nullptr, std::move(e), {}}; }
  // Parses a serialised value into `value` (and clears `raw`); returns *this.
  Outcome& materialise();
};

using Reply = std::function<void(Outcome)>;
using Handler = std::function<Json(HostContext&, const CommandCall&)>;
// Answers the value as JSON text. The text must be one valid JSON value: it
// reaches the page unparsed.
using RawHandler = std::function<std::string(HostContext&, const CommandCall&)>;
using AsyncHandler = std::function<void(HostContext&, const CommandCall&, Reply)>;

class CommandTable {
 public:
  void add(const std::string& name, std::vector<ArgSpec> args, Handler handler);
  void add_async(const std::string& name, std::vector<ArgSpec> args, AsyncHandler handler);
  void add_raw(const std::string& name, std::vector<ArgSpec> args, RawHandler handler);
  bool contains(const std::string& name) const { return commands_.count(name) != 0; }
  std::vector<std::string> names() const;

  // Decodes and runs `name`. `done` is called exactly once: before dispatch
  // returns for ordinary commands, later (from any thread) for async ones.
  // A name that is not in the table is answered by `fallback` when given.
  void dispatch(HostContext& ctx, const std::string& window, const std::string& name,
                const Json& args, const Reply& done,
                const std::function<bool(HostContext&, const CommandCall&, const std::string&,
                                         const Reply&)>& fallback = {}) const;

  // The text for an argument refused before `command` ran.
  static std::string invalid_argument_text(const std::string& command, const std::string& arg,
                                           const std::string& reason);
  static std::string unavailable_text(const std::string& command);

 private:
  struct Command {
    std::vector<ArgSpec> args;
    Handler handler;
    AsyncHandler async_handler;
    RawHandler raw_handler;
  };
  std::map<std::string, Command> commands_;
};

// Checks `args` against `specs`; answers the refusal text or an empty string.
std::string check_arguments(const std::string& command, const std::vector<ArgSpec>& specs,
                            const Json& args);

}  // namespace tovira
