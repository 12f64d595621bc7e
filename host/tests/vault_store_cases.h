// Vault behaviour that must hold over any real credential store (the sim
// store in host_tests, the Secret Service in tests/secret_service): entries
// round trip exactly, absent is not an error, limits are refused before the
// store is touched, and the two entries are independent.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "store/vault.h"

namespace tovira::testing {

inline void run_vault_store_cases(platform::CredentialStore& store, const std::string& service) {
  using store::Vault;
  Vault vault(store, service, "Tovira host tests");
  const std::string user = store::kRefreshTokenUser;
  vault.remove(user);
  vault.remove(store::kDbKeyUser);

  // Absent before anything is written; deleting absent answers false.
  EXPECT_EQ(vault.get(user), std::nullopt);
  EXPECT_FALSE(vault.remove(user));

  // Texts that must come back byte for byte.
  struct Case {
    const char* name;
    std::string secret;
  };
  const Case cases[] = {
      {"ascii", "rt-0123456789abcdef"},
      {"umlauts and emoji", "T\xc3\xb6ken \xf0\x9f\x94\x91 \xc3\x9f"},
      {"embedded quote and backslash", "a'b\"c\\d"},
      {"1280 units exactly", std::string(1280, 'x')},
      {"640 emoji (1280 units)", [] {
         std::string s;
         for (int i = 0; i < 640; ++i) s += "\xf0\x9f\x98\x80";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault.set(user, c.secret);
    EXPECT_EQ(vault.get(user), c.secret);
  }

  // Over the limit: refused with the platform-limit text, previous value kept.
  vault.set(user, "keep-me");
  const std::string refused[] = {std::string(1281, 'x'), [] {
                                   std::string s;
                                   for (int i = 0; i < 641; ++i) s += "\xf0\x9f\x98\x80";
                                   return s;
                                 }()};
  for (const auto& secret : refused) {
    try {
      vault.set(user, secret);
      ADD_FAILURE() << "over-long secret was accepted";
    } catch (const store::VaultError& e) {
      EXPECT_STREQ(e.what(),
                   "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    }
    EXPECT_EQ(vault.get(user), "keep-me");
  }

  // Invalid UTF-8 cannot be encoded: refused, previous value kept.
  EXPECT_THROW(vault.set(user, std::string("bad \xff\xfe", 6)), store::VaultError);
  EXPECT_EQ(vault.get(user), "keep-me");

  // The two entries are independent.
  vault.set(store::kDbKeyUser, "k");
  EXPECT_TRUE(vault.remove(user));
  EXPECT_EQ(vault.get(user), std::nullopt);
  EXPECT_EQ(vault.get(store::kDbKeyUser), "k");
  EXPECT_TRUE(vault.remove(store::kDbKeyUser));
}

}  // namespace tovira::testing
