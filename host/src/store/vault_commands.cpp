// auth_token_get / auth_token_set / auth_token_clear: the session refresh
// token in the vault. The vault has no lock of its own; each credential
// store call is atomic for one entry.
#include "store/store_commands.h"

namespace tovira::store {

inline constexpr const char* kEmptyTokenText = "leeres Token";

Vault host_vault(HostContext& ctx) {
  return Vault(ctx.platform.credentials(), ctx.config.identity.identifier,
               ctx.config.identity.product_name + " host " + ctx.config.identity.version);
}

void register_vault_commands(CommandTable& table) {
  // The stored token, or null when there is none.
  table.add("auth_token_get", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    Vault vault = host_vault(ctx);
    std::optional<std::string> token = vault.get(kRefreshTokenUser);
    return token ? Json(std::move(*token)) : Json(nullptr);
  });

  // Stores the token exactly as given; an empty one is refused and nothing
  // is written.
  table.add("auth_token_set", {{"token", ArgType::String}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    const std::string& token = call.args["token"].get_ref<const std::string&>();
    if (token.empty()) throw CommandError(kEmptyTokenText);
    Vault vault = host_vault(ctx);
    vault.set(kRefreshTokenUser, token);
    return nullptr;
  });

  // Removes the token; no token is success too.
  table.add("auth_token_clear", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    Vault vault = host_vault(ctx);
    vault.remove(kRefreshTokenUser);
    return nullptr;
  });
}

}  // namespace tovira::store
