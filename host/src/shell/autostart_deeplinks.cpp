#include "shell/autostart_deeplinks.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "shell/accelerator.h"
#include "shell/panel.h"

namespace tovira::shell {

namespace {

constexpr const char* kMarker = "{\"initialized\":true}";
constexpr std::string_view kAuthCallback = "qelt-widget://auth/callback";
constexpr std::string_view kInvite = "qelt-widget://invite";

void log_failure(const char* what, const std::exception& e) {
  std::fprintf(stderr, "tovira: %s: %s\n", what, e.what());
}

bool write_marker(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kMarker;
  return bool(out);
}

void reveal_quietly(HostContext& ctx) {
  try {
    reveal_panel(ctx, "other");
  } catch (const std::exception& e) {
    // The link is still passed on to the UI.
    log_failure("deep link reveal", e);
  }
}

}  // namespace

void run_autostart_first_run(HostContext& ctx) {
  platform::Autostart& autostart = ctx.platform.autostart();
  const std::filesystem::path marker = ctx.settings_file("autostart.json");
  std::error_code ec;
  if (!marker.empty() && std::filesystem::exists(marker, ec)) {
    // A user who switched autostart off stays off; an enabled registration
    // is refreshed (the executable may have moved).
    try {
      if (autostart.is_enabled()) autostart.enable();
    } catch (const std::exception& e) {
      log_failure("autostart", e);
    }
    return;
  }
  try {
    autostart.enable();
  } catch (const std::exception& e) {
    log_failure("autostart", e);  // no marker: the next start tries again
    return;
  }
  if (!marker.empty()) write_marker(marker);  // a failed write is ignored
}

std::vector<std::string> deep_link_urls(HostContext& ctx, const std::vector<std::string>& argv) {
  std::vector<std::string> urls;
  for (const auto& arg : argv) {
    for (const auto& scheme : ctx.config.deep_link_schemes) {
      const std::string prefix = scheme + ":";
      if (arg.size() > prefix.size() && ascii_lower(arg.substr(0, prefix.size())) == ascii_lower(prefix)) {
        urls.push_back(arg);
        break;
      }
    }
  }
  return urls;
}

void handle_deep_links(HostContext& ctx, const std::vector<std::string>& urls) {
  for (const std::string& u : urls) {
    const std::string_view url(u);
    if (url.starts_with(kAuthCallback)) {
      const std::string_view rest = url.substr(kAuthCallback.size());
      if (rest.empty() || rest.front() == '?' || rest.front() == '/') {
        reveal_quietly(ctx);
        ctx.events.emit("auth:callback", u);
        continue;
      }
    }
    if (url.starts_with(kInvite)) {
      const std::string_view rest = url.substr(kInvite.size());
      if (!rest.empty() && (rest.front() == '?' || rest.front() == '/')) {
        reveal_quietly(ctx);
        ctx.events.emit("invite:open", u);
      }
    }
  }
}

void on_second_instance(HostContext& ctx, const std::vector<std::string>& argv) {
  std::vector<std::string> urls = deep_link_urls(ctx, argv);
  reveal_quietly(ctx);
  // The deep-link facility raises its URL event after the hand-over.
  if (!urls.empty()) ctx.platform.loop().post([&ctx, urls] { handle_deep_links(ctx, urls); });
}

void register_autostart_commands(CommandTable& table) {
  // autostart_get: the facility's answer, or its error text.
  table.add("autostart_get", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    return ctx.platform.autostart().is_enabled();
  });

  // autostart_set: the state read back after the change. The marker file is
  // not touched.
  table.add("autostart_set", {{"enabled", ArgType::Boolean}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    platform::Autostart& autostart = ctx.platform.autostart();
    if (call.args["enabled"].get<bool>()) {
      autostart.enable();
    } else {
      autostart.disable();
    }
    return autostart.is_enabled();
  });
}

}  // namespace tovira::shell
