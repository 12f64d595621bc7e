/*
 * Keeps the host's secrets in the platform credential store through Vault, which addresses each
 * entry as "<user>.<service>". set checks every attribute's UTF-16 length and encodes the secret
 * as UTF-16LE before any platform call; get decodes the stored blob back to UTF-8. Secret bytes
 * are wiped after each platform call. get_or_create_db_key uses get and set to return the stored
 * passphrase or to create and store a new one. The file also holds the hex and Windows error-text
 * helpers.
 */
#include "store/vault.h"

#include "store/secret_buffer.h"
#include "store/utf16.h"

namespace tovira::store {

namespace {

using platform::CredentialResult;

[[noreturn]] void throw_platform_failure(const CredentialResult& r) {
  // A missing logon session gets its own wording; every other failing status shares the generic
  // text.
  if (r.status == CredentialResult::Status::NoSession) {
    throw VaultError("Couldn't access platform secure storage: " + r.detail);
  }
  throw VaultError("Platform secure storage failure: " + r.detail);
}

std::string too_long(const std::string& name, size_t limit) {
  return "Attribute '" + name + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

std::string invalid(const std::string& name, const std::string& reason) {
  return "Attribute " + name + " is invalid: " + reason;
}

// Checks one text attribute against its limit in UTF-16 characters.
void check_attribute(const std::string& name, const std::string& value, size_t limit) {
  // Limits are counted in UTF-16 units, so "é" counts as 1 and an emoji outside the BMP counts as
  // 2.
  std::optional<size_t> units = utf16_length(value);
  if (!units) throw VaultError(invalid(name, "not valid UTF-8"));
  if (*units > limit) throw VaultError(too_long(name, limit));
}

}  // namespace

Vault::Vault(platform::CredentialStore& store, std::string service, std::string comment)
    : store_(store), service_(std::move(service)), comment_(std::move(comment)) {}

std::string Vault::target(const std::string& user) const { return user + "." + service_; }

std::optional<std::string> Vault::get(const std::string& user) {
  CredentialResult r = store_.read(target(user));
  // A missing entry is not an error and yields nullopt.
  if (r.status == CredentialResult::Status::NotFound) return std::nullopt;
  if (r.status != CredentialResult::Status::Ok) throw_platform_failure(r);
  std::optional<std::string> secret = utf16le_to_utf8(r.blob);
  // The blob is wiped whether or not decoding succeeded.
  wipe(r.blob);
  if (!secret) throw VaultError("Data is not UTF-8 encoded");
  return secret;
}

void Vault::set(const std::string& user, const std::string& secret) {
  platform::Credential c;
  c.target = target(user);
  c.user_name = user;
  c.comment = comment_;
  if (c.target.empty()) throw VaultError(invalid("target", "cannot be empty"));
  // All checks run before store_.write, so a refused entry writes nothing and the previous entry
  // stays.
  check_attribute("target", c.target, kMaxTargetChars);
  check_attribute("user", c.user_name, kMaxUserNameChars);
  check_attribute("target alias", c.target_alias, kMaxAliasChars);
  check_attribute("comment", c.comment, kMaxCommentChars);
  std::optional<std::vector<uint8_t>> blob = utf8_to_utf16le(secret);
  if (!blob) throw VaultError(invalid("password", "not valid UTF-8"));
  c.blob = std::move(*blob);
  // The cap is in bytes, so 2560 bytes allow 1280 UTF-16 units.
  if (c.blob.size() > kMaxBlobBytes) {
    wipe(c.blob);
    throw VaultError(too_long("password encoded as UTF-16", kMaxBlobBytes));
  }
  CredentialResult r = store_.write(c);
  // The blob is wiped before the status is checked, so a failed write also leaves no copy in
  // memory.
  wipe(c.blob);
  if (r.status != CredentialResult::Status::Ok) throw_platform_failure(r);
}

bool Vault::remove(const std::string& user) {
  CredentialResult r = store_.remove(target(user));
  // An absent entry answers false instead of throwing, and auth_token_clear ignores the answer.
  if (r.status == CredentialResult::Status::NotFound) return false;
  if (r.status != CredentialResult::Status::Ok) throw_platform_failure(r);
  return true;
}

std::string to_lower_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high nibble is written first, so 0x0A becomes "0a".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string get_or_create_db_key(Vault& vault, const std::function<void(std::span<uint8_t>)>& random) {
  // An existing key is returned exactly as stored, with no check of its format.
  if (std::optional<std::string> stored = vault.get(kDbKeyUser)) return std::move(*stored);
  // The 32 random bytes become 64 hex characters.
  std::vector<uint8_t> bytes(32);
  try {
    random(bytes);
  } catch (const std::exception& e) {
    wipe(bytes);
    throw VaultError(e.what());
  }
  std::string key = to_lower_hex(bytes);
  wipe(bytes);
  try {
    // The key is returned only once it is stored, so the next opening finds the same passphrase.
    // On failure the local copy is wiped before rethrowing.
    vault.set(kDbKeyUser, key);
  } catch (...) {
    wipe(key);
    throw;
  }
  return key;
}

std::string windows_error_detail(uint32_t code) {
  switch (code) {
    case 1312: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case 1168: return "Windows ERROR_NOT_FOUND";
    case 2202: return "Windows ERROR_BAD_USERNAME";
    case 1004: return "Windows ERROR_INVALID_FLAGS";
    case 87: return "Windows ERROR_INVALID_PARAMETER";
    // Any other code is shown by its number.
    default: return "Windows error code " + std::to_string(code);
  }
}

}  // namespace tovira::store
