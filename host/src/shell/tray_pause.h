// The tray icon with its menu in German or English, the menu choices and the
// left click, and the pause that hides the dock and the panel until a given
// time (the tray icon and the hotkeys stay alive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/locked.h"
#include "platform/platform.h"

namespace tovira::shell {

struct TrayData {
  std::string locale = "de";  // "de" or "en"
};
struct TrayState {
  Locked<TrayData> data;
};

struct PauseData {
  bool paused = false;
  uint64_t until_ms = 0;  // ms since 1970; meaningful while paused
};
struct PauseState {
  Locked<PauseData> data;
};

inline constexpr const char* kTrayId = "main";

// The tray text `key` in `language` ("en" selects English, anything else
// German), from the embedded catalogue's `tray` group; the key itself when
// the text is missing.
std::string tray_label(const std::string& language, const std::string& key);

// The menu for a language and pause state, top to bottom.
std::vector<platform::TrayMenuItem> build_tray_menu(const std::string& language, bool paused);

// Sets the menu and tooltip for the current language and pause state on the
// icon "main"; nothing without the icon.
void refresh_tray_menu(HostContext& ctx);

// Whether the program is paused now (paused and before its end). False
// without the state or with a broken lock.
bool is_paused(HostContext& ctx);

// Records the pause (or its end), hides or shows the windows, sends
// "shell:paused" and refreshes the menu.
void apply_pause(HostContext& ctx, bool paused, uint64_t until_ms);

// Platform callbacks: a menu entry chosen, the icon left-clicked.
void on_tray_menu(HostContext& ctx, const std::string& item);
void on_tray_click(HostContext& ctx);

// Setup steps: the PauseState and TrayState; the tray icon.
void setup_pause_state(HostContext& ctx);
void setup_tray_state(HostContext& ctx);
void setup_tray_icon(HostContext& ctx);

void register_tray_pause_commands(CommandTable& table);

}  // namespace tovira::shell
