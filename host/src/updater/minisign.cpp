/*
 * Parses minisign public keys and verifies minisign signatures with libsodium, which both entry
 * points initialise once. parse_public_key strips whitespace and decodes base64; for a whole key
 * file it takes the second line. It then splits out the key id and the Ed25519 key. verify turns
 * the signature into .minisig text, checks its four-line layout, algorithm tag and key id, and
 * verifies the file signature. It then verifies the global signature over the file signature plus
 * the trusted comment, and returns that comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace tovira::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  static std::once_flag once;
  // call_once makes concurrent first calls share one initialisation. If sodium_init fails, the
  // exception leaves the flag unset, so a later call tries again.
  std::call_once(once, [] {
    if (sodium_init() < 0) throw SignatureError("the signature library could not be initialised");
  });
}

// Strict standard base64 (padding required, nothing ignored); nullopt-like
// empty result with ok=false when the text is not base64.
bool decode_base64(std::string_view text, std::vector<uint8_t>& out) {
  // Decoded base64 is never longer than its text, so the text length is enough room.
  out.assign(text.size(), 0);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // Characters left over after decoding also mean the text is not base64.
  if (end != text.data() + text.size()) return false;
  out.resize(len);
  return true;
}

std::string_view trim_line_end(std::string_view line) {
  // Only the line break: trailing blanks of a trusted comment are signed.
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    // Splits on '\n' and keeps a last line that has no break. Trailing empty lines are then
    // dropped, so "a\nb\n\n" gives two lines.
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out.push_back(trim_line_end(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

PublicKey key_from_line(std::string_view line) {
  std::vector<uint8_t> raw;
  // A key line decodes to 42 bytes: the two-byte tag "Ed", an 8-byte key id and the 32-byte
  // Ed25519 key.
  if (!decode_base64(line, raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    throw SignatureError("the update key is not a minisign public key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

// The signature file text: as given, or decoded from base64.
std::string signature_text(std::string_view signature) {
  std::string_view trimmed = signature;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n' || trimmed.front() == '\r')) trimmed.remove_prefix(1);
  // Text that is already in .minisig form is returned from its first non-blank character.
  if (starts_with(trimmed, kUntrusted)) return std::string(trimmed);
  std::vector<uint8_t> raw;
  std::string compact;
  for (char c : trimmed) {
    // Line breaks and spaces inside the base64 form are removed before decoding.
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  if (compact.empty()) throw SignatureError("the update has no signature");
  if (!decode_base64(compact, raw)) throw SignatureError("the update signature is malformed");
  std::string text(raw.begin(), raw.end());
  // The decoded bytes must themselves be .minisig text.
  if (!starts_with(text, kUntrusted)) throw SignatureError("the update signature is malformed");
  return text;
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
  ensure_sodium();
  std::vector<uint8_t> raw;
  std::string compact;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  // Text that is empty once whitespace is removed means no key was given at all.
  if (compact.empty()) throw SignatureError("no update key is configured");
  if (!decode_base64(compact, raw)) throw SignatureError("the update key is not a minisign public key");
  std::string decoded(raw.begin(), raw.end());
  // A whole key file decodes to text starting with the untrusted comment. Otherwise `compact` is
  // taken as the bare key line and decoded again by key_from_line.
  if (starts_with(decoded, kUntrusted)) {
    auto lines = lines_of(decoded);
    // A key file must have exactly two lines: the comment and the key line.
    if (lines.size() != 2) throw SignatureError("the update key is not a minisign public key");
    return key_from_line(lines[1]);
  }
  return key_from_line(compact);
}

std::string verify(const PublicKey& key, std::string_view signature, std::string_view message) {
  ensure_sodium();
  const std::string text = signature_text(signature);
  auto lines = lines_of(text);
  // The lines must be, in order: the untrusted comment, the signature, the trusted comment and the
  // global signature.
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    throw SignatureError("the update signature is malformed");
  }
  std::vector<uint8_t> sig;
  // The signature is 74 bytes: a two-byte algorithm tag, the 8-byte key id and the 64-byte Ed25519
  // signature.
  if (!decode_base64(lines[1], sig) || sig.size() != 74) throw SignatureError("the update signature is malformed");
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  const bool legacy = sig[0] == 'E' && sig[1] == 'd';
  if (!prehashed && !legacy) throw SignatureError("the update signature uses an unknown algorithm");
  if (std::memcmp(sig.data() + 2, key.key_id.data(), 8) != 0) {
    throw SignatureError("the update was signed with another key");
  }
  const uint8_t* ed_sig = sig.data() + 10;

  int ok;
  if (prehashed) {
    // crypto_generichash_BYTES_MAX is 64, so the signed digest is BLAKE2b-512 of the whole
    // message.
    uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(message.data()),
                       message.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(ed_sig, digest, sizeof digest, key.key.data());
  } else {
    ok = crypto_sign_verify_detached(ed_sig, reinterpret_cast<const uint8_t*>(message.data()),
                                     message.size(), key.key.data());
  }
  if (ok != 0) throw SignatureError("the update signature does not match the download");

  // This is the trusted comment exactly as signed, trailing blanks included.
  std::string_view trusted = lines[2].substr(kTrusted.size());
  std::vector<uint8_t> global;
  if (!decode_base64(lines[3], global) || global.size() != crypto_sign_BYTES) {
    throw SignatureError("the update signature is malformed");
  }
  // The global signature covers the file signature followed by the trusted comment, so neither can
  // be replaced on its own.
  std::vector<uint8_t> signed_comment(ed_sig, ed_sig + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    throw SignatureError("the trusted comment of the update signature was altered");
  }
  return std::string(trusted);
}

}  // namespace tovira::updater
