// The built-in configuration: identity, the window table, the content
// security policy, the URL allow-list, and the updater and deep-link
// settings. Deployment values come from the build (build_config.h).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tovira {

struct AppIdentity {
  std::string product_name = "Tovira";
  std::string version;
  std::string identifier = "at.qelt.widget";
  std::string package_name = "qelt-widget";
  std::string package_description = "QELT Desktop-Widget";
};

struct UpdaterConfig {
  std::string endpoint;       // full URL of the stable channel's manifest
  std::string public_key;     // minisign public key, base64
  std::string install_mode = "passive";
};

struct Config {
  AppIdentity identity;
  std::vector<platform::WindowConfig> windows;
  std::string backend_url;
  std::string backend_key;
  std::string site_url;
  std::string content_security_policy;
  // Patterns of URLs the opener may hand to the system: "scheme://host" or
  // "scheme://*.host" (any path), or an exact URL ("mailto:...", "ms-settings:...").
  std::vector<std::string> url_allow_list;
  UpdaterConfig updater;
  std::vector<std::string> deep_link_schemes{"qelt-widget"};
};

// The configuration compiled into this build.
const Config& builtin_config();

// Whether `url` may be opened outside the program under `allow_list`.
bool url_allowed(const std::vector<std::string>& allow_list, const std::string& url);

}  // namespace tovira
