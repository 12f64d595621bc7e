#pragma once
// Text helpers shared by the endpoint families: URL and form decoding, HTML
// escaping, ISO 8601 timestamps and the shape checks for ids and clock stamps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovira::backend::text {

using Params = std::vector<std::pair<std::string, std::string>>;

// Percent-decodes `s`; with `plus_is_space` a '+' becomes ' ' (form bodies).
// Returns nullopt for a broken escape.
std::optional<std::string> url_decode(std::string_view s, bool plus_is_space);
// Percent-encodes everything but unreserved characters.
std::string url_encode(std::string_view s);
// Splits "a=1&b=2" into decoded pairs in order; nullopt when an escape is broken.
std::optional<Params> parse_query(std::string_view q, bool plus_is_space);
// The first value of `name`, if present.
std::optional<std::string> param(const Params& p, std::string_view name);

std::string html_escape(std::string_view s);

// "2026-12-12T21:03:04.123Z" for a time in milliseconds since the epoch.
std::string iso_utc(int64_t ms);
// Parses ISO 8601 date-time text with "Z" or a "+HH:MM" offset; nullopt otherwise.
std::optional<int64_t> parse_iso(std::string_view s);

// Lower- or upper-case hexadecimal 8-4-4-4-12.
bool is_uuid(std::string_view s);
// 13 digits, ':', 4 digits, ':', 1-16 characters of 0-9a-z.
bool is_hlc(std::string_view s);

}  // namespace tovira::backend::text
