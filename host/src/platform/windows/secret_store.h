// The credential store over the Windows Credential Manager.
#pragma once

#include "platform/platform.h"

namespace tovira::platform::windows {

// One generic credential (CRED_TYPE_GENERIC) per target name, persisted
// CRED_PERSIST_ENTERPRISE, with the user name, alias and comment of the
// `Credential` and its blob as the credential blob. The vault has checked
// the limits and encoded the secret before a write.
//
// Answers NotFound for ERROR_NOT_FOUND, NoSession for
// ERROR_NO_SUCH_LOGON_SESSION and Failure for any other error, the detail
// being the vault's text for the code ("Windows ERROR_...", "Windows error
// code <n>"). The blob read back and the copies made for a call are
// zeroed before they are released (the one returned belongs to the caller,
// who wipes it). Never throws.
class CredentialManagerStore : public CredentialStore {
 public:
  CredentialResult read(const std::string& target) override;
  CredentialResult write(const Credential& c) override;
  CredentialResult remove(const std::string& target) override;
};

}  // namespace tovira::platform::windows
