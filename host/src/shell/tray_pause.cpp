/*
 * Runs the tray icon and the pause. The menu and tooltip come from the German or English UI-text
 * catalogue chosen by TrayState's locale and are rebuilt when the locale or the pause changes. A
 * pause is an end time in ms since 1970 held in PauseState: apply_pause records it, hides or shows
 * the dock, emits shell:paused and refreshes the menu, and a chain of timer steps ends it. Tray
 * clicks and menu items become panel reveals, events, pause changes or quitting, with failures
 * written to stderr.
 */
#include "shell/tray_pause.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "settings/settings_file.h"
#include "shell/panel.h"
#include "shell/privacy_guard.h"
#include "shell/shell_common.h"
#include "shell/ui_texts.h"

namespace tovira::shell {

namespace {

const Json& catalogue(const std::string& language) {
  // Parsed once on first use; a catalogue that fails to parse becomes an empty object, so
  // tray_label then answers with keys. Any language but "en" gets German.
  static const Json de = settings::parse_strict(kUiTextsDe).value_or(Json::object());
  static const Json en = settings::parse_strict(kUiTextsEn).value_or(Json::object());
  return language == "en" ? en : de;
}

std::string current_locale(HostContext& ctx) {
  TrayState* state = ctx.states.find<TrayState>();
  if (!state) return "de";
  try {
    return state->data.lock()->locale;
  } catch (const PoisonedLock&) {
    return "de";
  }
}

uint64_t now_ms(HostContext& ctx) {
  const double now = ctx.platform.clock().now_ms();
  // Zero or negative clock values give 0; fractions of a millisecond are dropped.
  return now <= 0 ? 0 : static_cast<uint64_t>(now);
}

void log_failure(const char* what, const std::exception& e) {
  std::fprintf(stderr, "tovira: %s: %s\n", what, e.what());
}

// Longest single wait of a pause timer. Event loops keep timer delays in
// narrower types than a pause end allows (GLib: 32-bit milliseconds), so a
// far end is reached in steps of at most this length.
constexpr uint64_t kMaxTimerStepMs = 24ull * 60 * 60 * 1000;

// Declared ahead because the timer step and its callback call each other.
void start_pause_timer(HostContext& ctx, uint64_t until_ms);

// Ends the pause that ends at `until_ms`, unless a later pause replaced it.
void pause_timer_fired(HostContext& ctx, uint64_t until_ms) {
  PauseState* state = ctx.states.find<PauseState>();
  if (!state) return;
  bool current = false;
  try {
    auto data = state->data.lock();
    // The end time identifies the pause: a chain left over from a replaced pause, or one still
    // running after a resume, no longer matches and stops here.
    current = data->paused && data->until_ms == until_ms;
  } catch (const PoisonedLock&) {
    return;
  }
  if (!current) return;
  // Example: a pause of 60 hours waits 24 h, 24 h, then the remaining 12 h before it ends.
  if (now_ms(ctx) < until_ms) {
    start_pause_timer(ctx, until_ms);  // a step of a long pause
    return;
  }
  apply_pause(ctx, false, until_ms);
}

void start_pause_timer(HostContext& ctx, uint64_t until_ms) {
  const uint64_t now = now_ms(ctx);
  // A passed end gives delay 0, so the timer fires at once and the pause ends.
  const uint64_t wait = until_ms > now ? until_ms - now : 0;
  const int64_t delay = int64_t(std::min(wait, kMaxTimerStepMs));
  ctx.platform.loop().start_timer(delay, [&ctx, until_ms] { pause_timer_fired(ctx, until_ms); });
}

}  // namespace

std::string tray_label(const std::string& language, const std::string& key) {
  const Json& texts = catalogue(language);
  auto group = texts.find("tray");
  if (group == texts.end() || !group->is_object()) return key;
  auto text = group->find(key);
  if (text == group->end() || !text->is_string()) return key;
  return text->get<std::string>();
}

std::vector<platform::TrayMenuItem> build_tray_menu(const std::string& language, bool paused) {
  auto item = [&](const char* id, const char* key) {
    return platform::TrayMenuItem{id, tray_label(language, key), true, {}};
  };
  std::vector<platform::TrayMenuItem> menu{item("open", "open"), item("capture", "capture")};
  // A pause offers only "resume"; otherwise "pause" opens a submenu with the one-hour and
  // until-tomorrow choices.
  if (paused) {
    menu.push_back(item("resume", "resume"));
  } else {
    platform::TrayMenuItem pause = item("pause", "pause");
    pause.children = {item("pause_hour", "pauseHour"), item("pause_tomorrow", "pauseTomorrow")};
    menu.push_back(std::move(pause));
  }
  menu.push_back(item("settings", "settings"));
  menu.push_back(platform::TrayMenuItem{"", "", true, {}});
  menu.push_back(item("quit", "quit"));
  return menu;
}

void refresh_tray_menu(HostContext& ctx) {
  platform::Tray& tray = ctx.platform.tray();
  if (!tray.exists(kTrayId)) return;
  const std::string locale = current_locale(ctx);
  tray.set_menu(kTrayId, build_tray_menu(locale, is_paused(ctx)));
  tray.set_tooltip(kTrayId, tray_label(locale, "tooltip"));
}

bool is_paused(HostContext& ctx) {
  PauseState* state = ctx.states.find<PauseState>();
  if (!state) return false;
  try {
    auto data = state->data.lock();
    // A pause whose end has passed counts as over even before its timer ends it.
    return data->paused && double(data->until_ms) > ctx.platform.clock().now_ms();
  } catch (const PoisonedLock&) {
    return false;
  }
}

void apply_pause(HostContext& ctx, bool paused, uint64_t until_ms) {
  if (PauseState* state = ctx.states.find<PauseState>()) {
    try {
      // The lock lives only for this block, so it is released before the window calls and the
      // event.
      auto data = state->data.lock();
      data->paused = paused;
      data->until_ms = until_ms;
    } catch (const PoisonedLock&) {
      // Not recorded; the windows, the event and the menu still follow.
    }
  }
  if (platform::Window* dock = ctx.platform.window("dock")) {
    if (paused) hide_panel_quietly(ctx, "pause panel");
    try {
      if (paused) {
        // Also when the panel would not hide: the dock at least is gone.
        dock->hide();
      } else if (!fullscreen_guard_hiding(ctx)) {
        // A pause that ends during a presentation leaves the dock to the
        // guard, which shows it once full screen ends.
        dock->show_no_activate();
      }
    } catch (const std::exception& e) {
      log_failure("pause windows", e);
    }
  }
  // Listeners get the end time when pausing and null when ending.
  ctx.events.emit("shell:paused", paused ? Json(until_ms) : Json(nullptr));
  refresh_tray_menu(ctx);
}

void on_tray_menu(HostContext& ctx, const std::string& item) {
  // Unknown items are ignored; any failure is logged, so the tray never sees an exception.
  try {
    if (item == "open") {
      reveal_panel(ctx, "tray");
    } else if (item == "capture") {
      show_panel(ctx, "tasks", ctx.platform.clock().now_ms(), "capture", "tray");
    } else if (item == "pause_hour") {
      // The tray only emits the choice; turning it into an end time is left to the event's
      // listeners.
      ctx.events.emit("tray:pause", "hour");
    } else if (item == "pause_tomorrow") {
      ctx.events.emit("tray:pause", "tomorrow");
    } else if (item == "resume") {
      // The pending timer is not cancelled; its next step sees paused false and stops.
      apply_pause(ctx, false, 0);
    } else if (item == "settings") {
      // If the reveal throws, panel:settings is not emitted.
      reveal_panel(ctx, "tray");
      ctx.events.emit("panel:settings", nullptr);
    } else if (item == "quit") {
      ctx.platform.loop().quit(0);
    }
  } catch (const std::exception& e) {
    log_failure("tray menu", e);
  }
}

void on_tray_click(HostContext& ctx) {
  try {
    reveal_panel(ctx, "tray");
  } catch (const std::exception& e) {
    log_failure("tray click", e);
  }
}

void setup_pause_state(HostContext& ctx) { ctx.states.add(std::make_unique<PauseState>()); }
void setup_tray_state(HostContext& ctx) { ctx.states.add(std::make_unique<TrayState>()); }

void setup_tray_icon(HostContext& ctx) {
  // The first menu is always the unpaused one.
  const std::string locale = current_locale(ctx);
  // Without a tray host the platform does nothing; later refreshes then skip.
  ctx.platform.tray().create(kTrayId, tray_label(locale, "tooltip"), build_tray_menu(locale, false));
}

void register_tray_pause_commands(CommandTable& table) {
  // tray_set_locale: only the exact text "en" selects English.
  table.add("tray_set_locale", {{"locale", ArgType::String}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    if (TrayState* state = ctx.states.find<TrayState>()) {
      try {
        state->data.lock()->locale = call.args["locale"] == "en" ? "en" : "de";
      } catch (const PoisonedLock&) {
        // The language stays; the answer is still null.
      }
    }
    refresh_tray_menu(ctx);
    return nullptr;
  });

  // shell_pause: pauses until `untilMs` (ms since 1970, in the future).
  table.add("shell_pause", {{"untilMs", ArgType::Number}}, [](HostContext& ctx, const CommandCall& call) -> Json {
    const double m = call.args["untilMs"].get<double>();
    // The fraction is dropped; anything at or above the literal, which as a double is 2^64,
    // saturates to the largest uint64_t.
    if (!std::isfinite(m) || m <= 0) throw CommandError("ungültiger Zeitpunkt");
    const uint64_t until = m >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(m);
    // Example: now at 1000.2 and untilMs 1000.7 give until 1000 and now 1000, so it is rejected as
    // past.
    if (until <= now_ms(ctx)) throw CommandError("Zeitpunkt liegt in der Vergangenheit");
    apply_pause(ctx, true, until);
    // Each pause starts its own timer chain; an earlier chain stops once its end no longer
    // matches.
    start_pause_timer(ctx, until);
    return nullptr;
  });

  table.add("shell_pause_get", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    if (!is_paused(ctx)) return nullptr;
    PauseState* state = ctx.states.find<PauseState>();
    return state ? Json(state->data.lock()->until_ms) : Json(nullptr);
  });

  table.add("shell_resume", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    // Resuming emits shell:paused and refreshes the menu even when nothing was paused.
    apply_pause(ctx, false, 0);
    return nullptr;
  });
}

}  // namespace tovira::shell
