/*
 * Maps the credential store interface onto the Credential Manager's generic credentials. read,
 * write and remove each widen the target name, make one Cred call and turn a failing system code
 * into a CredentialResult through failure. Secret bytes pass through a copy in the result or a
 * local vector, and the system's or the local copy is zeroed with sodium_memzero.
 */
#include "platform/windows/secret_store.h"

#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <sodium.h>

#include <vector>

#include "platform/windows/text.h"
#include "store/vault.h"

namespace tovira::platform::windows {

namespace {

// Only ERROR_NOT_FOUND and ERROR_NO_SUCH_LOGON_SESSION get their own status; every code, those two
// included, carries the vault's detail text.
CredentialResult failure(DWORD code) {
  CredentialResult r;
  if (code == ERROR_NOT_FOUND) {
    r.status = CredentialResult::Status::NotFound;
  } else if (code == ERROR_NO_SUCH_LOGON_SESSION) {
    r.status = CredentialResult::Status::NoSession;
  } else {
    r.status = CredentialResult::Status::Failure;
  }
  r.detail = store::windows_error_detail(code);
  return r;
}

}  // namespace

CredentialResult CredentialManagerStore::read(const std::string& target) {
  const std::wstring name = widen(target);
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return failure(GetLastError());
  CredentialResult r{CredentialResult::Status::Ok, {}, {}};
  // An empty blob or a null pointer gives an Ok result with an empty blob.
  if (credential->CredentialBlobSize > 0 && credential->CredentialBlob) {
    r.blob.assign(credential->CredentialBlob, credential->CredentialBlob + credential->CredentialBlobSize);
    // The system's copy of the secret is zeroed before it goes back.
    sodium_memzero(credential->CredentialBlob, credential->CredentialBlobSize);
  }
  // CredFree releases the buffer CredReadW allocated; the credential pointer must not be used
  // after it.
  CredFree(credential);
  return r;
}

CredentialResult CredentialManagerStore::write(const Credential& c) {
  std::wstring target = widen(c.target);
  std::wstring user = widen(c.user_name);
  std::wstring alias = widen(c.target_alias);
  std::wstring comment = widen(c.comment);
  // CredWriteW takes a non-const blob; it gets a copy that is wiped after.
  std::vector<uint8_t> blob = c.blob;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  // An empty alias or comment is passed as null, so the credential carries none.
  credential.TargetAlias = alias.empty() ? nullptr : alias.data();
  credential.Comment = comment.empty() ? nullptr : comment.data();
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.CredentialBlobSize = DWORD(blob.size());
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  const BOOL ok = CredWriteW(&credential, 0);
  // The code is taken right after CredWriteW, before the wipe runs other code that could change
  // the thread's last error.
  const DWORD code = ok ? 0 : GetLastError();
  if (!blob.empty()) sodium_memzero(blob.data(), blob.size());
  if (!ok) return failure(code);
  return {CredentialResult::Status::Ok, {}, {}};
}

CredentialResult CredentialManagerStore::remove(const std::string& target) {
  const std::wstring name = widen(target);
  // A missing target answers NotFound rather than Ok.
  if (!CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0)) return failure(GetLastError());
  return {CredentialResult::Status::Ok, {}, {}};
}

}  // namespace tovira::platform::windows
