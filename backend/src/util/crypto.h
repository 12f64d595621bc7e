#pragma once
// Small cryptographic helpers over OpenSSL: random bytes, hashes, HMAC and the
// text encodings used by tokens (base64url) and one-time-code secrets (base32).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovira::backend::crypto {

// `n` bytes from the cryptographic random generator; throws when it fails.
std::string random_bytes(size_t n);
// A random version-4 UUID in lower-case 8-4-4-4-12 form.
std::string uuid_v4();
// A random token of `n` random bytes as base64url text (for codes and ids).
std::string random_token(size_t n);

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string hmac_sha1(std::string_view key, std::string_view data);

// Base64url without padding, as used in JWTs and PKCE challenges.
std::string base64url_encode(std::string_view data);
// Decodes base64url (padding optional); nullopt on characters outside the alphabet.
std::optional<std::string> base64url_decode(std::string_view text);
// RFC 4648 base32 without padding (TOTP secrets).
std::string base32_encode(std::string_view data);
std::optional<std::string> base32_decode(std::string_view text);
std::string hex(std::string_view data);

// Compares two byte strings in time that does not depend on where they differ.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace tovira::backend::crypto
