// Opening URLs with the handler Windows has for them.
#pragma once

#include "platform/platform.h"

namespace tovira::platform::windows {

// ShellExecuteW with the "open" verb: web pages in the default browser,
// "mailto:" in the mail program, "ms-settings:" pages in the Settings app.
// The caller has checked the URL against the allow-list. A URL the system
// has no handler for, or that fails to start, throws PlatformError with the
// system's text.
class ShellUrlOpener : public UrlOpener {
 public:
  void open(const std::string& url) override;
};

}  // namespace tovira::platform::windows
