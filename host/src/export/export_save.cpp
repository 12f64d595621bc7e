#include "export/export_save.h"

#include "app/host.h"
#include "export/exclusive_file.h"
#include "export/export_name.h"
#include "platform/os_text.h"

namespace tovira::exporting {

std::string save_export(const std::filesystem::path& downloads, std::string_view name,
                        std::string_view contents) {
  if (!is_valid_export_name(name)) throw CommandError(kInvalidNameText);
  if (downloads.empty()) throw CommandError(kNoDownloadsText);
  try {
    // The answer is a full path even when the folder was given relative
    // (a relative --data-dir of the harness).
    std::filesystem::path written = write_new_file(
        std::filesystem::absolute(downloads), [name](int n) { return collision_name(name, n); }, kMaxCollisionNumber, contents);
    return platform::utf8_repaired(platform::path_to_utf8(written));
  } catch (const ExportError& e) {
    throw CommandError(e.what());
  }
}

void register_export_commands(CommandTable& table) {
  // Runs on the loop thread like every plain command, so two saves never
  // race each other for a name; other processes are kept out by the
  // exclusive creation.
  table.add("export_save", {{"fileName", ArgType::String}, {"contents", ArgType::String}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              return save_export(ctx.downloads_dir, call.args["fileName"].get<std::string>(),
                                 call.args["contents"].get<std::string>());
            });
}

}  // namespace tovira::exporting
