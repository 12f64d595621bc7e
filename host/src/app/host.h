// The host: the context every command handler gets, start-up, and the entry
// point for messages from the pages.
//
// Start-up order (fixed; a feature's step runs once that feature exists):
//   windows created by the platform ("dock" shown, "panel" hidden), then the
//   setup hook: diagnostics consent; dock store, state and first layout;
//   panel, pause, tray, speech and local-database states; tray icon;
//   autostart first run; hotkeys; privacy and capture exclusion; full-screen
//   guard and active-monitor follower; deep-link listening.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/config.h"
#include "app/events.h"
#include "app/json.h"
#include "app/states.h"
#include "platform/platform.h"

namespace tovira {

struct HostContext {
  HostContext(platform::Platform& p, const Config& c) : platform(p), config(c), events(p) {}

  platform::Platform& platform;
  const Config& config;
  EventBus events;
  StateRegistry states;
  CommandTable commands;
  // <roaming app data>/at.qelt.widget; empty when the folder is unknown (then
  // settings are never saved).
  std::filesystem::path settings_dir;
  // <local app data>/at.qelt.widget, home of the local database.
  std::filesystem::path local_data_dir;
  std::filesystem::path downloads_dir;

  // Path of a settings file, or empty when the settings directory is unknown.
  std::filesystem::path settings_file(const char* name) const {
    return settings_dir.empty() ? std::filesystem::path() : settings_dir / name;
  }
};

class Host {
 public:
  Host(platform::Platform& platform, const Config& config);

  HostContext& context() { return ctx_; }

  // Registers the platform callbacks, creates the windows and runs the setup
  // hook. Throws when a step that must succeed fails (the start is aborted).
  void start();

  // Runs one command as if window `window` had invoked it; `done` gets the
  // outcome exactly once (later, from the loop thread, for async commands).
  void invoke(const std::string& window, const std::string& cmd, const Json& args,
              const std::function<void(const Outcome&)>& done);

  // A bridge message from a page: {"id": n, "cmd": name, "args": {...}}.
  // The answer goes back to that window as {"id": n, "ok": true, "value": v}
  // or {"id": n, "ok": false, "error": text}. Malformed messages are dropped.
  void on_page_message(const std::string& window, const std::string& message);

  // Asks the event loop to end with exit code 0.
  void quit();

  // The wire form of an outcome for message `id`, as one line of JSON text
  // (a serialised value is spliced in unparsed).
  static std::string answer(const Json& id, const Outcome& outcome);

 private:
  void setup();
  HostContext ctx_;
};

// Registers every host command and the platform's own commands.
void register_host_commands(CommandTable& table);

// The platform's own commands (events, URL opener); answers false when
// `name` is not one of them.
bool dispatch_platform_command(HostContext& ctx, const CommandCall& call, const std::string& name,
                               const Reply& done);

}  // namespace tovira
