// The credential store over the Secret Service (libsecret).
#pragma once

#include "platform/platform.h"

namespace tovira::platform::linux_desktop {

// One Secret Service item per target name, with the attributes
// service = "at.qelt.widget", account = the credential's user name and
// target = its target name; read, write and remove address the item by
// service and target. The secret is the blob, stored as binary.
//
// Answers NotFound for a missing item, NoSession with libsecret's message
// when the Secret Service cannot be reached (no D-Bus session, no service),
// Failure with the message for anything else (e.g. a locked collection whose
// unlock prompt was dismissed). Never throws.
class SecretServiceStore : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}
  CredentialResult read(const std::string& target) override;
  CredentialResult write(const Credential& c) override;
  CredentialResult remove(const std::string& target) override;

 private:
  std::string service_;
};

}  // namespace tovira::platform::linux_desktop
