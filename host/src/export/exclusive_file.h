// Creating a new file in a folder without ever touching an existing entry:
// the one place where the export writes to disk.
//
// The folder is opened once and every candidate name is created relative to
// that handle, exclusively and without following symbolic links, so an entry
// that appears between a check and the write (a file, a dangling link, a
// link to a directory) can never be overwritten or written through. On POSIX
// this is openat(O_CREAT | O_EXCL | O_NOFOLLOW) on a directory descriptor;
// on Windows CreateFileW with CREATE_NEW, not following reparse points (by
// full path: a folder swapped for a junction between the creation of the
// folder and the file is not caught there).
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovira::exporting {

// A failure with the text the caller answers (the system's message, UTF-8).
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates `dir` with any missing parents, then tries the names
// `candidate(1)`, `candidate(2)`, ... `candidate(max_tries)` in order and
// creates the first one under which nothing exists at all, writing `bytes`
// to it unchanged. Answers the path of the written file.
//
// Throws ExportError with the system's message when the folder cannot be
// created or opened, when creating or writing fails, or with
// kNoFreeNameText when every candidate is taken. After a failed write the
// new file is removed again: nothing partly written is left behind, and no
// existing entry is ever changed.
std::filesystem::path write_new_file(const std::filesystem::path& dir,
                                     const std::function<std::string(int)>& candidate, int max_tries,
                                     std::string_view bytes);

inline constexpr const char* kNoFreeNameText = "kein freier Dateiname";

}  // namespace tovira::exporting
