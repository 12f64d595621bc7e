// The export command: saves a text the UI produced (the account data export,
// a time report) as a new file in the user's Downloads folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovira {
class CommandTable;
}

namespace tovira::exporting {

inline constexpr const char* kInvalidNameText = "invalid_name";
inline constexpr const char* kNoDownloadsText = "Downloads-Ordner unbekannt";
// "report.csv" and then "report (2).csv" up to "report (1000).csv"; a folder
// with all of them taken answers a failure instead of searching on.
inline constexpr int kMaxCollisionNumber = 1000;

// Checks `name`, then writes `contents` (its bytes unchanged: no byte-order
// mark or line-ending change) to a new file in `downloads`, created with any
// missing parents. When the name is taken the collision names are tried in
// order. Answers the written file's full path as UTF-8 text (bytes that are
// not UTF-8 become U+FFFD). Throws CommandError with "invalid_name" (nothing
// written), kNoDownloadsText when `downloads` is empty, or the system's text.
std::string save_export(const std::filesystem::path& downloads, std::string_view name,
                        std::string_view contents);

// export_save(fileName, contents) -> path
void register_export_commands(CommandTable& table);

}  // namespace tovira::exporting
