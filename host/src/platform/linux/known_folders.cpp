#include "platform/linux/known_folders.h"

#include <glib.h>

#include <string>

namespace tovira::platform::linux_desktop {

KnownFolders xdg_known_folders() {
  KnownFolders f;
  f.roaming_app_data = g_get_user_config_dir();
  f.local_app_data = g_get_user_data_dir();
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Without an XDG_DOWNLOAD_DIR entry in user-dirs.dirs GLib answers null;
  // exports then go to ~/Downloads (created by the export when missing),
  // never loose into the home directory.
  f.downloads = downloads ? std::string(downloads) : std::string(g_get_home_dir()) + "/Downloads";
  return f;
}

}  // namespace tovira::platform::linux_desktop
