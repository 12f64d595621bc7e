// The simulated platform: in-memory windows, monitors, clock, credential
// store, shortcuts, tray, autostart and URL opener, all deterministic.
//
// Time stands still until a test advances it: `advance(ms)` moves both
// clocks forward, firing due timers in order (and the tasks they post) at
// their own instants. Posted tasks run when the loop runs (`run`) or when a
// test drains them (`drain`).
//
// `control(verb, args)` is the headless harness's way in: it changes the
// simulated world (monitors, foreground window, focus, key presses, tray
// choices, a second start) and reads what the host did to it. Verbs are
// documented in docs/host-harness.md.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/json.h"
#include "platform/platform.h"
#include "platform/sim/speech_sim.h"
#include "platform/sim/sim_update_installer.h"

namespace tovira::platform::sim {

class SimPlatform;

class SimWindow : public Window {
 public:
  SimWindow(SimPlatform& platform, const WindowConfig& config);
  const std::string& label() const override { return config_.label; }
  Point outer_position() override;
  Size outer_size() override;
  void set_position(Point p) override;
  void set_size(Size s) override;
  void show() override;
  void show_no_activate() override;
  void hide() override;
  void focus() override;
  bool is_visible() override;
  bool is_focused() override;
  std::optional<Monitor> current_monitor() override;
  bool set_capture_excluded(bool excluded) override;
  void deliver(const std::string& json_message) override;

  Json describe() const;
  // Makes every later window operation fail with `text` (empty: succeed).
  std::string fail_text;
  bool capture_excluded = false;
  bool capture_supported = true;
  std::vector<std::string> delivered;  // messages the page would have received

 private:
  void check();
  SimPlatform& platform_;
  WindowConfig config_;
  Point position_;
  Size size_;
  bool visible_ = false;
};

class SimPlatform : public Platform, public Clock, public EventLoop, public CredentialStore,
                    public GlobalShortcuts, public Tray, public Autostart, public UrlOpener {
 public:
  // `data_dir` roots the settings, local data and Downloads folders and keeps
  // the credential store in a file so restarts can be tested; empty keeps
  // everything in memory (folders then live in a fresh temporary directory).
  explicit SimPlatform(const std::filesystem::path& data_dir = {});
  ~SimPlatform() override;

  // Platform
  void set_callbacks(PlatformCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void create_windows(const std::vector<WindowConfig>& windows) override;
  Window* window(std::string_view label) override;
  std::vector<Monitor> monitors() override { return monitors_; }
  std::optional<Monitor> primary_monitor() override;
  std::optional<ForegroundWindow> foreground_probe() override { return foreground_; }
  int notification_state() override { return notification_state_; }
  Clock& clock() override { return *this; }
  EventLoop& loop() override { return *this; }
  CredentialStore& credentials() override { return *this; }
  GlobalShortcuts& shortcuts() override { return *this; }
  Tray& tray() override { return *this; }
  Autostart& autostart() override { return *this; }
  UrlOpener& url_opener() override { return *this; }
  UpdateInstaller& update_installer() override { return update_installer_; }
  const KnownFolders& folders() override { return folders_; }
  void random_bytes(std::span<uint8_t> out) override;
  SpeechRecognizer* speech() override { return &speech_; }
  // A real thread, counted: `drain` also waits for spawned work to finish
  // (and for the tasks it posts), unless it is parked waiting for the test.
  void spawn(std::function<void()> task) override;
  // A spawned worker waits for the harness (true) or goes on (false).
  void worker_parked(bool parked);

  // Clock
  double now_ms() override;
  int64_t monotonic_ms() override;

  // EventLoop
  void post(std::function<void()> task) override;
  TimerId start_timer(int64_t delay_ms, std::function<void()> task) override;
  void cancel_timer(TimerId id) override;
  int run() override;
  void quit(int code) override;

  // CredentialStore
  CredentialResult read(const std::string& target) override;
  CredentialResult write(const Credential& c) override;
  CredentialResult remove(const std::string& target) override;

  // GlobalShortcuts
  void register_shortcut(const Accelerator& a) override;
  void unregister_shortcut(const Accelerator& a) override;
  bool is_registered(const Accelerator& a) override;

  // Tray
  void create(const std::string& id, const std::string& tooltip,
              const std::vector<TrayMenuItem>& menu) override;
  bool exists(const std::string& id) override;
  void set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) override;
  void set_tooltip(const std::string& id, const std::string& tooltip) override;

  // Autostart
  bool is_enabled() override;
  void enable() override;
  void disable() override;

  // UrlOpener
  void open(const std::string& url) override;

  // --- Test and harness controls ---------------------------------------
  // Runs posted tasks until none is left and no spawned worker is busy (not
  // timers that are not due).
  void drain();
  // Moves time forward by `ms`, firing due timers in order at their instants.
  void advance(int64_t ms);
  bool quit_requested() const { return quit_code_.has_value(); }
  std::optional<int> quit_code() const { return quit_code_; }
  // One harness verb; answers its value or throws std::runtime_error.
  Json control(const std::string& verb, const Json& args);

  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void set_foreground(std::optional<ForegroundWindow> fg) { foreground_ = fg; }
  void set_notification_state(int state) { notification_state_ = state; }
  // Focus moves to `label` (a window of ours) or, with an empty label, to
  // another program; the window that had it reports the loss.
  void set_focus(const std::string& label);
  std::string focused_window() const { return focused_; }
  // With false, showing or focusing a window does not give it the focus,
  // as under a window manager that hands it out late on a loaded machine;
  // only set_focus moves it then.
  void set_focus_granted(bool granted) { focus_granted_ = granted; }
  // Simulates the user pressing (and releasing) a registered combination.
  void press(const Accelerator& a);
  // Marks a combination as taken by another program.
  void take_shortcut(const Accelerator& a) { foreign_shortcuts_.push_back(a); }
  void choose_tray_item(const std::string& id);
  void click_tray();
  void second_instance(const std::vector<std::string>& argv);
  void set_tray_host_present(bool present) { tray_host_ = present; }
  void set_autostart_failure(const std::string& text) { autostart_failure_ = text; }
  // Whether windows created from now on can be kept out of captures (a
  // platform without the facility answers false).
  void set_capture_supported_default(bool supported) { capture_supported_default_ = supported; }

  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<Accelerator>& registered_shortcuts() const { return registered_; }
  struct TrayIcon {
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
  };
  const std::map<std::string, TrayIcon>& tray_icons() const { return tray_icons_; }
  SimWindow* sim_window(std::string_view label);
  const PlatformCallbacks& callbacks() const { return callbacks_; }

 private:
  friend class SimWindow;
  void save_credentials();
  void load_credentials();

  PlatformCallbacks callbacks_;
  std::vector<std::unique_ptr<SimWindow>> windows_;
  std::vector<Monitor> monitors_;
  std::optional<ForegroundWindow> foreground_;
  int notification_state_ = 0;
  std::string focused_;
  bool focus_granted_ = true;

  // Loop and time. Posting may happen from other threads.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;  // (due, id)
  std::map<TimerId, int64_t> timer_due_;
  TimerId next_timer_ = 1;
  int64_t monotonic_ = 1'000'000;
  double epoch_ms_;
  std::optional<int> quit_code_;
  int workers_ = 0;         // spawned threads not yet ended
  int parked_workers_ = 0;  // of these, waiting for the harness

  std::filesystem::path data_dir_;
  std::filesystem::path temp_dir_;
  KnownFolders folders_;
  std::map<std::string, Credential> credentials_;
  std::string credential_failure_;  // non-empty: every store call fails with it
  bool credential_no_session_ = false;
  std::vector<Accelerator> registered_;
  std::vector<Accelerator> foreign_shortcuts_;
  std::map<std::string, TrayIcon> tray_icons_;
  bool tray_host_ = true;
  bool capture_supported_default_ = true;
  bool autostart_enabled_ = false;
  std::string autostart_failure_;
  std::vector<std::string> opened_urls_;
  SimSpeech speech_{*this};
  SimUpdateInstaller update_installer_;
};

// Tray menu -> [{"id":..,"label":..,"enabled":..[,"children":[..]]}]
Json tray_menu_to_json(const std::vector<TrayMenuItem>& menu);

// Accelerator <-> {"ctrl":..,"alt":..,"shift":..,"super":..,"key":..}; the
// reader also takes {"text":"Ctrl+Alt+N"}.
Json accelerator_to_json(const Accelerator& a);
Accelerator accelerator_from_json(const Json& j);

}  // namespace tovira::platform::sim
