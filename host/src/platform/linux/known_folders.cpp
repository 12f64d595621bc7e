#include "platform/linux/known_folders.h"

#include <glib.h>

namespace tovira::platform::linux_desktop {

KnownFolders xdg_known_folders() {
  KnownFolders f;
  f.roaming_app_data = g_get_user_config_dir();
  f.local_app_data = g_get_user_data_dir();
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  f.downloads = downloads ? downloads : g_get_home_dir();
  return f;
}

}  // namespace tovira::platform::linux_desktop
