/*
 * Parses and formats key-combination texts. parse_accelerator splits on every '+', trims spaces
 * and tabs, and lower-cases each token. All tokens but the last must be distinct modifiers, and
 * the last maps through key_name to a canonical key name. format_accelerator writes modifiers in a
 * fixed order, whatever order they were typed in. named_keys builds its table once, on first use.
 */
#include "shell/accelerator.h"

#include <array>
#include <map>
#include <vector>

namespace tovira::shell {

namespace {

// Only spaces and tabs are trimmed. An all-blank token becomes empty, and the parser refuses it.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Named keys: lower-case spelling -> canonical key name.
const std::map<std::string, std::string>& named_keys() {
  static const std::map<std::string, std::string> keys = [] {
    std::map<std::string, std::string> k{
        {"space", "Space"},         {"enter", "Enter"},       {"return", "Enter"},
        {"tab", "Tab"},             {"escape", "Escape"},     {"esc", "Escape"},
        {"backspace", "Backspace"}, {"delete", "Delete"},     {"del", "Delete"},
        {"insert", "Insert"},       {"home", "Home"},         {"end", "End"},
        {"pageup", "PageUp"},       {"pagedown", "PageDown"}, {"up", "Up"},
        {"arrowup", "Up"},          {"down", "Down"},         {"arrowdown", "Down"},
        {"left", "Left"},           {"arrowleft", "Left"},    {"right", "Right"},
        {"arrowright", "Right"},    {"plus", "Plus"},         {"minus", "Minus"},
        {"-", "Minus"},             {"=", "Equal"},           {"equal", "Equal"},
        {",", "Comma"},             {"comma", "Comma"},       {".", "Period"},
        {"period", "Period"},       {"/", "Slash"},           {"slash", "Slash"},
        {";", "Semicolon"},         {"semicolon", "Semicolon"}, {"'", "Quote"},
        {"quote", "Quote"},         {"[", "BracketLeft"},     {"]", "BracketRight"},
        {"\\", "Backslash"},        {"backslash", "Backslash"}, {"`", "Backquote"},
        {"backquote", "Backquote"}, {"printscreen", "PrintScreen"}};
    // Adds f1..f24, mapping to F1..F24. These are longer than one character, so they are only ever
    // found through this table.
    for (int i = 1; i <= 24; ++i) k["f" + std::to_string(i)] = "F" + std::to_string(i);
    return k;
  }();
  return keys;
}

// A single letter is upper-cased and a single digit kept before the table is consulted. So "n"
// gives "N" and "7" gives "7", while "-" falls through to the table and gives "Minus".
std::optional<std::string> key_name(const std::string& lower) {
  if (lower.size() == 1) {
    char c = lower[0];
    if (c >= 'a' && c <= 'z') return std::string(1, char(c - 'a' + 'A'));
    if (c >= '0' && c <= '9') return lower;
  }
  auto it = named_keys().find(lower);
  if (it != named_keys().end()) return it->second;
  return std::nullopt;
}

}  // namespace

// Only A..Z change. All other bytes, including those of UTF-8 sequences, pass through unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::optional<platform::Accelerator> parse_accelerator(const std::string& text) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // When plus is npos, the substr length is npos and takes the rest of the text. Example: "Ctrl
    // + +" splits into "ctrl", "" and "", so it fails; a plus key must be written "Plus".
    tokens.push_back(ascii_lower(trim(text.substr(start, plus == std::string::npos ? plus : plus - start))));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  platform::Accelerator a;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // An empty token, as from "Ctrl++N" or a trailing "+", refuses the whole text. Empty input
    // yields one empty token and fails too.
    if (t.empty()) return std::nullopt;
    const bool last = i + 1 == tokens.size();
    bool* modifier = nullptr;
    if (t == "ctrl" || t == "control" || t == "commandorcontrol" || t == "cmdorctrl" ||
        t == "commandorctrl" || t == "cmdorcontrol") {
      modifier = &a.ctrl;
    } else if (t == "alt" || t == "option") {
      modifier = &a.alt;
    } else if (t == "shift") {
      modifier = &a.shift;
    } else if (t == "super" || t == "meta" || t == "cmd" || t == "command" || t == "win") {
      modifier = &a.super;
    }
    if (!last) {
      // Everything before the key is a modifier, each at most once.
      if (!modifier || *modifier) return std::nullopt;
      *modifier = true;
      continue;
    }
    // A modifier name in last position is looked up as a key and is not found, so "Ctrl" alone is
    // refused.
    auto key = key_name(t);
    if (!key) return std::nullopt;
    a.key = *key;
  }
  return a;
}

std::string format_accelerator(const platform::Accelerator& a) {
  std::string out;
  // Example: "alt+ctrl+n" parses to ctrl, alt and key "N", and formats as "Ctrl+Alt+N".
  if (a.ctrl) out += "Ctrl+";
  if (a.shift) out += "Shift+";
  if (a.alt) out += "Alt+";
  if (a.super) out += "Super+";
  return out + a.key;
}

}  // namespace tovira::shell
