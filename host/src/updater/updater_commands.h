// The updater's host commands: updater_status, updater_check and
// updater_install (the last two answer from worker threads).
#pragma once

#include "app/commands.h"
#include "app/config.h"
#include "updater/updater.h"

namespace tovira::updater {

// The updater settings of this build. Development and test builds take two
// overrides from the environment so tests can run against a stand-in on any
// port with a throw-away key: TOVIRA_DEV_BACKEND_URL and
// TOVIRA_DEV_UPDATE_PUBKEY. Release builds ignore both and never fetch
// plain http.
UpdaterSettings settings_for(const Config& config);

void register_updater_commands(CommandTable& table);

}  // namespace tovira::updater
