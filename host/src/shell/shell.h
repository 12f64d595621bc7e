// The desktop shell as the host sees it: its commands, its platform
// callbacks, and its setup steps in start-up order.
#pragma once

#include "app/host.h"
#include "platform/platform.h"

namespace tovira::shell {

// Registers every shell command (dock, panel, hotkeys, tray and pause,
// privacy, autostart).
void register_shell_commands(CommandTable& table);

// Fills the shell's platform callbacks: focus loss, second start, hotkeys,
// tray menu and tray click. Call before the windows are created.
void install_shell_callbacks(HostContext& ctx, platform::PlatformCallbacks& callbacks);

}  // namespace tovira::shell
