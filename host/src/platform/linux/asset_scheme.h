// Serving the embedded UI under the app's own origin, tovira://app/.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovira::platform::linux_desktop {

inline constexpr const char* kAppScheme = "tovira";
inline constexpr const char* kAppOrigin = "tovira://app";

// The URL of an entry page ("index.html") under the app origin.
std::string app_url(const std::string& page);

// Whether `uri` is on the app's own origin (scheme and host exactly).
bool is_app_url(std::string_view uri);

// Registers the scheme on `context` (once per context, before any view loads):
// every request is answered from the embedded assets with the content
// security policy `csp` as a header, plus a meta element in HTML pages as a
// fallback. The scheme is registered as secure and CORS-enabled so the pages
// count as a secure context and may fetch the backend. Unknown paths answer
// 404.
void register_app_scheme(WebKitWebContext* context, const std::string& csp);

// Content type for an asset path, by its extension.
std::string content_type_for(std::string_view path);

// `html` with a CSP meta element placed right after <head> (or first).
std::string with_csp_meta(const std::string& html, const std::string& csp);

}  // namespace tovira::platform::linux_desktop
