// The three global hotkeys: checking a combination, registering it with the
// platform, proposing free alternatives, hotkeys.json, the status list and
// the key handler.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/host.h"
#include "app/json.h"
#include "app/locked.h"
#include "platform/platform.h"

namespace tovira::shell {

// In their fixed order (lists, the stored file).
inline constexpr std::array<const char*, 3> kHotkeyActions{"panel", "capture", "command"};

struct HotkeyData {
  std::map<std::string, std::string> accelerators;  // only the actions the user changed
  std::map<std::string, std::string> problems;      // refused at registration
  // What is registered with the platform for each action (for the key handler).
  std::map<std::string, platform::Accelerator> bindings;
};

struct HotkeyState {
  explicit HotkeyState(std::filesystem::path file) : path(std::move(file)) {}
  std::filesystem::path path;
  Locked<HotkeyData> data;
};

// The candidates of an action, its default first.
const std::vector<std::string>& hotkey_candidates(const std::string& action);

// A parsed combination, or the problem ("invalid", "needsModifier",
// "reserved") that keeps it from being used.
std::variant<platform::Accelerator, std::string> validate_accelerator(const std::string& text);

// Up to two of the action's candidates that differ (ignoring ASCII case)
// from the rejected text and from every other action's effective combination.
std::vector<std::string> hotkey_suggestions(const std::string& action, const std::string& rejected,
                                            const std::vector<std::string>& others);

// The effective combination: the user's choice, else the default.
std::string effective_accelerator(const HotkeyData& data, const std::string& action);

// The status list, one entry per action in order.
Json hotkey_status_list(const HotkeyData& data);

// Reads hotkeys.json; empty (all defaults) when missing or unusable.
std::map<std::string, std::string> read_hotkeys_file(const std::filesystem::path& path);

// Platform callback: a registered combination went down or up.
void on_shortcut(HostContext& ctx, const platform::Accelerator& accelerator, bool pressed);

// Setup step: reads hotkeys.json, registers the three hotkeys, sends
// "hotkeys:status".
void setup_hotkeys(HostContext& ctx);

void register_hotkey_commands(CommandTable& table);

}  // namespace tovira::shell
