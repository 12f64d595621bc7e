// Commands of the host itself.
#include "app/host.h"

namespace tovira {

void register_app_commands(CommandTable& table) {
  // shell_quit: answers null, then the event loop ends with exit code 0. The
  // quit is posted so the answer reaches the caller first.
  table.add("shell_quit", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    ctx.platform.loop().post([&ctx] { ctx.platform.loop().quit(0); });
    return nullptr;
  });
}

}  // namespace tovira
