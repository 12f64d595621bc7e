// The linux platform: GTK windows with WebKitGTK views on X11, and the
// desktop facilities behind the interfaces of platform.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/json.h"
#include "platform/linux/autostart.h"
#include "platform/linux/loop.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/shortcuts_x11.h"
#include "platform/linux/speech_pocketsphinx.h"
#include "platform/linux/tray.h"
#include "platform/linux/update_install.h"
#include "platform/linux/url_opener.h"
#include "platform/linux/window.h"
#include "platform/platform.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tovira::platform::linux_desktop {

class LinuxPlatform : public Platform {
 public:
  // GTK must be initialised. Registers the app scheme on the default WebKit
  // context with the configuration's content security policy.
  explicit LinuxPlatform(const Config& config);
  ~LinuxPlatform() override;

  void set_callbacks(PlatformCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void create_windows(const std::vector<WindowConfig>& windows) override;
  Window* window(std::string_view label) override { return linux_window(label); }
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<ForegroundWindow> foreground_probe() override;
  // No equivalent of the Windows notification states: always 0.
  int notification_state() override { return 0; }
  Clock& clock() override { return loop_; }
  EventLoop& loop() override { return loop_; }
  CredentialStore& credentials() override { return secrets_; }
  GlobalShortcuts& shortcuts() override { return *shortcuts_; }
  Tray& tray() override { return tray_; }
  Autostart& autostart() override { return *autostart_; }
  UrlOpener& url_opener() override { return opener_; }
  UpdateInstaller& update_installer() override { return update_installer_; }
  const KnownFolders& folders() override { return folders_; }
  // getrandom(2).
  void random_bytes(std::span<uint8_t> out) override;
  SpeechRecognizer* speech() override { return &speech_; }

  LinuxWindow* linux_window(std::string_view label);

  // Hands a later start's command line to the host (loop thread).
  void second_instance(const std::vector<std::string>& argv);

  // Observers of what the platform reports to the host ("second_instance",
  // "shortcut", "tray_menu", "focus_lost", "file_drop", "external_link"),
  // with a JSON payload. The test-control socket shows them to tests.
  using NoticeObserver = std::function<void(const std::string& kind, const Json& payload)>;
  void add_notice_observer(NoticeObserver observer) { observers_.push_back(std::move(observer)); }

 private:
  void notice(const std::string& kind, const Json& payload);
  void open_external_link(const std::string& url);

  const Config& config_;
  PlatformCallbacks callbacks_;
  GLibLoop loop_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<LinuxWindow>> windows_;
  SecretStore secrets_;
  std::unique_ptr<X11Shortcuts> shortcuts_;
  IndicatorTray tray_;
  std::unique_ptr<XdgAutostart> autostart_;
  GioUrlOpener opener_;
  LinuxUpdateInstaller update_installer_;
  KnownFolders folders_;
  std::vector<NoticeObserver> observers_;
  PocketsphinxRecognizer speech_;
};

}  // namespace tovira::platform::linux_desktop
