#include "diagnostics/diagnostics.h"

#include <cstdlib>
#include <filesystem>

#include "app/host.h"
#include "diagnostics/consent.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/crash_reports.h"

#ifndef TOVIRA_CRASH_DSN
#define TOVIRA_CRASH_DSN ""
#endif

namespace tovira::diagnostics {

namespace {

std::string random_hex(platform::Platform& p, size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  p.random_bytes(raw);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace

std::optional<Dsn> build_dsn() {
#ifdef TOVIRA_DEV_BUILD
  if (const char* dev = std::getenv("TOVIRA_DEV_CRASH_DSN"); dev && *dev) return parse_dsn(dev, true);
  return parse_dsn(TOVIRA_CRASH_DSN, true);
#else
  return parse_dsn(TOVIRA_CRASH_DSN, false);
#endif
}

void setup_diagnostics(HostContext& ctx) {
  load_consent(ctx.settings_dir);
  auto dsn = build_dsn();
  if (!dsn || ctx.local_data_dir.empty()) return;
  const std::filesystem::path dir = ctx.local_data_dir / "crash-reports";
  std::error_code ec;
  ReportSettings settings{"qelt-task-desktop@" + ctx.config.identity.version, "beta",
                          std::filesystem::read_symlink("/proc/self/exe", ec).string()};
  send_pending_report(dir, *dsn, settings, random_hex(ctx.platform, 16));
  install_crash_handler(dir);
}

void register_diagnostics_commands(CommandTable& table) {
  table.add("diagnostics_consent", {}, [](HostContext&, const CommandCall&) -> Json { return consent(); });
  table.add("diagnostics_set_consent", {{"enabled", ArgType::Boolean}},
            [](HostContext&, const CommandCall& call) -> Json {
              std::string error = store_consent(call.args["enabled"].get<bool>());
              if (!error.empty()) throw CommandError(error);
              return nullptr;
            });
  // Never crashes the program, in any build.
  table.add("diagnostics_test_panic", {}, [](HostContext&, const CommandCall&) -> Json {
    throw CommandError(kNotAvailableText);
  });
}

}  // namespace tovira::diagnostics
