// The windows platform: Win32 popup windows with WebView2 views, and the
// desktop facilities behind the interfaces of platform.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/platform.h"
#include "platform/windows/autostart.h"
#include "platform/windows/loop.h"
#include "platform/windows/secret_store.h"
#include "platform/windows/shortcuts.h"
#include "platform/windows/tray.h"
#include "platform/windows/url_opener.h"
#include "platform/windows/window.h"

namespace tovira::platform::windows {

class WindowsPlatform : public Platform {
 public:
  // Construct on the thread that will run the loop (the UI thread, which
  // must be a COM single-threaded apartment for WebView2), after
  // make_dpi_aware.
  explicit WindowsPlatform(const Config& config);
  ~WindowsPlatform() override;

  void set_callbacks(PlatformCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  // Creates the windows; each gets its WebView2 view as soon as the runtime
  // has made it (without a WebView2 runtime the windows stay empty and the
  // reason is logged).
  void create_windows(const std::vector<WindowConfig>& windows) override;
  Window* window(std::string_view label) override { return win32_window(label); }
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<ForegroundWindow> foreground_probe() override;
  // SHQueryUserNotificationState, as 0..3.
  int notification_state() override;
  Clock& clock() override { return loop_; }
  EventLoop& loop() override { return loop_; }
  CredentialStore& credentials() override { return secrets_; }
  GlobalShortcuts& shortcuts() override { return *shortcuts_; }
  Tray& tray() override { return *tray_; }
  Autostart& autostart() override { return *autostart_; }
  UrlOpener& url_opener() override { return opener_; }
  UpdateInstaller& update_installer() override { return *update_installer_; }
  const KnownFolders& folders() override { return folders_; }
  // ProcessPrng.
  void random_bytes(std::span<uint8_t> out) override;

  // The installer of verified updates (the updater's Windows install step);
  // until one is set, installing answers that it is not available.
  void set_update_installer(std::unique_ptr<UpdateInstaller> installer) { update_installer_ = std::move(installer); }

  Win32Window* win32_window(std::string_view label);
  // Hands a later start's command line to the host (loop thread).
  void second_instance(const std::vector<std::string>& argv);
  // A link the user followed in a view: opened when the allow-list allows it.
  void open_external_link(const std::string& url);

 private:
  const Config& config_;
  PlatformCallbacks callbacks_;
  Win32Loop loop_;
  std::vector<std::unique_ptr<Win32Window>> windows_;
  CredentialManagerStore secrets_;
  std::unique_ptr<HotkeyShortcuts> shortcuts_;
  std::unique_ptr<ShellTray> tray_;
  std::unique_ptr<RegistryAutostart> autostart_;
  ShellUrlOpener opener_;
  std::unique_ptr<UpdateInstaller> update_installer_;
  KnownFolders folders_;
};

}  // namespace tovira::platform::windows
