// Known folders after the XDG base directory conventions.
#pragma once

#include "platform/platform.h"

namespace tovira::platform::linux_desktop {

// roaming = $XDG_CONFIG_HOME (~/.config), local = $XDG_DATA_HOME
// (~/.local/share), downloads = the XDG download directory (XDG_DOWNLOAD_DIR
// of user-dirs.dirs; ~/Downloads when none is configured).
KnownFolders xdg_known_folders();

}  // namespace tovira::platform::linux_desktop
