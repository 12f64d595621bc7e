// The credential vault over the linux platform's libsecret store, against a
// real Secret Service (started by run.sh beside this file; never run it
// against your own keyring). The same contract cases as the sim store run
// here, plus the attributes other programs see.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/linux/secret_store.h"
#include "store/vault.h"
#include "vault_store_cases.h"

namespace tovira {
namespace {

// The linux platform's credential store (service "at.qelt.widget", one item
// per target, account = user name).
using SecretServiceStore = platform::linux_desktop::SecretStore;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(VaultSecretService, KeepsTheVaultContract) {
  SecretServiceStore store;
  testing::run_vault_store_cases(store, "at.qelt.widget");
}

TEST(VaultSecretService, ItemCarriesServiceAndAccount) {
  SecretServiceStore store;
  store::Vault vault(store, "at.qelt.widget", "Tovira host tests");
  vault.set(store::kRefreshTokenUser, "visible-to-secret-tool");
  std::string found = run("secret-tool search --all service at.qelt.widget account refresh-token 2>&1");
  EXPECT_NE(found.find("account = refresh-token"), std::string::npos) << found;
  // One item per target: a second write replaces, it does not add.
  vault.set(store::kRefreshTokenUser, "second");
  std::string again = run("secret-tool search --all service at.qelt.widget account refresh-token 2>&1");
  size_t items = 0;
  for (size_t at = again.find("account = refresh-token"); at != std::string::npos;
       at = again.find("account = refresh-token", at + 1)) {
    ++items;
  }
  EXPECT_EQ(items, 1u) << again;
  EXPECT_EQ(vault.get(store::kRefreshTokenUser), "second");
  EXPECT_TRUE(vault.remove(store::kRefreshTokenUser));
  EXPECT_EQ(vault.get(store::kRefreshTokenUser), std::nullopt);
}

TEST(VaultSecretService, DbKeySurvivesANewStoreInstance) {
  std::string key;
  {
    SecretServiceStore store;
    store::Vault vault(store, "at.qelt.widget", "Tovira host tests");
    vault.remove(store::kDbKeyUser);
    key = store::get_or_create_db_key(vault, [](std::span<uint8_t> out) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i);
    });
  }
  SecretServiceStore store;
  store::Vault vault(store, "at.qelt.widget", "Tovira host tests");
  EXPECT_EQ(vault.get(store::kDbKeyUser), key);
  EXPECT_TRUE(vault.remove(store::kDbKeyUser));
}

}  // namespace
}  // namespace tovira
