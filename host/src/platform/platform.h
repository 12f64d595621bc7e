// The platform layer: everything the host needs from the operating system,
// as one interface per facility.
//
// Portable host code (app/, settings/, store/, shell/, ...) talks only to
// these interfaces and never includes GTK, X11, libsecret or Win32 headers.
// Two implementations exist: platform/linux (GTK 3, WebKitGTK, X11,
// libsecret) for real windows, and platform/sim (in memory, deterministic,
// with a clock that tests step by hand) for the headless harness and tests.
//
// Threading contract: every method is called on the event-loop thread unless
// it says otherwise. `EventLoop::post` is the one call that any thread may
// make; background work hands its result back to the loop through it.
// Platform callbacks (`PlatformCallbacks`) always arrive on the loop thread.
//
// Errors: window operations and facilities that can fail throw
// `PlatformError` whose message is the platform's own text; command handlers
// pass that text on to the UI unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovira::platform {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Geometry. All values are physical pixels unless a name says logical.

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// One display. `key` is stable across starts for the same monitor: its name
// as the system reports it, else "<x>x<y>" of its top-left corner.
struct Monitor {
  std::string key;
  Rect full;          // the whole monitor
  Rect work;          // minus task bars and panels
  double scale = 1.0; // physical pixels per logical pixel
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// What the foreground probe reports about another program's window in front.
struct ForegroundWindow {
  Rect window;        // the window's outer rectangle
  Rect monitor;       // full rectangle of the monitor nearest to it
  bool has_caption = false;  // a title bar and border (a normal, framed window)
  // The window's class name where the system has classes (empty otherwise).
  // The shell filters the desktop and task-bar classes itself, so a platform
  // may report them; on X11 the EWMH window type (for example
  // "_NET_WM_WINDOW_TYPE_DESKTOP") serves as the class.
  std::string window_class;
};

// ---------------------------------------------------------------------------
// Windows, by label ("dock", "panel").

// Static configuration of one window, as created at start-up.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;            // entry page, relative to the app's asset origin
  uint32_t width = 0;         // logical pixels
  uint32_t height = 0;
  bool visible = true;
  bool focus = false;
  bool resizable = false;
  bool decorations = false;
  bool transparent = true;
  bool always_on_top = true;
  bool skip_taskbar = true;
  bool shadow = false;
  bool file_drop = false;     // host handles file drops (page never sees them)
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Point outer_position() = 0;
  virtual Size outer_size() = 0;
  virtual void set_position(Point p) = 0;
  virtual void set_size(Size s) = 0;
  virtual void show() = 0;
  // Shows the window without taking the keyboard focus.
  virtual void show_no_activate() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() = 0;
  virtual bool is_focused() = 0;
  // The monitor the window is on, if the system can tell.
  virtual std::optional<Monitor> current_monitor() = 0;
  // Asks the system to keep the window out of screen captures. Answers
  // whether that took effect; a platform without the facility answers false.
  virtual bool set_capture_excluded(bool excluded) = 0;
  // Delivers one bridge message (a JSON text: a command answer or an event)
  // to the page in this window. Safe before the page has loaded: the
  // platform queues it or drops it, and the page starts from commands anyway.
  virtual void deliver(const std::string& json_message) = 0;
};

// ---------------------------------------------------------------------------
// Time and the event loop.

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, milliseconds since 1970-01-01 UTC (may carry a fraction).
  virtual double now_ms() = 0;
  // Monotonic milliseconds for measuring intervals; origin unspecified.
  virtual int64_t monotonic_ms() = 0;
};

using TimerId = uint64_t;

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs `task` on the loop thread soon. Callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` once after `delay_ms` (monotonic clock). Loop thread only.
  virtual TimerId start_timer(int64_t delay_ms, std::function<void()> task) = 0;
  // Cancels a timer that has not fired; unknown ids are ignored.
  virtual void cancel_timer(TimerId id) = 0;
  // Runs until `quit`; answers the exit code given there.
  virtual int run() = 0;
  // Ends `run` with `code`. Callable from any thread.
  virtual void quit(int code) = 0;
};

// ---------------------------------------------------------------------------
// Credential store (one generic secret per target name).

struct Credential {
  std::string target;
  std::string user_name;
  std::string target_alias;
  std::string comment;
  std::vector<uint8_t> blob;  // opaque secret bytes
};

struct CredentialResult {
  enum class Status { Ok, NotFound, NoSession, Failure };
  Status status = Status::Failure;
  std::vector<uint8_t> blob;  // set when Ok
  std::string detail;         // the system's text when NoSession or Failure
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult read(const std::string& target) = 0;
  // Creates or replaces the entry for `c.target`. Status Ok or an error.
  virtual CredentialResult write(const Credential& c) = 0;
  virtual CredentialResult remove(const std::string& target) = 0;
};

// ---------------------------------------------------------------------------
// Global shortcuts. Accelerators are given as parsed key combinations.

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // canonical key name: "A".."Z", "0".."9", "F1".."F24", "Space", ...
  bool operator==(const Accelerator&) const = default;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Grabs the combination system-wide. Throws PlatformError when the system
  // refuses (taken by another program) or it is already registered here.
  virtual void register_shortcut(const Accelerator& a) = 0;
  virtual void unregister_shortcut(const Accelerator& a) = 0;
  virtual bool is_registered(const Accelerator& a) = 0;
};

// ---------------------------------------------------------------------------
// Tray icon.

struct TrayMenuItem {
  std::string id;     // empty for a separator
  std::string label;
  bool enabled = true;
  // Non-empty: this entry is a submenu holding these entries (choosing the
  // submenu itself reports nothing; its entries report their own ids).
  std::vector<TrayMenuItem> children;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon (once). Without a tray host this silently does nothing.
  virtual void create(const std::string& id, const std::string& tooltip,
                      const std::vector<TrayMenuItem>& menu) = 0;
  virtual bool exists(const std::string& id) = 0;
  virtual void set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) = 0;
  virtual void set_tooltip(const std::string& id, const std::string& tooltip) = 0;
};

// ---------------------------------------------------------------------------
// Start at logon.

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool is_enabled() = 0;  // throws PlatformError
  virtual void enable() = 0;      // throws PlatformError
  virtual void disable() = 0;     // throws PlatformError
};

// ---------------------------------------------------------------------------
// Known folders and opening things outside the program.

// UTF-8 texts (platform::utf8_to_path turns them into paths).
struct KnownFolders {
  std::string roaming_app_data;  // settings live in <this>/at.qelt.widget
  std::string local_app_data;    // the local database lives in <this>/at.qelt.widget
  std::string downloads;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url` in the system's handler. The caller has already checked it
  // against the allow-list. Throws PlatformError on failure.
  virtual void open(const std::string& url) = 0;
};

// ---------------------------------------------------------------------------
// Speech recogniser (dictation). The shape follows a continuous recogniser
// that reports running hypotheses, final phrases and one completion; the
// host's speech service owns the session rules, the mapping of statuses and
// failure codes to its error codes, and every thread decision.

// Status of compiling the dictation constraints, of one result, or of the
// completion of a continuous session.
enum class SpeechStatus {
  Success,
  TopicLanguageNotSupported,
  GrammarLanguageMismatch,
  GrammarCompilationFailure,
  AudioQualityFailure,
  UserCanceled,
  Unknown,
  TimeoutExceeded,
  PauseLimitExceeded,
  NetworkFailure,
  MicrophoneUnavailable,
};

// A failed recogniser call. `code` is the system's failure code (an HRESULT
// where the system has them); a platform without such codes may say what
// went wrong as a status instead (`status`), which then takes precedence.
// The message is for logs only and never carries recognised text.
class SpeechFailure : public PlatformError {
 public:
  explicit SpeechFailure(uint32_t failure_code, std::optional<SpeechStatus> as_status = std::nullopt,
                         const std::string& message = "speech recogniser failure")
      : PlatformError(message), code(failure_code), status(as_status) {}
  uint32_t code;
  std::optional<SpeechStatus> status;
};

// Handlers of one recognition. They run on the recogniser's own threads, may
// run concurrently with `stop`/`cancel`, and may still run once while
// `close` is unregistering them.
struct SpeechHandlers {
  // A running hypothesis of the phrase being spoken.
  std::function<void(const std::string& text)> hypothesis;
  // A phrase is final. `rejected`: its confidence was too low to be used.
  std::function<void(SpeechStatus status, bool rejected, const std::string& text)> result;
  // The continuous session ended; no status when the system gave none.
  std::function<void(std::optional<SpeechStatus> status)> completed;
};

// One recogniser for one language, with its continuous session.
class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;
  // Compiles the dictation constraint. Blocking. Throws SpeechFailure.
  virtual SpeechStatus compile() = 0;
  // Registers the handlers and starts listening; returns once listening.
  // Blocking, without a time limit of its own. Throws SpeechFailure.
  virtual void start(SpeechHandlers handlers) = 0;
  // Asks the session to finish: the rest of the audio is recognised, then
  // `completed` follows. Not waited for. Throws SpeechFailure.
  virtual void stop() = 0;
  // Asks the session to end at once, discarding audio. Not waited for.
  virtual void cancel() = 0;
  // Unregisters the handlers and closes the recogniser. Must not be called
  // from inside one of this recognition's handlers.
  virtual void close() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Whether dictation can work at all on this system (what the host reports
  // to the UI). A recogniser whose model or audio library is missing says no.
  virtual bool available() = 0;
  // The language tags the recogniser offers. Blocking. Throws SpeechFailure.
  virtual std::vector<std::string> supported_languages() = 0;
  // The system's speech language tag; throws or answers nothing when none.
  virtual std::optional<std::string> system_language() = 0;
  // A recogniser for the tag (one of the supported ones). Blocking. Throws
  // SpeechFailure.
  virtual std::unique_ptr<SpeechRecognition> create(const std::string& tag) = 0;
};

// ---------------------------------------------------------------------------
// Installing a verified update package.

struct UpdateInstall {
  std::string package_path;  // the verified package, alone in a private folder
  std::string version;       // the version it installs
  std::string install_mode;  // "passive": progress shown, no questions asked
};

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Installs the package and restarts the program with the arguments it was
  // started with. Returns only where the program keeps running (the sim,
  // which records what it would run); throws PlatformError when the package
  // cannot be installed, leaving the installed program unchanged.
  virtual void install_update(const UpdateInstall& request) = 0;
};

// ---------------------------------------------------------------------------
// Events the platform reports to the host (always on the loop thread).

struct PlatformCallbacks {
  // A bridge message (JSON text) from the page in window `label`, already
  // checked to come from the app's own origin.
  std::function<void(const std::string& label, const std::string& message)> page_message;
  // Window `label` lost the keyboard focus.
  std::function<void(const std::string& label)> focus_lost;
  // A second start of the program handed over its command line.
  std::function<void(const std::vector<std::string>& argv)> second_instance;
  // A registered global shortcut went down (pressed true) or up.
  std::function<void(const Accelerator& a, bool pressed)> shortcut;
  // A tray menu entry was chosen, or the icon was left-clicked.
  std::function<void(const std::string& item_id)> tray_menu;
  std::function<void()> tray_click;
  // Files dropped on a window whose config has file_drop set.
  std::function<void(const std::string& label, const std::vector<std::string>& paths)> file_drop;
};

// ---------------------------------------------------------------------------
// The platform as a whole: one accessor per facility.

class Platform {
 public:
  virtual ~Platform() = default;

  // Installs the callbacks; called once before `create_windows`.
  virtual void set_callbacks(PlatformCallbacks callbacks) = 0;
  // Creates the windows of the configuration (hidden ones stay hidden).
  virtual void create_windows(const std::vector<WindowConfig>& windows) = 0;
  // The window with this label, or nullptr when it does not exist.
  virtual Window* window(std::string_view label) = 0;

  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // The foreground window of another program; nothing when there is none,
  // it belongs to this process, it is a shell surface (desktop, task bar,
  // panels), or the query fails.
  virtual std::optional<ForegroundWindow> foreground_probe() = 0;
  // 0..3: normal, busy, presentation, exclusive full screen. 0 where the
  // system has no equivalent.
  virtual int notification_state() = 0;

  virtual Clock& clock() = 0;
  virtual EventLoop& loop() = 0;
  virtual CredentialStore& credentials() = 0;
  virtual GlobalShortcuts& shortcuts() = 0;
  virtual Tray& tray() = 0;
  virtual Autostart& autostart() = 0;
  virtual UrlOpener& url_opener() = 0;
  virtual UpdateInstaller& update_installer() = 0;
  virtual const KnownFolders& folders() = 0;
  // Fills `out` from the system's cryptographic random generator.
  virtual void random_bytes(std::span<uint8_t> out) = 0;

  // The dictation recogniser; nullptr on a system without one.
  virtual SpeechRecognizer* speech() { return nullptr; }
  // Runs `task` on a thread of its own, for work that may block (a
  // recogniser start, a disposal). Callable from any thread. The sim
  // platform tracks these threads so its tests stay deterministic.
  virtual void spawn(std::function<void()> task) { std::thread(std::move(task)).detach(); }
};

}  // namespace tovira::platform
