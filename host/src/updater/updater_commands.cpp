/*
 * Registers the updater's three host commands. updater_status answers at once; updater_check and
 * updater_install build their settings from the config on the calling thread and do the network
 * work on a detached worker. updater_install then posts the install to the platform loop, which
 * sends the answer itself, or on failure removes the staged package's folder and reports the
 * error.
 */
#include "updater/updater_commands.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/host.h"
#include "platform/os_text.h"
#include "updater/minisign.h"

namespace tovira::updater {

namespace {

// These caps become the max_bytes of the manifest and package fetch policies in settings_for.
constexpr size_t kManifestCap = 1u << 20;         // 1 MiB
constexpr size_t kPackageCap = 512u * (1u << 20);  // 512 MiB

#if defined(_WIN32)
constexpr const char* kTarget = "windows-x86_64";
#else
constexpr const char* kTarget = "linux-x86_64";
#endif

Json release_json(const Release& r) {
  Json out = Json::object();
  out["version"] = r.version;
  // Missing notes are sent as JSON null rather than left out.
  out["notes"] = r.notes ? Json(*r.notes) : Json(nullptr);
  return out;
}

// Runs `work` on a worker of its own; its answer or failure text goes to
// `reply` (nothing when `work` has handed the answer on itself). Updater failures carry only the updater's own texts (no
// arguments, addresses of the user or tokens).
void on_worker(Reply reply, std::function<std::optional<Outcome>()> work) {
  // The thread is detached and owns its own copies of reply and work; nothing waits for it, so the
  // answer can come after the command handler has returned.
  std::thread([reply = std::move(reply), work = std::move(work)] {
    std::optional<Outcome> outcome;
    try {
      outcome = work();
    } catch (const std::exception& e) {
      outcome = Outcome::failure(e.what());
    } catch (...) {
      outcome = Outcome::failure("the update failed");
    }
    // An empty outcome means work has arranged the answer elsewhere, so nothing is sent from here.
    if (outcome) reply(std::move(*outcome));
  }).detach();
}

}  // namespace

UpdaterSettings settings_for(const Config& config) {
  UpdaterSettings s;
  s.backend_url = config.backend_url;
  s.current_version = config.identity.version;
  s.public_key = config.updater.public_key;
  s.target = kTarget;
  s.manifest_policy.max_bytes = kManifestCap;
  s.package_policy.max_bytes = kPackageCap;
#ifdef TOVIRA_DEV_BUILD
  s.manifest_policy.allow_http_loopback = true;
  s.package_policy.allow_http_loopback = true;
  if (const char* url = std::getenv("TOVIRA_DEV_BACKEND_URL"); url && *url) s.backend_url = url;
  if (const char* key = std::getenv("TOVIRA_DEV_UPDATE_PUBKEY"); key && *key) s.public_key = key;
#endif
  while (!s.backend_url.empty() && s.backend_url.back() == '/') s.backend_url.pop_back();
  return s;
}

void register_updater_commands(CommandTable& table) {
  table.add("updater_status", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    Json out = Json::object();
    out["enabled"] = true;
    out["currentVersion"] = ctx.config.identity.version;
    return out;
  });

  table.add_async("updater_check", {{"channel", ArgType::String}},
                  [](HostContext& ctx, const CommandCall& call, Reply reply) {
                    UpdaterSettings settings = settings_for(ctx.config);
                    std::string channel = call.args["channel"].get<std::string>();
                    // Settings and channel are captured by value because the worker runs after
                    // this handler returns.
                    on_worker(std::move(reply), [settings, channel]() -> std::optional<Outcome> {
                      auto release = check(settings, channel);
                      return Outcome::success(release ? release_json(*release) : Json(nullptr));
                    });
                  });

  table.add_async(
      "updater_install", {{"channel", ArgType::String}},
      [](HostContext& ctx, const CommandCall& call, Reply reply) {
        UpdaterSettings settings = settings_for(ctx.config);
        std::string channel = call.args["channel"].get<std::string>();
        // The worker and the loop task reach the host through this raw pointer, so the host
        // context has to outlive the whole install.
        HostContext* context = &ctx;
        // reply is copied twice: on_worker keeps one for failures thrown before the post, and the
        // worker keeps one for the loop task's answer.
        on_worker(reply, [settings, channel, context, reply]() -> std::optional<Outcome> {
          auto release = check(settings, channel);
          // No newer release answers success with null and installs nothing.
          if (!release) return Outcome::success(nullptr);
          const std::filesystem::path package = download_verified(settings, *release);
          // The platform installs on the loop thread; the answer follows from
          // there (where the platform restarts the program, it never comes).
          platform::UpdateInstall request{platform::path_to_utf8(package), release->version,
                                          context->config.updater.install_mode};
          context->platform.loop().post([context, request, reply] {
            try {
              context->platform.update_installer().install_update(request);
              reply(Outcome::success(nullptr));
            } catch (const std::exception& e) {
              std::error_code ec;
              // The package's parent is the private folder made for this download, so removing it
              // discards the whole staging; errors of the removal are ignored so the install
              // failure is still reported.
              std::filesystem::remove_all(platform::utf8_to_path(request.package_path).parent_path(), ec);
              reply(Outcome::failure(e.what()));
            }
          });
          return std::nullopt;  // answered from the loop
        });
      });
}

}  // namespace tovira::updater
