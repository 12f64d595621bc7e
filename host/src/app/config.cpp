/*
 * Builds the program's single built-in configuration and checks URLs against an allow list.
 * make_config fills in the identity, the backend settings and two windows, a visible dock and a
 * hidden panel copied from it. It then derives the content security policy and the URL allow list
 * from build-time constants. builtin_config builds this once, on first use. url_allowed matches a
 * URL exactly for entries without "://", or otherwise by lowercased scheme and authority, where a
 * "*." entry matches subdomains.
 */
#include "app/config.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "app/build_config.h"
#include "app/version.h"

namespace tovira {

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, sep)) {
    // Empty items are dropped, so "a;;b;" gives {a, b} and an empty text gives nothing.
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// "http://host:port/path" -> "http://host:port"
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  auto path = url.find('/', scheme_end + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

// The same origin for WebSocket: http -> ws, https -> wss.
std::string websocket_origin(const std::string& origin) {
  if (origin.rfind("https://", 0) == 0) return "wss://" + origin.substr(8);
  if (origin.rfind("http://", 0) == 0) return "ws://" + origin.substr(7);
  // Other schemes pass through unchanged.
  return origin;
}

std::string lower(std::string s) {
  // The unsigned char cast keeps tolower defined for bytes above 0x7F.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

Config make_config() {
  Config c;
  c.identity.version = kProgramVersion;
  c.backend_url = TOVIRA_BACKEND_URL;
  c.backend_key = TOVIRA_BACKEND_KEY;
  c.site_url = TOVIRA_SITE_URL;

  platform::WindowConfig dock;
  dock.label = "dock";
  dock.title = c.identity.product_name;
  dock.url = "index.html";
  dock.width = 56;
  dock.height = 404;
  dock.visible = true;
  dock.file_drop = true;
  // The panel copies the dock, so it shares the dock's title and url. Only its size, visibility
  // and file drop differ.
  platform::WindowConfig panel = dock;
  panel.label = "panel";
  panel.width = 420;
  panel.height = 720;
  panel.visible = false;
  panel.file_drop = false;
  c.windows = {dock, panel};

  const std::string backend = origin_of(c.backend_url);
  const auto site_origins = split(TOVIRA_SITE_ORIGINS, ';');
  const std::string task_web = TOVIRA_TASK_WEB_ORIGIN;

  // The backend origin is listed both as http(s) and as ws(s). The analytics and crash macros are
  // joined by literal concatenation, so they must expand to string literals.
  std::string connect = "'self' ipc: http://ipc.localhost " + backend + " " +
                        websocket_origin(backend) +
                        " https://*.supabase.co wss://*.supabase.co " TOVIRA_ANALYTICS_ORIGIN
                        " " TOVIRA_CRASH_ORIGIN;
  std::string frames = "'self'";
  for (const auto& o : site_origins) frames += " " + o;
  frames += " " + task_web;
  c.content_security_policy = "default-src 'self'; connect-src " + connect +
                              "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'"
                              "; font-src 'self'; frame-src " + frames;

  for (const auto& o : site_origins) c.url_allow_list.push_back(o);
  c.url_allow_list.insert(c.url_allow_list.end(),
                          {task_web, "http://localhost:3000", "https://meet.google.com",
                           "https://teams.microsoft.com", "https://teams.live.com",
                           "https://*.teams.microsoft.com", "https://zoom.us", "https://*.zoom.us",
                           "https://calendar.google.com", "https://outlook.office.com",
                           "https://outlook.live.com", "https://outlook.office365.com",
                           "mailto:" TOVIRA_SUPPORT_MAIL, "ms-settings:privacy-speech",
                           "ms-settings:privacy-microphone", "ms-settings:speech"});

  // Built from the full backend_url, not from its origin, so any path in backend_url stays in the
  // endpoint.
  c.updater.endpoint = c.backend_url + "/storage/v1/object/public/downloads/desktop/stable/update.json";
  c.updater.public_key = TOVIRA_UPDATE_PUBKEY;
  return c;
}

// Splits "scheme://authority/rest" into scheme and authority; false when the
// URL has no authority or carries user info (which could disguise the host).
bool split_url(const std::string& url, std::string& scheme, std::string& authority) {
  auto sep = url.find("://");
  // sep == 0 refuses an empty scheme such as "://x".
  if (sep == std::string::npos || sep == 0) return false;
  scheme = lower(url.substr(0, sep));
  auto end = url.find_first_of("/?#", sep + 3);
  authority = lower(url.substr(sep + 3, end == std::string::npos ? std::string::npos : end - sep - 3));
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  for (unsigned char ch : authority) {
    if (std::isspace(ch) || ch == '\\') return false;
  }
  return true;
}

}  // namespace

const Config& builtin_config() {
  // Built on the first call. C++ initialises a function-local static once, even when first calls
  // run concurrently.
  static const Config config = make_config();
  return config;
}

bool url_allowed(const std::vector<std::string>& allow_list, const std::string& url) {
  std::string scheme, authority;
  const bool has_authority = split_url(url, scheme, authority);
  for (const auto& pattern : allow_list) {
    if (pattern.find("://") == std::string::npos) {
      // Exact URL, optionally followed by a query ("mailto:x?subject=...").
      if (url == pattern || url.rfind(pattern + "?", 0) == 0) return true;
      continue;
    }
    std::string p_scheme, p_authority;
    // A URL without a valid authority can only match exact entries, and patterns that fail
    // split_url are skipped.
    if (!has_authority || !split_url(pattern, p_scheme, p_authority)) continue;
    if (scheme != p_scheme) continue;
    if (p_authority.rfind("*.", 0) == 0) {
      // "*.zoom.us" gives the suffix ".zoom.us", which "a.zoom.us" matches. "zoom.us" itself is
      // too short and needs its own entry. "evilzoom.us" fails because the dot belongs to the
      // suffix, and "a.zoom.us:443" fails because of the port.
      const std::string suffix = p_authority.substr(1);  // ".zoom.us"
      if (authority.size() > suffix.size() &&
          authority.compare(authority.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
    } else if (authority == p_authority) {
      return true;
    }
  }
  return false;
}

}  // namespace tovira
