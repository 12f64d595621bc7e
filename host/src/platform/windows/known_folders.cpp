/*
 * Asks the shell for the roaming and local application data folders and Downloads, and turns each
 * UTF-16 path into UTF-8.
 */
#include "platform/windows/known_folders.h"

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os_text.h"

namespace tovira::platform::windows {

std::filesystem::path known_folder(const GUID& id) {
  PWSTR path = nullptr;
  // KF_FLAG_CREATE: Downloads may not exist yet in a fresh profile.
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
  std::filesystem::path out;
  if (SUCCEEDED(hr) && path) out = std::filesystem::path(std::wstring(path));
  // The shell's buffer must be freed even when the call fails, and freeing a null pointer does
  // nothing.
  CoTaskMemFree(path);
  return out;
}

KnownFolders shell_known_folders() {
  KnownFolders f;
  f.roaming_app_data = path_to_utf8(known_folder(FOLDERID_RoamingAppData));
  f.local_app_data = path_to_utf8(known_folder(FOLDERID_LocalAppData));
  f.downloads = path_to_utf8(known_folder(FOLDERID_Downloads));
  return f;
}

}  // namespace tovira::platform::windows
