#include "app/host.h"

#include <cstdlib>

#include "app/json_text.h"
#include "diagnostics/diagnostics.h"
#include "platform/os_text.h"

#include "shell/autostart_deeplinks.h"
#include "shell/dock.h"
#include "shell/hotkeys.h"
#include "shell/monitor_follower.h"
#include "shell/panel.h"
#include "shell/privacy_guard.h"
#include "shell/shell.h"
#include "shell/tray_pause.h"
#include "speech/speech_service.h"
#include "store/store_commands.h"

namespace tovira {

Host::Host(platform::Platform& platform, const Config& config) : ctx_(platform, config) {
  const auto& folders = platform.folders();
  const std::string& id = config.identity.identifier;
  // The folders are UTF-8 text; a path built from it directly would be read
  // in the ANSI code page on Windows and lose a profile name like "Jürgen".
  if (!folders.roaming_app_data.empty()) ctx_.settings_dir = platform::utf8_to_path(folders.roaming_app_data) / id;
  if (!folders.local_app_data.empty()) ctx_.local_data_dir = platform::utf8_to_path(folders.local_app_data) / id;
  if (!folders.downloads.empty()) ctx_.downloads_dir = platform::utf8_to_path(folders.downloads);
  register_host_commands(ctx_.commands);
}

void Host::start() {
  platform::PlatformCallbacks callbacks;
  callbacks.page_message = [this](const std::string& window, const std::string& message) {
    on_page_message(window, message);
  };
  shell::install_shell_callbacks(ctx_, callbacks);
  ctx_.platform.set_callbacks(std::move(callbacks));
  ctx_.platform.create_windows(ctx_.config.windows);
  setup();
}

void Host::setup() {
  // The feature steps are added here in the order listed in host.h as the
  // features land; each must keep its place in that order.
  //
  diagnostics::setup_diagnostics(ctx_);  // first: a crash from here on is reported
  shell::setup_dock(ctx_);  // throws when the dock cannot be placed: no start
  shell::setup_panel_state(ctx_);
  shell::setup_pause_state(ctx_);
  shell::setup_tray_state(ctx_);
  speech::setup_speech_state(ctx_);
  store::register_local_db_state(ctx_);
  shell::setup_tray_icon(ctx_);
  shell::run_autostart_first_run(ctx_);
  shell::setup_hotkeys(ctx_);
  shell::setup_privacy(ctx_);
  shell::start_fullscreen_guard(ctx_);
  shell::start_monitor_follower(ctx_);
  // Deep links arrive through the second-start callback installed in start();
  // it only runs once the event loop does, after this hook.
}

void Host::invoke(const std::string& window, const std::string& cmd, const Json& args,
                  const std::function<void(const Outcome&)>& done) {
  ctx_.commands.dispatch(
      ctx_, window, cmd, args, [done](Outcome outcome) { done(outcome); },
      dispatch_platform_command);
}

std::string Host::answer(const Json& id, const Outcome& outcome) {
  if (outcome.ok && !outcome.raw.empty()) {
    std::string line = R"({"id":)";
    line.reserve(outcome.raw.size() + 48);
    line += json_text(id);
    line += R"(,"ok":true,"value":)";
    line += outcome.raw;
    line += '}';
    return line;
  }
  Json out = Json::object();
  out["id"] = id;
  out["ok"] = outcome.ok;
  if (outcome.ok) {
    out["value"] = outcome.value;
  } else {
    out["error"] = outcome.error;
  }
  return json_text(out);
}

void Host::on_page_message(const std::string& window, const std::string& message) {
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  auto id = parsed.find("id");
  auto cmd = parsed.find("cmd");
  if (id == parsed.end() || cmd == parsed.end() || !cmd->is_string()) return;
  Json args = parsed.value("args", Json::object());
  Json id_copy = *id;
  invoke(window, cmd->get<std::string>(), args, [this, window, id_copy](const Outcome& outcome) {
    if (platform::Window* w = ctx_.platform.window(window)) w->deliver(answer(id_copy, outcome));
  });
}

void Host::quit() {
  ctx_.platform.loop().quit(0);
}

}  // namespace tovira
