// Where a verified update package is written before it is installed: a
// fresh folder that only this user can enter, holding a file that must not
// have existed. staging_posix.cpp and staging_windows.cpp.
#pragma once

#include <filesystem>
#include <string>

namespace tovira::updater {

// Creates a new folder "<prefix><random>" in `parent`, private to this user.
// Throws UpdaterError with the system's message (UTF-8).
std::filesystem::path make_private_dir(const std::filesystem::path& parent, const std::string& prefix);

// Creates `file` (it must not exist; a link in its place is not followed),
// writes `bytes` and flushes them to the disk. Throws UpdaterError with the
// system's message (UTF-8); a partly written file is left for the caller
// to remove with its folder.
void write_new_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tovira::updater
