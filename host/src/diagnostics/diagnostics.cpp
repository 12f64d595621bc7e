/*
 * Wires diagnostics into the start and into the command table. setup_diagnostics loads the consent
 * first. Only with a valid DSN and a local data folder does it send the report left by the
 * previous run, and it does this before installing the crash handler, so the old file is used up
 * before a new crash could overwrite it. The commands read the consent flag, store it, and refuse
 * the test panic.
 */
#include "diagnostics/diagnostics.h"

#include <cstdlib>
#include <filesystem>

#include "app/host.h"
#include "diagnostics/consent.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/crash_reports.h"
#include "platform/os_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef TOVIRA_CRASH_DSN
// An empty DSN fails parse_dsn, which leaves crash reporting off.
#define TOVIRA_CRASH_DSN ""
#endif

namespace tovira::diagnostics {

namespace {

// Gives two lower-case hex digits per byte, high nibble first, so 16 bytes give the 32-digit event
// id.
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

// The running program's path, in UTF-8; empty when it cannot be found.
std::string running_executable() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  // When n equals the buffer size the path was cut off, so it is treated as not found.
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return platform::path_to_utf8(std::filesystem::path(buffer));
#else
  std::error_code ec;
  // On failure read_symlink sets ec and returns an empty path, which gives the empty string.
  return platform::path_to_utf8(std::filesystem::read_symlink("/proc/self/exe", ec));
#endif
}

}  // namespace

std::optional<Dsn> build_dsn() {
#ifdef TOVIRA_DEV_BUILD
  // A non-empty environment value wins. If it cannot be parsed, reporting is off; there is no
  // fallback to the built-in DSN.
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
  ReportSettings settings{"qelt-task-desktop@" + ctx.config.identity.version, "beta", running_executable()};
  send_pending_report(dir, *dsn, settings, random_hex(ctx.platform, 16));
  install_crash_handler(dir);
}

void register_diagnostics_commands(CommandTable& table) {
  table.add("diagnostics_consent", {}, [](HostContext&, const CommandCall&) -> Json { return consent(); });
  table.add("diagnostics_set_consent", {{"enabled", ArgType::Boolean}},
            [](HostContext&, const CommandCall& call) -> Json {
              // The flag changes even when writing fails; the error text then goes back to the
              // caller as a CommandError.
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
