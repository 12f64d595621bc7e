// Texts that come from the operating system (error messages, paths in
// messages), made fit for the UI: every text the host answers or sends is
// UTF-8, whatever the system's locale encoding or the bytes of a file name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovira::platform {

// `bytes` with every invalid UTF-8 sequence (stray continuation bytes,
// overlong forms, surrogates, code points above U+10FFFF, truncated
// sequences) replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_repaired(std::string_view bytes);

// A text in the encoding of the process locale (strerror, messages of C
// libraries) converted to UTF-8; bytes the conversion refuses become U+FFFD.
std::string locale_to_utf8(std::string_view text);

// The system's message for an error number (errno on POSIX, a GetLastError
// code on Windows), in UTF-8.
std::string os_error_text(unsigned long code);

// A path as UTF-8, the encoding SQLite and the UI take. A path's narrow
// string() is in the system's encoding: the ANSI code page on Windows, where
// a profile folder like C:\Users\Jürgen would not survive it.
std::string path_to_utf8(const std::filesystem::path& path);

// The path named by a UTF-8 text (the inverse of path_to_utf8).
std::filesystem::path utf8_to_path(std::string_view utf8);

}  // namespace tovira::platform
