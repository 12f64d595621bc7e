// The vault on the Windows Credential Manager: what is stored reads back
// byte for byte (non-ASCII text, the largest secret the limits allow), the
// entry has the attributes other programs see, and absence is no error.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <string>
#include <vector>

#include "platform/windows/secret_store.h"
#include "platform/windows/text.h"
#include "store/vault.h"
#include "windows_test_support.h"

namespace tovira::platform::windows {
namespace {

using store::Vault;
using store::VaultError;

class CredentialManager : public ::testing::Test {
 protected:
  // A service name of this test alone, so no real entry is touched.
  std::string service = windows_test::unique_name("at.qelt.widget.test");
  CredentialManagerStore store;
  Vault vault{store, service, "tovira test 0.1.15"};

  void TearDown() override {
    for (const char* user : {store::kRefreshTokenUser, store::kDbKeyUser}) {
      try {
        vault.remove(user);
      } catch (...) {
      }
    }
  }

  // The entry as the Credential Manager holds it.
  struct Stored {
    DWORD type = 0, persist = 0, flags = 0;
    std::wstring target, user, alias, comment;
    std::vector<uint8_t> blob;
  };
  std::optional<Stored> raw(const std::string& user) {
    PCREDENTIALW c = nullptr;
    if (!CredReadW(widen(vault.target(user)).c_str(), CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
    Stored s;
    s.type = c->Type;
    s.persist = c->Persist;
    s.flags = c->Flags;
    s.target = c->TargetName ? c->TargetName : L"";
    s.user = c->UserName ? c->UserName : L"";
    s.alias = c->TargetAlias ? c->TargetAlias : L"";
    s.comment = c->Comment ? c->Comment : L"";
    s.blob.assign(c->CredentialBlob, c->CredentialBlob + c->CredentialBlobSize);
    CredFree(c);
    return s;
  }
};

TEST_F(CredentialManager, TokensRoundTripExactlyAndTheEntryHasTheDocumentedAttributes) {
  struct Case {
    const char* name;
    std::string token;
  };
  const std::string max_bmp(1280, 'x');
  std::string max_astral;  // 640 characters outside the BMP: 1280 UTF-16 units
  for (int i = 0; i < 640; ++i) max_astral += "\xF0\x9F\x94\x91";  // U+1F511
  const std::vector<Case> cases = {
      {"ascii", "eyJhbGciOiJIUzI1NiJ9.refresh.token"},
      {"non-ASCII", "Jürgen-Łódź-東京-🔑-\xE2\x80\x8B"},
      {"maximum of 1280 UTF-16 units", max_bmp},
      {"maximum with surrogate pairs", max_astral},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault.set(store::kRefreshTokenUser, c.token);
    EXPECT_EQ(vault.get(store::kRefreshTokenUser), c.token);

    auto stored = raw(store::kRefreshTokenUser);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, DWORD(CRED_TYPE_GENERIC));
    EXPECT_EQ(stored->persist, DWORD(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(stored->target, widen(std::string("refresh-token.") + service));
    EXPECT_EQ(stored->user, L"refresh-token");
    EXPECT_EQ(stored->alias, L"");
    EXPECT_EQ(stored->comment, L"tovira test 0.1.15");
    // The blob is the token as UTF-16 little-endian, without a terminator.
    const std::wstring wide = widen(c.token);
    std::vector<uint8_t> expected;
    for (wchar_t u : wide) {
      expected.push_back(uint8_t(u & 0xff));
      expected.push_back(uint8_t(u >> 8));
    }
    EXPECT_EQ(stored->blob, expected);
  }
}

TEST_F(CredentialManager, ATokenOverTheLimitIsRefusedAndTheOldOneStays) {
  vault.set(store::kRefreshTokenUser, "old");
  try {
    vault.set(store::kRefreshTokenUser, std::string(1281, 'y'));
    FAIL() << "no error";
  } catch (const VaultError& e) {
    EXPECT_STREQ(e.what(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  }
  EXPECT_EQ(vault.get(store::kRefreshTokenUser), "old");
}

TEST_F(CredentialManager, AnAbsentEntryIsNothingAndRemovingTwiceIsNoError) {
  EXPECT_EQ(vault.get(store::kRefreshTokenUser), std::nullopt);
  const auto missing = store.read(vault.target(store::kRefreshTokenUser));
  EXPECT_EQ(missing.status, CredentialResult::Status::NotFound);
  EXPECT_EQ(missing.detail, "Windows ERROR_NOT_FOUND");

  vault.set(store::kRefreshTokenUser, "first");
  vault.set(store::kRefreshTokenUser, "second");
  EXPECT_EQ(vault.get(store::kRefreshTokenUser), "second");
  EXPECT_TRUE(vault.remove(store::kRefreshTokenUser));
  EXPECT_EQ(vault.get(store::kRefreshTokenUser), std::nullopt);
  EXPECT_FALSE(vault.remove(store::kRefreshTokenUser));
}

TEST_F(CredentialManager, TheDatabaseKeyIsMadeOnceAndReadBackUnchanged) {
  CredentialManagerStore other;
  int draws = 0;
  auto random = [&](std::span<uint8_t> out) {
    ++draws;
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7);  // 0x00, 0x07, ...: leading zeros
  };
  const std::string key = store::get_or_create_db_key(vault, random);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.substr(0, 6), "00070e");
  // A second start (another store object, same entry) reads it and draws nothing.
  Vault again(other, service, "tovira test 0.1.15");
  EXPECT_EQ(store::get_or_create_db_key(again, random), key);
  EXPECT_EQ(draws, 1);
}

TEST_F(CredentialManager, ABlobThatIsNotUtf16IsReportedNotReturned) {
  // Another program stored an odd number of bytes under our target name.
  std::wstring target = widen(vault.target(store::kRefreshTokenUser));
  std::wstring user = L"refresh-token";
  uint8_t odd[3] = {0x41, 0x00, 0x42};
  CREDENTIALW c{};
  c.Type = CRED_TYPE_GENERIC;
  c.TargetName = target.data();
  c.UserName = user.data();
  c.Persist = CRED_PERSIST_ENTERPRISE;
  c.CredentialBlobSize = 3;
  c.CredentialBlob = odd;
  ASSERT_TRUE(CredWriteW(&c, 0));
  try {
    vault.get(store::kRefreshTokenUser);
    FAIL() << "no error";
  } catch (const VaultError& e) {
    EXPECT_STREQ(e.what(), "Data is not UTF-8 encoded");
  }
}

}  // namespace
}  // namespace tovira::platform::windows
