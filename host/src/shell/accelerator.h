// Key-combination texts ("Ctrl+Alt+N") and their parsed form.
//
// The parser accepts modifier tokens (Ctrl/Control/CommandOrControl/CmdOrCtrl,
// Alt/Option, Shift, Super/Meta/Cmd/Command/Win) followed by exactly one key,
// joined by "+", case-insensitively and with spaces around tokens allowed.
// Keys: letters, digits, F1..F24, Space and the usual named keys. Anything
// else is a parse failure. Portable: the same parser serves every platform.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace tovira::shell {

// Parses `text`; nothing when it is not a key combination.
std::optional<platform::Accelerator> parse_accelerator(const std::string& text);

// The canonical text of a combination, modifiers in the order
// Ctrl+Shift+Alt+Super, then the key ("Ctrl+Shift+Alt+N").
std::string format_accelerator(const platform::Accelerator& a);

// ASCII-only lower case, for comparing combination texts "ignoring case".
std::string ascii_lower(std::string text);

}  // namespace tovira::shell
