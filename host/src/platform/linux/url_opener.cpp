/*
 * Opens a URL with the desktop's default handler through GIO and turns any failure into a
 * PlatformError with a UTF-8 message.
 */
#include "platform/linux/url_opener.h"

#include "platform/os_text.h"

#include <gio/gio.h>

namespace tovira::platform::linux_desktop {

void GioUrlOpener::open(const std::string& url) {
  // rfind at position 0 tests only for the prefix.
  if (url.rfind("ms-settings:", 0) == 0) {
    throw PlatformError("Windows-Einstellungen gibt es auf diesem System nicht: " + url);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // GIO's own message is preferred; a generic text naming the URL is the fallback.
    std::string text = utf8_repaired(error && error->message ? error->message : "cannot open " + url);
    if (error) g_error_free(error);
    throw PlatformError(text);
  }
}

}  // namespace tovira::platform::linux_desktop
