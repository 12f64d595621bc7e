// Known folders: roaming and local application data and Downloads.
#pragma once

#include <windows.h>

#include <filesystem>

#include "platform/platform.h"

namespace tovira::platform::windows {

// SHGetKnownFolderPath for FOLDERID_RoamingAppData, FOLDERID_LocalAppData
// and FOLDERID_Downloads. The system answers UTF-16; the folders are handed
// on as UTF-8 (platform::utf8_to_path gives the same path back), so a
// profile such as C:\Users\Jürgen or one outside the ANSI code page keeps
// every character. A folder the system cannot name is left empty (the host
// then keeps nothing there).
KnownFolders shell_known_folders();

// One known folder as a path (UTF-16 inside), or an empty path on failure.
std::filesystem::path known_folder(const GUID& id);

}  // namespace tovira::platform::windows
