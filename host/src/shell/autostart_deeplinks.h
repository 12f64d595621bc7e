// Start at logon (switched on at the very first start, marker
// autostart.json) and deep links of the "qelt-widget" scheme, which reach
// the running instance through a second start of the program.
#pragma once

#include <string>
#include <vector>

#include "app/host.h"

namespace tovira::shell {

// Setup step: the first start enables autostart and writes the marker; later
// starts refresh a registration that is still enabled. Errors are logged only.
void run_autostart_first_run(HostContext& ctx);

// The URLs among a second start's arguments that belong to a configured
// deep-link scheme (scheme compared ignoring case), in order.
std::vector<std::string> deep_link_urls(HostContext& ctx, const std::vector<std::string>& argv);

// Routes each URL: the sign-in callback to "auth:callback", invitations to
// "invite:open" (revealing the panel first); anything else is ignored.
void handle_deep_links(HostContext& ctx, const std::vector<std::string>& urls);

// Platform callback: a second start handed over its arguments. Reveals the
// panel, then routes the deep links among the arguments.
void on_second_instance(HostContext& ctx, const std::vector<std::string>& argv);

void register_autostart_commands(CommandTable& table);

}  // namespace tovira::shell
