/*
 * Keeps the three global hotkeys working. At setup, each action's effective combination (the
 * stored choice, else the first candidate) is validated and registered with the platform. A
 * failure goes into problems instead of bindings. hotkeys_set checks a new text against the other
 * actions, the modifier rules and the platform, and swaps registrations under the HotkeyState
 * lock. It saves only on success. on_shortcut maps a pressed accelerator back through bindings to
 * an action and opens or closes the panel. Each status change is emitted as "hotkeys:status" after
 * the lock is released.
 */
#include "shell/hotkeys.h"

#include <cstdio>

#include "settings/settings_file.h"
#include "shell/accelerator.h"
#include "shell/panel.h"
#include "shell/shell_common.h"

namespace tovira::shell {

namespace {

// Ignores ASCII case only, so "ctrl+alt+t" equals "Ctrl+Alt+T".
bool same_text(const std::string& a, const std::string& b) { return ascii_lower(a) == ascii_lower(b); }

// Strips spaces and tabs from both ends; an all-blank string becomes empty.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The effective combinations of the two other actions, in kHotkeyActions order, used for the
// duplicate check and to keep suggestions off combinations already in use.
std::vector<std::string> others_of(const HotkeyData& data, const std::string& action) {
  std::vector<std::string> out;
  for (const char* other : kHotkeyActions) {
    if (other != action) out.push_back(effective_accelerator(data, other));
  }
  return out;
}

// Registers `text` for `action`; answers the problem, or nothing on success.
std::optional<std::string> register_hotkey(HostContext& ctx, HotkeyData& data, const std::string& action,
                                           const std::string& text) {
  // The binding is stored only after the platform accepts it; accelerators and problems are left
  // to the caller. Any std::exception from the platform is reported as "conflict".
  auto checked = validate_accelerator(text);
  if (auto* problem = std::get_if<std::string>(&checked)) return *problem;
  const auto& accelerator = std::get<platform::Accelerator>(checked);
  try {
    ctx.platform.shortcuts().register_shortcut(accelerator);
  } catch (const std::exception&) {
    return std::string("conflict");
  }
  data.bindings[action] = accelerator;
  return std::nullopt;
}

// Writes only actions that have a stored user choice, in kHotkeyActions order, so defaults never
// reach the file; an empty path skips saving.
void save(const HotkeyState& state, const HotkeyData& data) {
  if (state.path.empty()) return;
  Json file = Json::object();
  for (const char* action : kHotkeyActions) {
    auto it = data.accelerators.find(action);
    if (it != data.accelerators.end()) file[action] = it->second;
  }
  settings::write_pretty(state.path, file);  // a failed write keeps the binding in memory
}

// Commands fail with CommandError when setup never added a HotkeyState.
HotkeyState& require_state(HostContext& ctx) {
  HotkeyState* s = ctx.states.find<HotkeyState>();
  if (!s) throw CommandError("Hotkey-Zustand fehlt");
  return *s;
}

}  // namespace

// Any action name other than "capture" or "command" gets the panel list. The lists are
// function-local statics, so the returned reference stays valid.
const std::vector<std::string>& hotkey_candidates(const std::string& action) {
  static const std::vector<std::string> panel{"Ctrl+Alt+Space", "Ctrl+Shift+Space", "Ctrl+Alt+T", "Ctrl+Alt+W"};
  static const std::vector<std::string> capture{"Ctrl+Alt+N", "Ctrl+Shift+Alt+N", "Ctrl+Alt+A"};
  static const std::vector<std::string> command{"Ctrl+Alt+K", "Ctrl+Shift+Alt+K", "Ctrl+Alt+J"};
  if (action == "capture") return capture;
  if (action == "command") return command;
  return panel;
}

// Text that parse_accelerator rejects is "invalid". The modifier rules below then run on a
// separate token split of the same text.
std::variant<platform::Accelerator, std::string> validate_accelerator(const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return std::string("invalid");
  std::vector<std::string> tokens;
  // Splits at every '+', trimming and lower-casing each piece: "Ctrl + Alt+T" gives ctrl, alt, t.
  // The loop pushes at least one token, so tokens.back() below always exists.
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    tokens.push_back(ascii_lower(trim(text.substr(start, plus == std::string::npos ? plus : plus - start))));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  auto has = [&](std::initializer_list<const char*> names) {
    for (const auto& t : tokens) {
      for (const char* n : names) {
        if (t == n) return true;
      }
    }
    return false;
  };
  // Without a Ctrl-family token, Alt or Option is required, and Alt with Space as the last key
  // also needs Shift. "Shift+A" gives needsModifier and "Alt+Space" gives reserved, while
  // "Alt+Shift+Space" and "Ctrl+Space" pass.
  if (!has({"ctrl", "control", "commandorcontrol", "cmdorctrl"})) {
    if (!has({"alt", "option"})) return std::string("needsModifier");
    if (!has({"shift"}) && tokens.back() == "space") return std::string("reserved");
  }
  return *parsed;
}

// Walks the candidates in order and stops at two. For panel with rejected "Ctrl+Alt+Space" and
// others "Ctrl+Alt+N" and "Ctrl+Alt+K", it gives "Ctrl+Shift+Space" and "Ctrl+Alt+T".
std::vector<std::string> hotkey_suggestions(const std::string& action, const std::string& rejected,
                                            const std::vector<std::string>& others) {
  std::vector<std::string> out;
  for (const auto& candidate : hotkey_candidates(action)) {
    if (out.size() == 2) break;
    if (same_text(candidate, rejected)) continue;
    bool taken = false;
    for (const auto& other : others) taken = taken || same_text(candidate, other);
    if (!taken) out.push_back(candidate);
  }
  return out;
}

std::string effective_accelerator(const HotkeyData& data, const std::string& action) {
  auto it = data.accelerators.find(action);
  return it != data.accelerators.end() ? it->second : hotkey_candidates(action).front();
}

// Suggestions are filled only for actions with a recorded problem, and they avoid that action's
// own effective combination. An action without a problem gets a null problem.
Json hotkey_status_list(const HotkeyData& data) {
  Json list = Json::array();
  for (const char* action : kHotkeyActions) {
    const std::string accelerator = effective_accelerator(data, action);
    auto problem = data.problems.find(action);
    Json suggestions = Json::array();
    if (problem != data.problems.end()) {
      for (auto& s : hotkey_suggestions(action, accelerator, others_of(data, action))) suggestions.push_back(s);
    }
    list.push_back(Json{{"action", action},
                        {"accelerator", accelerator},
                        {"problem", problem != data.problems.end() ? Json(problem->second) : Json(nullptr)},
                        {"suggestions", suggestions}});
  }
  return list;
}

// Any unknown key or non-string value discards the whole file and returns empty, the same as an
// empty path or an unreadable object, so every action falls back to its default.
std::map<std::string, std::string> read_hotkeys_file(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  if (path.empty()) return out;
  auto object = settings::read_object(path);
  if (!object) return out;
  for (const auto& [name, value] : object->items()) {
    bool known = false;
    for (const char* action : kHotkeyActions) known = known || name == action;
    if (!known || !value.is_string()) return {};
    out[name] = value.get<std::string>();
  }
  return out;
}

void on_shortcut(HostContext& ctx, const platform::Accelerator& accelerator, bool pressed) {
  // Only the key-down edge acts.
  if (!pressed) return;
  // Exclusive Direct3D full screen (a game): the keys belong to it.
  if (ctx.platform.notification_state() == 3) return;
  HotkeyState* state = ctx.states.find<HotkeyState>();
  if (!state) return;
  // A combination bound to no action leaves this empty, so none of the branches below runs.
  std::string action;
  // The lock lives only inside this try block, so it is released before the panel calls below. A
  // poisoned lock drops the key press.
  try {
    auto data = state->data.lock();
    for (const auto& [name, bound] : data->bindings) {
      if (bound == accelerator) action = name;
    }
  } catch (const PoisonedLock&) {
    return;
  }
  const double now = ctx.platform.clock().now_ms();
  try {
    if (action == "panel") {
      // The panel hotkey toggles. When it opens, it reopens the last view the panel showed, else
      // "home".
      if (panel_visible(ctx)) {
        hide_panel(ctx);
      } else {
        PanelState* panel = ctx.states.find<PanelState>();
        std::string view = "home";
        if (panel) view = panel->data.lock()->view.value_or("home");
        show_panel(ctx, view, now, std::nullopt, "hotkey");
      }
    } else if (action == "capture") {
      show_panel(ctx, "tasks", now, "capture", "hotkey");
    } else if (action == "command") {
      show_panel(ctx, "home", now, "command", "hotkey");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovira: hotkey %s: %s\n", action.c_str(), e.what());
  }
}

void setup_hotkeys(HostContext& ctx) {
  // Each action is registered in kHotkeyActions order while the lock is held. A refused action
  // keeps its problem text and gets no binding. The status is emitted only after with_lock
  // returns.
  std::filesystem::path path = ctx.settings_file("hotkeys.json");
  HotkeyState& state = ctx.states.add(std::make_unique<HotkeyState>(path));
  Json status = with_lock(state.data, [&](HotkeyData& data) {
    data.accelerators = read_hotkeys_file(path);
    // No duplicate check here: a file giving two actions one combination
    // registers the first and the second reports "conflict".
    for (const char* action : kHotkeyActions) {
      if (auto problem = register_hotkey(ctx, data, action, effective_accelerator(data, action))) {
        data.problems[action] = *problem;
      }
    }
    return hotkey_status_list(data);
  });
  ctx.events.emit("hotkeys:status", status);
}

void register_hotkey_commands(CommandTable& table) {
  table.add("hotkeys_get", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    // Answers the stored status without registering anything.
    return with_lock(require_state(ctx).data, [](HotkeyData& data) { return hotkey_status_list(data); });
  });

  // hotkeys_set: binds a new combination to an action. A refused text is
  // never stored: the answer shows the problem and suggestions on the
  // action's entry (with its old combination), and the old binding keeps
  // working. The event always carries the stored state.
  table.add("hotkeys_set",
            {{"action", ArgType::String, false, {"panel", "capture", "command"}},
             {"accelerator", ArgType::String}},
            [](HostContext& ctx, const CommandCall& call) -> Json {
              HotkeyState& state = require_state(ctx);
              const std::string action = call.args["action"].get<std::string>();
              const std::string text = call.args["accelerator"].get<std::string>();
              std::optional<Json> event;
              Json answer = with_lock(state.data, [&](HotkeyData& data) -> Json {
                const std::string current = effective_accelerator(data, action);
                const bool had_problem = data.problems.count(action) != 0;
                // Resending the effective combination of a working action answers the unchanged
                // list and emits no event. For an action with a problem it falls through, which
                // retries the registration.
                if (same_text(text, current) && !had_problem) return hotkey_status_list(data);

                std::optional<std::string> outcome;
                // The duplicate check runs before validation, so a text equal to another action's
                // combination always reports "duplicate".
                for (const auto& other : others_of(data, action)) {
                  if (!outcome && same_text(text, other)) outcome = "duplicate";
                }
                if (!outcome) {
                  auto checked = validate_accelerator(text);
                  if (auto* problem = std::get_if<std::string>(&checked)) outcome = *problem;
                }
                if (!outcome) {
                  // Only a combination that is registered for this action is
                  // released: an action with a problem holds nothing, and its
                  // text may well be another action's live binding.
                  auto bound = data.bindings.find(action);
                  const bool release = !had_problem && bound != data.bindings.end();
                  if (release) {
                    ctx.platform.shortcuts().unregister_shortcut(bound->second);
                    data.bindings.erase(bound);
                  }
                  // Validation already passed, so a failure here is the platform refusing the
                  // combination.
                  if (register_hotkey(ctx, data, action, text)) {
                    outcome = "conflict";
                    // The old combination may have been taken in the moment
                    // it was free: then the action has no hotkey at all, and
                    // its stored status says so instead of showing a
                    // combination that does nothing.
                    if (release) {
                      if (auto lost = register_hotkey(ctx, data, action, current)) data.problems[action] = *lost;
                    }
                  }
                }
                if (!outcome) {
                  // The text is stored as the user typed it, so the status list and the file show
                  // that spelling.
                  data.accelerators[action] = text;
                  data.problems.erase(action);
                  save(state, data);
                  Json list = hotkey_status_list(data);
                  event = list;
                  return list;
                }
                // The event carries the stored state unchanged. Only the answer marks the
                // requested action with the outcome and with suggestions computed against the
                // refused text.
                Json list = hotkey_status_list(data);
                event = list;
                for (auto& entry : list) {
                  if (entry["action"] != action) continue;
                  entry["problem"] = *outcome;
                  Json suggestions = Json::array();
                  for (auto& s : hotkey_suggestions(action, text, others_of(data, action))) suggestions.push_back(s);
                  entry["suggestions"] = suggestions;
                }
                return list;
              });
              // Emitted after with_lock has released the lock, and only when the state was
              // rebuilt.
              if (event) ctx.events.emit("hotkeys:status", *event);
              return answer;
            });
}

}  // namespace tovira::shell
