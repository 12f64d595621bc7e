// Every host command, registered by the feature that owns it.
#include "app/host.h"
#include "diagnostics/diagnostics.h"
#include "export/export_save.h"
#include "shell/shell.h"
#include "speech/speech_service.h"
#include "store/store_commands.h"
#include "updater/updater_commands.h"

namespace tovira {

// Its definition in app_commands.cpp registers shell_quit.
void register_app_commands(CommandTable& table);

// Fills one table with every feature's commands. CommandTable::add and its variants overwrite an
// existing entry with the same name, so a feature registered later wins any name clash.
void register_host_commands(CommandTable& table) {
  register_app_commands(table);
  shell::register_shell_commands(table);
  store::register_vault_commands(table);
  store::register_local_db_commands(table);
  exporting::register_export_commands(table);
  speech::register_speech_commands(table);
  updater::register_updater_commands(table);
  diagnostics::register_diagnostics_commands(table);
}

}  // namespace tovira
