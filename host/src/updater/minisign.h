// Verifying minisign signatures (Ed25519, libsodium).
//
// A public key is accepted in the two forms release tooling hands around:
// the base64 text of a whole minisign public-key file (an untrusted-comment
// line and the key line), or the key line alone. A signature is the text of
// a .minisig file, or that text base64-encoded (the form update manifests
// carry). Both the pre-hashed form ("ED": the signature covers the
// BLAKE2b-512 digest of the file, minisign's default) and the legacy form
// ("Ed": the signature covers the file itself) are verified. The trusted
// comment is covered by the global signature and checked as well, so a
// caller may rely on what it says.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovira::updater {

// Any refusal of a key or a signature; the text names the reason only.
class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// Throws SignatureError when `text` is neither accepted form.
PublicKey parse_public_key(std::string_view text);

// Checks `signature` over `message` against `key`. Answers the verified
// trusted comment (without its "trusted comment: " prefix). Throws
// SignatureError when the signature is missing, malformed, made with another
// key, does not match the bytes, or its trusted comment was altered.
std::string verify(const PublicKey& key, std::string_view signature, std::string_view message);

}  // namespace tovira::updater
