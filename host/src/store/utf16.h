// UTF-8 <-> UTF-16 little-endian, strict in both directions.
//
// The credential store keeps secrets as UTF-16LE code units without a
// terminator (the Windows Credential Manager's native form), so a token
// written by one build reads back identically in any other. Both
// conversions size their output once before writing, so no reallocation
// leaves a stray copy of a secret behind; callers wipe the result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::store {

// Number of UTF-16 code units `utf8` encodes to, or nothing when it is not
// well-formed UTF-8 (overlong forms, surrogates, values above U+10FFFF and
// truncated sequences are all refused). Use it to check length limits that
// the platform counts in UTF-16 characters.
std::optional<size_t> utf16_length(std::string_view utf8);

// Encodes `utf8` as UTF-16 little-endian bytes; nothing when the input is
// not well-formed UTF-8.
std::optional<std::vector<uint8_t>> utf8_to_utf16le(std::string_view utf8);

// Decodes UTF-16 little-endian bytes to UTF-8; nothing when the length is
// odd or a surrogate is unpaired.
std::optional<std::string> utf16le_to_utf8(std::span<const uint8_t> bytes);

}  // namespace tovira::store
