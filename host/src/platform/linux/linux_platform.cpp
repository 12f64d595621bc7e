/*
 * Implements the linux Platform by owning one instance of each desktop facility and routing what
 * they report back to the host. Window, tray and shortcut events pass through lambdas that first
 * call notice, which hands a kind and a JSON payload to every registered observer, and then call
 * the matching member of callbacks_ when it is set. Because the lambdas read callbacks_ only when
 * they fire, set_callbacks may come after construction or window creation.
 */
#include "platform/linux/linux_platform.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/random.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/linux/asset_scheme.h"
#include "platform/os_text.h"
#include "platform/linux/foreground_ewmh.h"
#include "platform/linux/known_folders.h"
#include "platform/linux/monitors.h"

namespace tovira::platform::linux_desktop {

namespace {

// readlink does not terminate the buffer, so the string is built from the returned length; on
// failure the bare program name stands in.
std::string executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "tovira";
  return std::string(buffer, static_cast<size_t>(n));
}

Json accelerator_json(const Accelerator& a) {
  return Json{{"ctrl", a.ctrl}, {"alt", a.alt}, {"shift", a.shift}, {"super", a.super}, {"key", a.key}};
}

// Lowercase hex, two digits per byte, high nibble first: the byte 0xA7 gives 10 → 'a' and 7 → '7',
// so 16 bytes become 32 characters.
std::string hex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

// config is kept by reference and must outlive the platform. folders_ is initialised in the list,
// so the body can already use its roaming folder for autostart.
LinuxPlatform::LinuxPlatform(const Config& config)
    : config_(config),
      secrets_(config.identity.identifier),
      tray_([this](const std::string& id) {
        notice("tray_menu", id);
        if (callbacks_.tray_menu) callbacks_.tray_menu(id);
      }),
      folders_(xdg_known_folders()) {
  web_context_ = webkit_web_context_get_default();
  register_app_scheme(web_context_, config.content_security_policy);
  shortcuts_ = std::make_unique<X11Shortcuts>(
      gdk_display_get_default(),
      [this](const Accelerator& a, bool pressed) {
        notice("shortcut", Json{{"accelerator", accelerator_json(a)}, {"pressed", pressed}});
        if (callbacks_.shortcut) callbacks_.shortcut(a, pressed);
      },
      [this](std::function<void()> task) { loop_.post(std::move(task)); });
  autostart_ = std::make_unique<XdgAutostart>(folders_.roaming_app_data, executable_path(),
                                              config.identity.product_name);
}

// Members are destroyed in reverse declaration order, so shortcuts_ joins its thread before loop_,
// which its posted tasks target, goes away.
LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::notice(const std::string& kind, const Json& payload) {
  for (const auto& o : observers_) o(kind, payload);
}

void LinuxPlatform::create_windows(const std::vector<WindowConfig>& windows) {
  for (const auto& config : windows) {
    // Each window gets a fresh 16-byte random token, passed on as 32 hex characters; random_bytes
    // can throw, which stops the loop with earlier windows already created.
    uint8_t token[16];
    random_bytes(token);
    WindowEvents events;
    // Page messages go only to the host callback, not to the observers.
    events.page_message = [this](const std::string& label, const std::string& message) {
      if (callbacks_.page_message) callbacks_.page_message(label, message);
    };
    events.focus_lost = [this](const std::string& label) {
      notice("focus_lost", label);
      if (callbacks_.focus_lost) callbacks_.focus_lost(label);
    };
    events.file_drop = [this](const std::string& label, const std::vector<std::string>& paths) {
      notice("file_drop", Json{{"label", label}, {"paths", paths}});
      if (callbacks_.file_drop) callbacks_.file_drop(label, paths);
    };
    events.external_link = [this](const std::string& url) { open_external_link(url); };
    events.monitors = [this] { return monitors(); };
    events.frame_origins = frame_origins(config_.content_security_policy);
    windows_.push_back(std::make_unique<LinuxWindow>(config, web_context_, hex(token, sizeof(token)), std::move(events)));
  }
}

LinuxWindow* LinuxPlatform::linux_window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::vector<Monitor> LinuxPlatform::monitors() { return list_monitors(gdk_display_get_default()); }

// list_monitors marks a primary whenever it finds any monitor, so nothing is answered only when
// there are none.
std::optional<Monitor> LinuxPlatform::primary_monitor() {
  for (const auto& m : monitors()) {
    if (m.primary) return m;
  }
  return std::nullopt;
}

std::optional<ForegroundWindow> LinuxPlatform::foreground_probe() {
  std::vector<unsigned long> own;
  // The X ids of all windows this platform created go to the probe together with a fresh monitor
  // list.
  for (auto& w : windows_) own.push_back(w->xid());
  return probe_foreground(gdk_display_get_default(), own, monitors());
}

void LinuxPlatform::random_bytes(std::span<uint8_t> out) {
  size_t done = 0;
  // getrandom may return fewer bytes than asked, so it is called until the span is full; an
  // interrupted call is retried and any other failure throws PlatformError.
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw PlatformError("random generator failed: " + os_error_text(errno));
    done += static_cast<size_t>(n);
  }
}

void LinuxPlatform::second_instance(const std::vector<std::string>& argv) {
  notice("second_instance", argv);
  if (callbacks_.second_instance) callbacks_.second_instance(argv);
}

void LinuxPlatform::open_external_link(const std::string& url) {
  // Links followed in a view leave the app only through the allow-list.
  const bool allowed = url_allowed(config_.url_allow_list, url);
  // Refused links are reported to observers as well, with allowed false.
  notice("external_link", Json{{"url", url}, {"allowed", allowed}});
  if (!allowed) return;
  try {
    opener_.open(url);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovira: cannot open %s: %s\n", url.c_str(), e.what());
  }
}

}  // namespace tovira::platform::linux_desktop
