/*
 * Implements the simulated platform: SimWindow keeps each window's geometry, visibility and
 * failure text in memory and asks its SimPlatform for focus and monitors. SimPlatform is the
 * clock, event loop, credential store, shortcut registry, tray, autostart and URL opener at once.
 * Time moves only inside advance, which fires timers from a map ordered by (due, id) and drains
 * posted tasks after each one, while run is the blocking loop that returns once quit is called.
 * mutex_ guards the task queue, timers, both clocks and the worker counts, because spawned threads
 * and post reach them from other threads. control maps harness verbs onto these setters and
 * readers.
 */
#include "platform/sim/sim_platform.h"

#include "app/json_text.h"
#include "shell/accelerator.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tovira::platform::sim {

namespace {

// Monday 2 March 2026, 08:00 UTC: a fixed, ordinary working-day morning.
constexpr double kStartEpochMs = 1772438400000.0;

Json rect_to_json(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Rect rect_from_json(const Json& j) {
  return Rect{j.at("x").get<int32_t>(), j.at("y").get<int32_t>(), j.at("width").get<int32_t>(),
              j.at("height").get<int32_t>()};
}

Json monitor_to_json(const Monitor& m) {
  return Json{{"key", m.key},       {"full", rect_to_json(m.full)}, {"work", rect_to_json(m.work)},
              {"scale", m.scale},   {"primary", m.primary}};
}

Monitor monitor_from_json(const Json& j) {
  Monitor m;
  m.key = j.at("key").get<std::string>();
  m.full = rect_from_json(j.at("full"));
  // full is read before work is set, so a monitor without "work" gets its full rectangle as work
  // area; scale defaults to 1.0 and primary to false.
  m.work = j.contains("work") ? rect_from_json(j.at("work")) : m.full;
  m.scale = j.value("scale", 1.0);
  m.primary = j.value("primary", false);
  return m;
}

// Two lowercase digits per byte, high nibble first: the byte 0xA5 becomes "a5", and an empty
// vector gives an empty string.
std::string to_hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<uint8_t> from_hex(const std::string& text) {
  std::vector<uint8_t> out;
  // Reads two characters at a time, so an odd final character is dropped: "a5f" gives the single
  // byte 0xA5.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The text a verb argument carries: `name` as a string, or `<name>Hex` as
// hexadecimal bytes, for texts JSON cannot carry (invalid UTF-8, as an
// operating system may answer it).
std::string text_arg(const Json& args, const std::string& name) {
  // When both forms are present, the hex form wins over the plain string; with neither, the result
  // is an empty string.
  if (auto hex = args.find(name + "Hex"); hex != args.end()) {
    std::vector<uint8_t> bytes = from_hex(hex->get<std::string>());
    return std::string(bytes.begin(), bytes.end());
  }
  return args.value(name, "");
}

}  // namespace

Json tray_menu_to_json(const std::vector<TrayMenuItem>& menu) {
  Json out = Json::array();
  for (const auto& item : menu) {
    Json entry{{"id", item.id}, {"label", item.label}, {"enabled", item.enabled}};
    // Children are written only when present, recursively, so leaf items carry no "children" key
    // at all.
    if (!item.children.empty()) entry["children"] = tray_menu_to_json(item.children);
    out.push_back(std::move(entry));
  }
  return out;
}

Json accelerator_to_json(const Accelerator& a) {
  return Json{{"ctrl", a.ctrl}, {"alt", a.alt}, {"shift", a.shift}, {"super", a.super}, {"key", a.key}};
}

Accelerator accelerator_from_json(const Json& j) {
  // The text form {"text": "Ctrl+Alt+N"} goes through the shell's parser.
  if (j.contains("text")) {
    auto parsed = shell::parse_accelerator(j.at("text").get<std::string>());
    // An unparseable text throws std::runtime_error, which control lets reach the harness as the
    // verb's error.
    if (!parsed) throw std::runtime_error("not a key combination: " + j.at("text").get<std::string>());
    return *parsed;
  }
  Accelerator a;
  a.ctrl = j.value("ctrl", false);
  a.alt = j.value("alt", false);
  a.shift = j.value("shift", false);
  a.super = j.value("super", false);
  // The structured form needs "key"; a missing key throws, while each modifier defaults to false.
  a.key = j.at("key").get<std::string>();
  return a;
}

// ---------------------------------------------------------------------------
// SimWindow

SimWindow::SimWindow(SimPlatform& platform, const WindowConfig& config)
    : platform_(platform), config_(config) {
  // The configured size is in logical units scaled by the primary monitor: 800x600 at scale 1.5
  // becomes 1200x900, and with no monitor the scale stays 1.0.
  double scale = 1.0;
  if (auto m = platform.primary_monitor()) scale = m->scale;
  size_ = Size{static_cast<uint32_t>(std::lround(config.width * scale)),
               static_cast<uint32_t>(std::lround(config.height * scale))};
  visible_ = config.visible;
}

// Every Window operation except label, deliver and describe passes through here, so a non-empty
// fail_text makes it throw PlatformError before touching any state.
void SimWindow::check() {
  if (!fail_text.empty()) throw PlatformError(fail_text);
}

Point SimWindow::outer_position() {
  check();
  return position_;
}

Size SimWindow::outer_size() {
  check();
  return size_;
}

void SimWindow::set_position(Point p) {
  check();
  position_ = p;
}

void SimWindow::set_size(Size s) {
  check();
  size_ = s;
}

void SimWindow::show() {
  check();
  visible_ = true;
  // Visibility always changes, but focus follows only while focus is granted; otherwise only
  // set_focus moves it.
  if (platform_.focus_granted_) platform_.set_focus(config_.label);
}

void SimWindow::show_no_activate() {
  check();
  visible_ = true;
}

void SimWindow::hide() {
  check();
  visible_ = false;
  // Only the window that holds focus gives it up, to another program (empty label), which reports
  // focus_lost for this window.
  if (platform_.focused_window() == config_.label) platform_.set_focus("");
}

void SimWindow::focus() {
  check();
  if (platform_.focus_granted_) platform_.set_focus(config_.label);
}

bool SimWindow::is_visible() {
  check();
  return visible_;
}

bool SimWindow::is_focused() {
  check();
  return platform_.focused_window() == config_.label;
}

std::optional<Monitor> SimWindow::current_monitor() {
  check();
  // The centre is computed in 64 bits so that large positions plus half the size cannot overflow
  // 32-bit coordinates.
  const int64_t cx = int64_t(position_.x) + size_.width / 2;
  const int64_t cy = int64_t(position_.y) + size_.height / 2;
  for (const auto& m : platform_.monitors()) {
    // Bounds are half-open: a 100x100 window at (1900, 0) has its centre at (1950, 50), outside
    // the default 1920-wide monitor, so it gets no monitor.
    if (cx >= m.full.x && cx < int64_t(m.full.x) + m.full.width && cy >= m.full.y &&
        cy < int64_t(m.full.y) + m.full.height) {
      return m;
    }
  }
  return std::nullopt;
}

bool SimWindow::set_capture_excluded(bool excluded) {
  check();
  // Without support the request is refused and capture_excluded keeps its old value.
  if (!capture_supported) return false;
  capture_excluded = excluded;
  return true;
}

// Messages are stored as given, and the "deliveries" verb parses them back to JSON.
void SimWindow::deliver(const std::string& json_message) { delivered.push_back(json_message); }

Json SimWindow::describe() const {
  return Json{{"label", config_.label},
              {"x", position_.x},
              {"y", position_.y},
              {"width", size_.width},
              {"height", size_.height},
              {"visible", visible_},
              {"focused", platform_.focused_ == config_.label},
              {"captureExcluded", capture_excluded}};
}

// ---------------------------------------------------------------------------
// SimPlatform

SimPlatform::SimPlatform(const std::filesystem::path& data_dir)
    : epoch_ms_(kStartEpochMs), data_dir_(data_dir) {
  // One primary 1920x1080 monitor at scale 1.0 whose work area is 40 pixels shorter than the full
  // area.
  monitors_.push_back(Monitor{"SIM-1", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0, true});
  std::filesystem::path root = data_dir;
  if (root.empty()) {
    // A folder of its own under the system's temporary folder (mkdtemp is
    // POSIX only): a random name, made anew until it did not exist.
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    // Up to 16 random names are tried; create_directory returns false for an existing name, so a
    // clash tries again, and an error from the temp path or a creation ends the loop.
    for (int attempt = 0; !ec && attempt < 16 && temp_dir_.empty(); ++attempt) {
      std::array<uint8_t, 6> bytes{};
      random_bytes(bytes);
      std::string name = "tovira-sim-";
      // Each random byte picks one of 36 lowercase letters and digits by remainder.
      for (uint8_t b : bytes) name += "0123456789abcdefghijklmnopqrstuvwxyz"[b % 36];
      if (std::filesystem::create_directory(tmp / name, ec) && !ec) temp_dir_ = (tmp / name).string();
    }
    root = temp_dir_;
  }
  // If no temporary folder could be made, root stays empty and the known folders keep their
  // default values.
  if (!root.empty()) {
    folders_.roaming_app_data = (root / "roaming").string();
    folders_.local_app_data = (root / "local").string();
    folders_.downloads = (root / "Downloads").string();
  }
  // Only a non-empty data_dir is read; a temporary root never holds a stored vault.
  load_credentials();
}

SimPlatform::~SimPlatform() {
  // Spawned work refers to this platform: let it end first.
  speech_.release_all();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Spawned threads capture this, so destruction blocks until each has decremented workers_; the
    // temporary folder is removed only after that.
    wake_.wait(lock, [this] { return workers_ == 0; });
  }
  if (!temp_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir_, ec);
  }
}

void SimPlatform::create_windows(const std::vector<WindowConfig>& windows) {
  for (const auto& config : windows) {
    windows_.push_back(std::make_unique<SimWindow>(*this, config));
    // New windows take the current default, so capture_supported without a label also reaches
    // windows created later.
    windows_.back()->capture_supported = capture_supported_default_;
  }
}

Window* SimPlatform::window(std::string_view label) { return sim_window(label); }

SimWindow* SimPlatform::sim_window(std::string_view label) {
  for (auto& w : windows_) {
    // The first window with the label wins; an unknown label gives nullptr.
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::optional<Monitor> SimPlatform::primary_monitor() {
  for (const auto& m : monitors_) {
    if (m.primary) return m;
  }
  // Without a monitor flagged primary, the first monitor stands in; an empty list gives nullopt.
  if (!monitors_.empty()) return monitors_.front();
  return std::nullopt;
}

void SimPlatform::random_bytes(std::span<uint8_t> out) {
  // sodium_init picks the system's generator once; it is safe to call again.
  if (sodium_init() < 0) throw PlatformError("random generator failed");
  randombytes_buf(out.data(), out.size());
}

double SimPlatform::now_ms() {
  std::lock_guard<std::mutex> g(mutex_);
  return epoch_ms_;
}

int64_t SimPlatform::monotonic_ms() {
  std::lock_guard<std::mutex> g(mutex_);
  return monotonic_;
}

void SimPlatform::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

TimerId SimPlatform::start_timer(int64_t delay_ms, std::function<void()> task) {
  std::lock_guard<std::mutex> g(mutex_);
  TimerId id = next_timer_++;
  // Negative delays are clamped to zero, so the task fires at the next advance, even advance(0).
  int64_t due = monotonic_ + std::max<int64_t>(delay_ms, 0);
  // Keys order by due time and then by id, so timers due at the same instant fire in the order
  // they were started.
  timers_[{due, id}] = std::move(task);
  timer_due_[id] = due;
  return id;
}

void SimPlatform::cancel_timer(TimerId id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = timer_due_.find(id);
  // An unknown id, or one whose timer has already fired, is ignored, since firing erases it from
  // timer_due_.
  if (it == timer_due_.end()) return;
  timers_.erase({it->second, id});
  timer_due_.erase(it);
}

void SimPlatform::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The count rises before the thread exists, so a drain started right after spawn cannot see
    // zero busy workers and return early.
    ++workers_;
  }
  std::thread([this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      --workers_;
    }
    wake_.notify_all();
  }).detach();
}

void SimPlatform::worker_parked(bool parked) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Parked workers count as idle for drain; each true must be matched by a later false.
    parked_workers_ += parked ? 1 : -1;
  }
  wake_.notify_all();
}

void SimPlatform::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Wakes for a new task or when every live worker is parked or gone; with workers_ 2 and
      // parked_workers_ 1 it keeps waiting even with an empty queue.
      wake_.wait(lock, [this] { return !tasks_.empty() || workers_ == parked_workers_; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs outside the lock, so it may post, start timers or spawn without deadlocking.
    task();
  }
}

void SimPlatform::advance(int64_t ms) {
  // Tasks already queued run at the current instant, before any time passes.
  drain();
  int64_t target;
  {
    std::lock_guard<std::mutex> g(mutex_);
    target = monotonic_ + std::max<int64_t>(ms, 0);
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Timers due after the target stay queued; one added by a fired task within the window still
      // fires in this call.
      if (timers_.empty() || timers_.begin()->first.first > target) break;
      auto it = timers_.begin();
      const int64_t due = it->first.first;
      // Both clocks step to the timer's due instant: from monotonic 1,000,000, a timer due at
      // 1,000,100 adds 100 ms to the wall clock as well.
      epoch_ms_ += double(due - monotonic_);
      monotonic_ = due;
      task = std::move(it->second);
      // The entry leaves both maps before the task runs, so cancelling it from inside the task is
      // a no-op.
      timer_due_.erase(it->first.second);
      timers_.erase(it);
    }
    task();
    // Work posted by the timer runs at the timer's instant, before the next timer advances the
    // clocks.
    drain();
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Whatever is left of the step is added at the end: advance(500) with timers at +100 and +300
    // ends exactly 500 ms on.
    epoch_ms_ += double(target - monotonic_);
    monotonic_ = target;
  }
}

int SimPlatform::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty() || quit_code_.has_value(); });
      // Quit is checked before the queue, so tasks still queued when quit is called are not run.
      if (quit_code_) return *quit_code_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void SimPlatform::quit(int code) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The first quit code is kept; later calls only wake the loop again.
    if (!quit_code_) quit_code_ = code;
  }
  wake_.notify_all();
}

// --- credentials ------------------------------------------------------------

void SimPlatform::load_credentials() {
  if (data_dir_.empty()) return;
  std::ifstream in(data_dir_ / "sim-vault.json");
  if (!in) return;
  // Parsing without exceptions gives a discarded value for malformed text, which the object check
  // then rejects, leaving the store empty.
  Json j = Json::parse(in, nullptr, false);
  if (!j.is_object()) return;
  for (auto& [target, entry] : j.items()) {
    Credential c;
    c.target = target;
    // Missing fields become empty strings and an empty blob.
    c.user_name = entry.value("user", "");
    c.target_alias = entry.value("alias", "");
    c.comment = entry.value("comment", "");
    c.blob = from_hex(entry.value("blob", ""));
    credentials_[target] = std::move(c);
  }
}

void SimPlatform::save_credentials() {
  if (data_dir_.empty()) return;
  Json j = Json::object();
  for (const auto& [target, c] : credentials_) {
    j[target] = Json{{"user", c.user_name}, {"alias", c.target_alias}, {"comment", c.comment},
                     {"blob", to_hex(c.blob)}};
  }
  std::error_code ec;
  std::filesystem::create_directories(data_dir_, ec);
  // The whole map is written each time, truncating the file, so removals persist too.
  std::ofstream out(data_dir_ / "sim-vault.json", std::ios::trunc);
  out << json_text_pretty(j);
}

CredentialResult SimPlatform::read(const std::string& target) {
  // The no-session flag wins over the failure text, so it applies even when that text is empty.
  if (credential_no_session_) return {CredentialResult::Status::NoSession, {}, credential_failure_};
  // Any non-empty failure text makes every store call fail without touching the map.
  if (!credential_failure_.empty()) return {CredentialResult::Status::Failure, {}, credential_failure_};
  auto it = credentials_.find(target);
  if (it == credentials_.end()) return {CredentialResult::Status::NotFound, {}, "Element nicht gefunden."};
  return {CredentialResult::Status::Ok, it->second.blob, {}};
}

CredentialResult SimPlatform::write(const Credential& c) {
  if (credential_no_session_) return {CredentialResult::Status::NoSession, {}, credential_failure_};
  if (!credential_failure_.empty()) return {CredentialResult::Status::Failure, {}, credential_failure_};
  // Writing an existing target replaces the whole credential.
  credentials_[c.target] = c;
  save_credentials();
  return {CredentialResult::Status::Ok, {}, {}};
}

CredentialResult SimPlatform::remove(const std::string& target) {
  if (credential_no_session_) return {CredentialResult::Status::NoSession, {}, credential_failure_};
  if (!credential_failure_.empty()) return {CredentialResult::Status::Failure, {}, credential_failure_};
  if (credentials_.erase(target) == 0) return {CredentialResult::Status::NotFound, {}, "Element nicht gefunden."};
  save_credentials();
  return {CredentialResult::Status::Ok, {}, {}};
}

// --- shortcuts, tray, autostart, URLs ---------------------------------------

void SimPlatform::register_shortcut(const Accelerator& a) {
  // A combination taken by another program is refused before the duplicate check, each with its
  // own PlatformError text.
  if (std::find(foreign_shortcuts_.begin(), foreign_shortcuts_.end(), a) != foreign_shortcuts_.end()) {
    throw PlatformError("Tastenkombination ist bereits vergeben");
  }
  if (is_registered(a)) throw PlatformError("Tastenkombination ist bereits registriert");
  registered_.push_back(a);
}

void SimPlatform::unregister_shortcut(const Accelerator& a) {
  // Removes every equal entry; an unregistered combination is a no-op.
  registered_.erase(std::remove(registered_.begin(), registered_.end(), a), registered_.end());
}

bool SimPlatform::is_registered(const Accelerator& a) {
  return std::find(registered_.begin(), registered_.end(), a) != registered_.end();
}

void SimPlatform::create(const std::string& id, const std::string& tooltip,
                         const std::vector<TrayMenuItem>& menu) {
  // Without a tray host nothing is recorded, so exists stays false for the id.
  if (!tray_host_) return;
  tray_icons_[id] = TrayIcon{tooltip, menu};
}

bool SimPlatform::exists(const std::string& id) { return tray_icons_.count(id) != 0; }

void SimPlatform::set_menu(const std::string& id, const std::vector<TrayMenuItem>& menu) {
  auto it = tray_icons_.find(id);
  // Unknown ids are ignored, as in set_tooltip.
  if (it != tray_icons_.end()) it->second.menu = menu;
}

void SimPlatform::set_tooltip(const std::string& id, const std::string& tooltip) {
  auto it = tray_icons_.find(id);
  if (it != tray_icons_.end()) it->second.tooltip = tooltip;
}

bool SimPlatform::is_enabled() {
  // A non-empty failure text makes each autostart call throw, leaving the flag unchanged.
  if (!autostart_failure_.empty()) throw PlatformError(autostart_failure_);
  return autostart_enabled_;
}

void SimPlatform::enable() {
  if (!autostart_failure_.empty()) throw PlatformError(autostart_failure_);
  autostart_enabled_ = true;
}

void SimPlatform::disable() {
  if (!autostart_failure_.empty()) throw PlatformError(autostart_failure_);
  autostart_enabled_ = false;
}

void SimPlatform::open(const std::string& url) { opened_urls_.push_back(url); }

// --- simulated user ---------------------------------------------------------

void SimPlatform::set_focus(const std::string& label) {
  // Setting the same label again does nothing and fires no callback.
  if (focused_ == label) return;
  std::string previous = focused_;
  focused_ = label;
  // focused_ changes before the callback, so focused_window already returns the new label inside
  // it; losing focus from an empty label reports nothing.
  if (!previous.empty() && callbacks_.focus_lost) callbacks_.focus_lost(previous);
}

void SimPlatform::press(const Accelerator& a) {
  // An unregistered combination, or no shortcut callback, makes the press do nothing; otherwise
  // the callback gets a press (true) and then a release (false).
  if (!is_registered(a) || !callbacks_.shortcut) return;
  callbacks_.shortcut(a, true);
  callbacks_.shortcut(a, false);
}

void SimPlatform::choose_tray_item(const std::string& id) {
  if (callbacks_.tray_menu) callbacks_.tray_menu(id);
}

void SimPlatform::click_tray() {
  if (callbacks_.tray_click) callbacks_.tray_click();
}

void SimPlatform::second_instance(const std::vector<std::string>& argv) {
  if (callbacks_.second_instance) callbacks_.second_instance(argv);
}

Json SimPlatform::control(const std::string& verb, const Json& args) {
  auto need_window = [this](const Json& a) -> SimWindow& {
    SimWindow* w = sim_window(a.at("label").get<std::string>());
    if (!w) throw std::runtime_error("no such window");
    return *w;
  };
  if (verb == "advance") {
    advance(args.at("ms").get<int64_t>());
    return nullptr;
  }
  if (verb == "set_time") {
    std::lock_guard<std::mutex> g(mutex_);
    // Only the wall clock is set; the monotonic clock and due timers are untouched.
    epoch_ms_ = args.at("ms").get<double>();
    return nullptr;
  }
  if (verb == "now") return Json{{"wallMs", now_ms()}, {"monotonicMs", monotonic_ms()}};
  if (verb == "monitors") {
    // With "monitors" the list is replaced first, so the answer is the new list; without it the
    // verb only reads.
    if (args.contains("monitors")) {
      std::vector<Monitor> list;
      for (const auto& m : args.at("monitors")) list.push_back(monitor_from_json(m));
      set_monitors(std::move(list));
    }
    Json out = Json::array();
    for (const auto& m : monitors_) out.push_back(monitor_to_json(m));
    return out;
  }
  if (verb == "foreground") {
    const Json& w = args.contains("window") ? args.at("window") : Json(nullptr);
    // A missing or null "window" clears the foreground; otherwise "monitor" is required, and the
    // caption flag defaults to true.
    if (w.is_null()) {
      set_foreground(std::nullopt);
    } else {
      set_foreground(ForegroundWindow{rect_from_json(w), rect_from_json(args.at("monitor")),
                                      args.value("hasCaption", true), args.value("class", "")});
    }
    return nullptr;
  }
  if (verb == "notification_state") {
    set_notification_state(args.at("state").get<int>());
    return nullptr;
  }
  if (verb == "focus") {
    const Json& w = args.contains("window") ? args.at("window") : Json(nullptr);
    // A non-string or missing "window" moves focus to another program.
    set_focus(w.is_string() ? w.get<std::string>() : std::string());
    return nullptr;
  }
  if (verb == "focus_granted") {
    set_focus_granted(args.at("granted").get<bool>());
    return nullptr;
  }
  if (verb == "hotkey") {
    // The accelerator may be nested under "accelerator" or be the arguments themselves.
    press(accelerator_from_json(args.contains("accelerator") ? args.at("accelerator") : args));
    return nullptr;
  }
  if (verb == "take_shortcut") {
    take_shortcut(accelerator_from_json(args.contains("accelerator") ? args.at("accelerator") : args));
    return nullptr;
  }
  if (verb == "shortcuts") {
    Json out = Json::array();
    for (const auto& a : registered_) out.push_back(accelerator_to_json(a));
    return out;
  }
  if (verb == "tray") {
    choose_tray_item(args.at("item").get<std::string>());
    return nullptr;
  }
  if (verb == "tray_click") {
    click_tray();
    return nullptr;
  }
  if (verb == "tray_state") {
    Json out = Json::object();
    for (const auto& [id, icon] : tray_icons_) {
      out[id] = Json{{"tooltip", icon.tooltip}, {"menu", tray_menu_to_json(icon.menu)}};
    }
    return out;
  }
  if (verb == "tray_host") {
    set_tray_host_present(args.at("present").get<bool>());
    return nullptr;
  }
  if (verb == "second_instance") {
    // "argsHex" carries each argument as hex bytes, for arguments JSON strings cannot hold;
    // otherwise "args" must be a string array.
    if (auto hex = args.find("argsHex"); hex != args.end()) {
      std::vector<std::string> argv;
      for (const auto& h : *hex) {
        std::vector<uint8_t> bytes = from_hex(h.get<std::string>());
        argv.emplace_back(bytes.begin(), bytes.end());
      }
      second_instance(argv);
    } else {
      second_instance(args.at("args").get<std::vector<std::string>>());
    }
    return nullptr;
  }
  if (verb == "window") return need_window(args).describe();
  if (verb == "windows") {
    Json out = Json::array();
    for (const auto& w : windows_) out.push_back(w->describe());
    return out;
  }
  if (verb == "fail_window") {
    need_window(args).fail_text = text_arg(args, "text");
    return nullptr;
  }
  if (verb == "capture_supported") {
    // Without a label: every window, and the windows created later.
    const bool supported = args.at("supported").get<bool>();
    if (args.contains("label")) {
      need_window(args).capture_supported = supported;
    } else {
      set_capture_supported_default(supported);
      for (auto& w : windows_) w->capture_supported = supported;
    }
    return nullptr;
  }
  if (verb == "deliveries") {
    SimWindow& w = need_window(args);
    Json out = Json::array();
    // Each stored message is parsed back to JSON, and the list is cleared, so each call answers
    // only messages delivered since the last one.
    for (const auto& m : w.delivered) out.push_back(Json::parse(m));
    w.delivered.clear();
    return out;
  }
  if (verb == "opened_urls") return opened_urls_;
  if (verb == "update_installs") return update_installer_.take_records();
  if (verb == "update_install_failure") {
    update_installer_.set_failure(text_arg(args, "text"));
    return nullptr;
  }
  if (verb == "credential_failure") {
    credential_failure_ = text_arg(args, "text");
    credential_no_session_ = args.value("noSession", false);
    return nullptr;
  }
  if (verb == "autostart_failure") {
    set_autostart_failure(text_arg(args, "text"));
    return nullptr;
  }
  if (verb == "autostart_state") return autostart_enabled_;
  // rfind at position 0 tests for the prefix, so every speech_ verb is handed to the speech
  // simulation unchanged.
  if (verb.rfind("speech_", 0) == 0) return speech_.control(verb, args);
  if (verb == "page_message") {
    // A page message as if window `label` had sent it (bridge tests).
    if (callbacks_.page_message) {
      // The message is turned back into text, because page_message takes a JSON string, as a page
      // would send it.
      callbacks_.page_message(args.at("label").get<std::string>(), json_text(args.at("message")));
    }
    return nullptr;
  }
  // Any verb not matched above ends here.
  throw std::runtime_error("unknown sim verb: " + verb);
}

}  // namespace tovira::platform::sim
