// Wiring of the store into the host: its commands, its state and the vault
// over the platform's credential store.
#pragma once

#include "app/commands.h"
#include "app/host.h"
#include "store/vault.h"

namespace tovira::store {

// auth_token_get, auth_token_set, auth_token_clear.
void register_vault_commands(CommandTable& table);

// The seven local_db_* commands.
void register_local_db_commands(CommandTable& table);

// Registers the empty LocalDbState (setup hook, step 3, after SpeechState).
void register_local_db_state(HostContext& ctx);

// The vault of this host: the platform's credential store under the
// program identifier.
Vault host_vault(HostContext& ctx);

}  // namespace tovira::store
