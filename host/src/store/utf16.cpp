/*
 * Converts between UTF-8 text and UTF-16 little-endian bytes, strictly in both directions. One
 * decoder, next_code_point, reads UTF-8 one scalar value at a time. utf16_length runs it once to
 * check the text and count code units. utf8_to_utf16le uses that count to size its buffer, then
 * runs the decoder again to write the bytes. utf16le_to_utf8 joins surrogate pairs and writes one
 * to four UTF-8 bytes per code point.
 */
#include "store/utf16.h"

namespace tovira::store {

namespace {

// Decodes the code point starting at `s[i]`; advances `i`. Answers -1 for
// anything that is not well-formed UTF-8.
int32_t next_code_point(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  // An ASCII byte stands for itself and takes one byte.
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t extra;
  int32_t cp;
  int32_t min;
  // The lead byte sets how many continuation bytes follow and which payload bits it carries. `min`
  // is the smallest value that length may encode, so C0 80 (an overlong U+0000, where cp 0 < 0x80)
  // is refused below.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + extra >= s.size()) return -1;  // truncated sequence
  for (size_t k = 1; k <= extra; ++k) {
    uint8_t b = byte(i + k);
    // Each following byte must be 10xxxxxx, and its low six bits are appended to cp.
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, values above U+10FFFF and the surrogate range D800..DFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += extra + 1;
  return cp;
}

}  // namespace

std::optional<size_t> utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    int32_t cp = next_code_point(utf8, i);
    if (cp < 0) return std::nullopt;
    // Code points from U+10000 up need a surrogate pair, so U+1F600 counts as 2 units.
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::optional<std::vector<uint8_t>> utf8_to_utf16le(std::string_view utf8) {
  std::optional<size_t> units = utf16_length(utf8);
  if (!units) return std::nullopt;
  std::vector<uint8_t> out;
  // This is the exact final size, so the vector never reallocates and leaves no stray copy of the
  // secret.
  out.reserve(*units * 2);
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (size_t i = 0; i < utf8.size();) {
    // utf16_length has already checked the whole input, so the decoder cannot return -1 here.
    uint32_t cp = static_cast<uint32_t>(next_code_point(utf8, i));
    if (cp >= 0x10000) {
      // For U+1F600 the offset is 0xF600, giving a high unit of 0xD800 + 0x3D = 0xD83D and a low
      // unit of 0xDC00 + 0x200 = 0xDE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::optional<std::string> utf16le_to_utf8(std::span<const uint8_t> bytes) {
  // Each code unit is two bytes, low byte first.
  if (bytes.size() % 2 != 0) return std::nullopt;
  const size_t units = bytes.size() / 2;
  auto unit = [&bytes](size_t k) -> uint32_t { return bytes[2 * k] | (uint32_t(bytes[2 * k + 1]) << 8); };
  std::string out;
  out.reserve(units * 3);  // the most one unit can take; a pair takes 4 for 2
  for (size_t k = 0; k < units; ++k) {
    uint32_t cp = unit(k);
    // A high surrogate must be followed by a low one, and the pair yields a code point of 0x10000
    // or more.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (k + 1 >= units) return std::nullopt;
      uint32_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++k;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace tovira::store
