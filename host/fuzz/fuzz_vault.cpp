// libFuzzer target: tokens and secrets through the vault.
//
// The input is used as a refresh token (arbitrary bytes, so invalid UTF-8
// too) through auth_token_set / auth_token_get on the sim credential store,
// and as UTF-8 and UTF-16LE text for the vault's conversions. Properties:
//   - a token that is accepted reads back byte for byte;
//   - a refused token leaves the previous one in place;
//   - UTF-8 -> UTF-16LE -> UTF-8 and UTF-16LE -> UTF-8 -> UTF-16LE are
//     identities wherever the first step succeeds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "app/host.h"
#include "platform/sim/sim_platform.h"
#include "store/utf16.h"

namespace {

using tovira::Json;

tovira::Host& host() {
  static tovira::Host* h = [] {
    auto* platform = new tovira::platform::sim::SimPlatform();  // in memory
    auto* made = new tovira::Host(*platform, tovira::builtin_config());
    made->start();
    return made;
  }();
  return *h;
}

tovira::Outcome call(const std::string& cmd, const Json& args) {
  tovira::HostContext& ctx = host().context();
  tovira::Outcome out;
  ctx.commands.dispatch(ctx, "panel", cmd, args, [&](tovira::Outcome o) { out = std::move(o); });
  if (!out.ok && out.error.empty()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  tovira::Outcome previous = call("auth_token_get", Json::object());
  if (!previous.ok) std::abort();
  tovira::Outcome set = call("auth_token_set", Json{{"token", bytes}});
  tovira::Outcome now = call("auth_token_get", Json::object());
  if (!now.ok) std::abort();
  if (set.ok && now.value != Json(bytes)) std::abort();
  if (!set.ok && now.value != previous.value) std::abort();

  if (auto utf16 = tovira::store::utf8_to_utf16le(bytes)) {
    if (tovira::store::utf16le_to_utf8(*utf16) != bytes) std::abort();
  }
  std::span<const uint8_t> raw(data, size);
  if (auto utf8 = tovira::store::utf16le_to_utf8(raw)) {
    auto back = tovira::store::utf8_to_utf16le(*utf8);
    if (!back || *back != std::vector<uint8_t>(raw.begin(), raw.end())) std::abort();
  }
  return 0;
}
