// The credential vault: the host's two secrets (the local database's
// passphrase and the session refresh token) in the platform's credential
// store, never in a file.
//
// Entries are addressed by a user name under one service name (the program
// identifier). Each is a generic credential with target "<user>.<service>",
// the user name, an empty alias, a short comment and the secret as UTF-16
// little-endian code units without a terminator. The limits of the Windows
// Credential Manager are checked here, before any platform call, so every
// platform behaves alike; an entry that does not exist is "absent"
// (std::nullopt / false), never an error.
//
// Every failure is a `VaultError` whose text is what the UI is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace tovira::store {

inline constexpr const char* kDbKeyUser = "local-db-key";
inline constexpr const char* kRefreshTokenUser = "refresh-token";

// Platform limits, in UTF-16 code units (bytes for the blob).
inline constexpr size_t kMaxUserNameChars = 513;
inline constexpr size_t kMaxTargetChars = 32767;
inline constexpr size_t kMaxAliasChars = 256;
inline constexpr size_t kMaxCommentChars = 256;
inline constexpr size_t kMaxBlobBytes = 2560;

class VaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Vault {
 public:
  // `service` is the program identifier; `comment` names the storing
  // component and its version (at most 256 characters).
  Vault(platform::CredentialStore& store, std::string service, std::string comment);

  // The target name of `user`'s entry: "<user>.<service>".
  std::string target(const std::string& user) const;

  // The secret stored for `user`, or nothing when there is no entry.
  // Throws VaultError on a platform failure or an undecodable blob.
  std::optional<std::string> get(const std::string& user);

  // Creates or replaces `user`'s entry with `secret` (UTF-8 text). Limits
  // and encoding are checked first; a refused or failed write leaves the
  // previous entry in place. Throws VaultError.
  void set(const std::string& user, const std::string& secret);

  // Removes `user`'s entry. Answers false when there was none. Throws
  // VaultError on other failures.
  bool remove(const std::string& user);

 private:
  platform::CredentialStore& store_;
  std::string service_;
  std::string comment_;
};

// The database passphrase: the stored "local-db-key" secret as it is, or,
// when there is none, 32 fresh random bytes as 64 lower-case hex digits,
// written to the vault before it is returned. Call it once per opening of
// the local database. Throws VaultError (nothing is returned unless the new
// passphrase was stored).
std::string get_or_create_db_key(Vault& vault, const std::function<void(std::span<uint8_t>)>& random);

// `bytes` as lower-case hex, two zero-padded digits per byte, in order.
std::string to_lower_hex(std::span<const uint8_t> bytes);

// The detail text for a Windows error code of the credential calls
// ("Windows ERROR_NOT_FOUND", ..., "Windows error code <n>"); for the
// Windows credential store, which reports its failures with it.
std::string windows_error_detail(uint32_t code);

}  // namespace tovira::store
