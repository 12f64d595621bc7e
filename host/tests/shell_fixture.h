// Test fixture for the shell modules: the whole host on the sim platform,
// in process, with every host event recorded. Each fixture gets its own
// data directory; settings files can be written before `start()`.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/host.h"
#include "platform/sim/sim_platform.h"

namespace tovira::testing {

namespace fs = std::filesystem;

// Each call gives a new, empty directory. The atomic counter keeps the fixtures of one process
// apart, and the process id keeps parallel test processes apart.
inline fs::path fresh_test_dir() {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("tovira-shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Builds a sim-platform monitor from its key, full and work rectangles, scale and primary flag, in
// that field order.
inline platform::Monitor monitor(const std::string& key, platform::Rect full, platform::Rect work, double scale,
                                 bool primary = false) {
  return platform::Monitor{key, full, work, scale, primary};
}

struct Event {
  std::string name;
  Json payload;
};

// Members are built in declaration order, so dir_ exists before sim is given it, and config is
// filtered before host is built from it.
class ShellHost {
 public:
  // `windows`: the labels of the configured windows to keep (all when empty),
  // for the cases where a window is missing.
  explicit ShellHost(std::vector<std::string> windows = {})
      : dir_(fresh_test_dir()), config(keep_windows(builtin_config(), windows)), sim(dir_), host(sim, config) {
    // The observer is added in the constructor body, when events already exists even though it is
    // declared after host. It records every host event, with its name and payload, in order.
    host.context().events.add_observer(
        [this](const std::string& e, const Json& p, const std::optional<std::string>&) { events.push_back({e, p}); });
  }
  // The error_code overload is used so a failing cleanup cannot throw out of the destructor.
  ~ShellHost() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void start() {
    host.start();
    // Draining runs the work that start queued on the sim, so a test sees a settled host.
    sim.drain();
  }

  fs::path settings_dir() const { return dir_ / "roaming" / "at.qelt.widget"; }
  fs::path settings_file(const std::string& name) const { return settings_dir() / name; }

  // Call this before start() so the host reads the file at startup. It truncates any earlier
  // content.
  void write_settings(const std::string& name, const std::string& text) {
    fs::create_directories(settings_dir());
    std::ofstream(settings_file(name), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read_settings(const std::string& name) const {
    std::ifstream in(settings_file(name), std::ios::binary);
    // "<missing>" lets a test check for an absent file with a single string comparison.
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  Outcome invoke(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "panel") {
    Outcome result;
    // The callback captures result by reference. drain runs the command to completion so that
    // result is filled before it is read.
    host.invoke(window, cmd, args, [&](const Outcome& o) { result = o; });
    sim.drain();
    return result.materialise();
  }
  // The value of a command that must succeed.
  Json ok(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "panel") {
    // Returns the value even when the command failed, so the test goes on after the recorded
    // failure.
    Outcome o = invoke(cmd, args, window);
    EXPECT_TRUE(o.ok) << cmd << " failed: " << o.error;
    return o.value;
  }
  // The failure text of a command that must fail.
  std::string fails(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "panel") {
    Outcome o = invoke(cmd, args, window);
    EXPECT_FALSE(o.ok) << cmd << " succeeded with " << o.value.dump();
    return o.error;
  }

  // Returns the payloads of every recorded event with this name, in arrival order.
  std::vector<Json> payloads(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& e : events) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
  }

  Json window(const std::string& label) { return sim.control("window", Json{{"label", label}}); }
  // x, y, width, height of a window.
  std::vector<int64_t> geometry(const std::string& label) {
    // Throws from get<int64_t> if the sim's window record lacks a field or holds a non-integer.
    Json w = window(label);
    return {w["x"].get<int64_t>(), w["y"].get<int64_t>(), w["width"].get<int64_t>(), w["height"].get<int64_t>()};
  }
  bool visible(const std::string& label) { return window(label)["visible"].get<bool>(); }

  // Sends a hotkey through the sim and drains, so its effects are done when press returns.
  void press(const std::string& text) { sim.control("hotkey", Json{{"text", text}}); sim.drain(); }

  template <class T>
  T& state() {
    return host.context().states.get<T>();
  }

  // Keeps the windows whose label is listed, in config order. An empty list keeps them all, and a
  // label listed twice keeps that window twice.
  static Config keep_windows(Config c, const std::vector<std::string>& labels) {
    if (labels.empty()) return c;
    std::vector<platform::WindowConfig> kept;
    for (const auto& w : c.windows) {
      for (const auto& l : labels) {
        if (w.label == l) kept.push_back(w);
      }
    }
    c.windows = kept;
    return c;
  }

  fs::path dir_;
  Config config;
  platform::sim::SimPlatform sim;
  Host host;
  std::vector<Event> events;
};

}  // namespace tovira::testing
