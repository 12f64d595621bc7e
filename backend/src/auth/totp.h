#pragma once
// Time-based one-time codes (RFC 6238, SHA-1, 30 s steps, 6 digits), the
// otpauth URI and the QR code of that URI as SVG.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovira::backend::totp {

// The 6-digit code of `secret` (raw bytes) for the 30-second step holding `time_s`.
std::string code(std::string_view secret, int64_t time_s);
// Whether `code` matches the step of `time_s` or one step either side.
bool check(std::string_view secret, std::string_view code, int64_t time_s);
// "otpauth://totp/<issuer>:<account>?secret=<base32>&issuer=<issuer>".
std::string uri(std::string_view issuer, std::string_view account, std::string_view secret_base32);
// The QR code of `text` as a standalone SVG document.
std::string qr_svg(const std::string& text);

}  // namespace tovira::backend::totp
