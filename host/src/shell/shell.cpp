/*
 * Connects the shell to the host: one call registers the commands of every shell module, the other
 * points each platform callback at its shell handler. Each callback captures the context by
 * reference, so the context must outlive every callback the platform may still call.
 */
#include "shell/shell.h"

#include "shell/autostart_deeplinks.h"
#include "shell/dock.h"
#include "shell/hotkeys.h"
#include "shell/panel.h"
#include "shell/privacy_guard.h"
#include "shell/tray_pause.h"

namespace tovira::shell {

void register_shell_commands(CommandTable& table) {
  register_dock_commands(table);
  register_panel_commands(table);
  register_hotkey_commands(table);
  register_tray_pause_commands(table);
  register_privacy_commands(table);
  register_autostart_commands(table);
}

void install_shell_callbacks(HostContext& ctx, platform::PlatformCallbacks& callbacks) {
  callbacks.focus_lost = [&ctx](const std::string& label) { on_focus_lost(ctx, label); };
  callbacks.second_instance = [&ctx](const std::vector<std::string>& argv) { on_second_instance(ctx, argv); };
  callbacks.shortcut = [&ctx](const platform::Accelerator& a, bool pressed) { on_shortcut(ctx, a, pressed); };
  callbacks.tray_menu = [&ctx](const std::string& item) { on_tray_menu(ctx, item); };
  callbacks.tray_click = [&ctx] { on_tray_click(ctx); };
}

}  // namespace tovira::shell
