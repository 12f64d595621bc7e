// Opening URLs with the desktop's default handler.
#pragma once

#include "platform/platform.h"

namespace tovira::platform::linux_desktop {

// g_app_info_launch_default_for_uri. Windows settings links ("ms-settings:")
// have no handler here and fail with a text that says so; other failures
// throw PlatformError with GIO's message.
class GioUrlOpener : public UrlOpener {
 public:
  void open(const std::string& url) override;
};

}  // namespace tovira::platform::linux_desktop
