/*
 * Implements the Platform interface on Win32. The constructor builds shortcuts, tray and autostart
 * and wires their events to callbacks_ through lambdas. Each lambda reads callbacks_ at call time
 * and skips an empty function, so set_callbacks may come after construction. create_windows adds
 * one Win32Window per config and attaches a WebView2 view whose profile lives under the local
 * app-data folder. Window events and page messages reach callbacks_ the same way, while links
 * leaving a view go through open_external_link.
 */
#include "platform/windows/windows_platform.h"

#include <cstdio>

#include "platform/os_text.h"
#include "platform/windows/foreground.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/monitors.h"
#include "platform/windows/random.h"
#include "platform/windows/registry.h"
#include "platform/windows/text.h"
#include "platform/windows/webview.h"

namespace tovira::platform::windows {

namespace {

// Default installer until set_update_installer replaces it, so update_installer() always has an
// object to return.
class UnavailableUpdateInstaller : public UpdateInstaller {
 public:
  void install_update(const UpdateInstall&) override {
    throw PlatformError("Updates können auf diesem System noch nicht installiert werden");
  }
};

}  // namespace

// config is held by reference and must outlive the platform. folders_ is filled here, so
// create_windows can use it.
WindowsPlatform::WindowsPlatform(const Config& config)
    : config_(config), update_installer_(std::make_unique<UnavailableUpdateInstaller>()),
      folders_(shell_known_folders()) {
  // These lambdas capture this. The objects holding them are members, so they die with the
  // platform.
  shortcuts_ = std::make_unique<HotkeyShortcuts>([this](const Accelerator& a, bool pressed) {
    if (callbacks_.shortcut) callbacks_.shortcut(a, pressed);
  });
  tray_ = std::make_unique<ShellTray>(
      [this](const std::string& id) {
        if (callbacks_.tray_menu) callbacks_.tray_menu(id);
      },
      [this] {
        if (callbacks_.tray_click) callbacks_.tray_click();
      });
  // The Run value is named after the product, as the Settings app's
  // start-up list shows it.
  autostart_ = std::make_unique<RegistryAutostart>(widen(config.identity.product_name), executable_path());
}

WindowsPlatform::~WindowsPlatform() = default;

void WindowsPlatform::create_windows(const std::vector<WindowConfig>& windows) {
  for (const auto& config : windows) {
    WindowEvents events;
    events.focus_lost = [this](const std::string& label) {
      if (callbacks_.focus_lost) callbacks_.focus_lost(label);
    };
    events.file_drop = [this](const std::string& label, const std::vector<std::string>& paths) {
      if (callbacks_.file_drop) callbacks_.file_drop(label, paths);
    };
    events.post = [this](std::function<void()> task) { loop_.post(std::move(task)); };
    // Windows are only ever appended to windows_, so the raw pointer stays valid. A repeated label
    // is still added, but lookup by label returns the first match.
    windows_.push_back(std::make_unique<Win32Window>(config, std::move(events)));
    Win32Window* window = windows_.back().get();

    WebViewSettings settings;
    settings.content_security_policy = config_.content_security_policy;
    // For example, with local_app_data ending in AppData\Local and identifier com.example.app, the
    // profile is AppData\Local\com.example.app\WebView2. One folder is shared by every window.
    settings.user_data_folder = utf8_to_path(folders_.local_app_data) / config_.identity.identifier / "WebView2";
    settings.page_message = [this](const std::string& label, const std::string& message) {
      if (callbacks_.page_message) callbacks_.page_message(label, message);
    };
    settings.external_link = [this](const std::string& url) { open_external_link(url); };
    settings.file_drop = config.file_drop;
    std::string reason;
    // A failed start is only logged and the loop goes on. Later windows still get their views, and
    // this one stays without content.
    if (!start_webview(*window, settings, reason)) {
      std::fprintf(stderr, "tovira: window %s has no web view: %s\n", config.label.c_str(), reason.c_str());
    }
  }
}

// Linear search. An unknown label gives nullptr, which window() passes straight to its caller.
Win32Window* WindowsPlatform::win32_window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::vector<Monitor> WindowsPlatform::monitors() { return list_monitors(); }

// Enumerates the monitors afresh on each call. If none is flagged primary, the answer is empty.
std::optional<Monitor> WindowsPlatform::primary_monitor() {
  for (const auto& m : monitors()) {
    if (m.primary) return m;
  }
  return std::nullopt;
}

std::optional<ForegroundWindow> WindowsPlatform::foreground_probe() { return probe_foreground(GetCurrentProcessId()); }

int WindowsPlatform::notification_state() { return query_notification_state(); }

void WindowsPlatform::random_bytes(std::span<uint8_t> out) { system_random(out); }

void WindowsPlatform::second_instance(const std::vector<std::string>& argv) {
  if (callbacks_.second_instance) callbacks_.second_instance(argv);
}

void WindowsPlatform::open_external_link(const std::string& url) {
  // Links followed in a view leave the app only through the allow-list.
  if (!url_allowed(config_.url_allow_list, url)) return;
  // Opener failures are logged and swallowed, since this runs from a view event with no caller to
  // report to.
  try {
    opener_.open(url);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovira: cannot open %s: %s\n", url.c_str(), e.what());
  }
}

}  // namespace tovira::platform::windows
