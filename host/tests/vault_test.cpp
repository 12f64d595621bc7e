// The credential vault: encoding, limits, error texts and the database
// passphrase, on the sim credential store and through the auth_token_*
// commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/config.h"
#include "app/host.h"
#include "harness_client.h"
#include "platform/sim/sim_platform.h"
#include "store/utf16.h"
#include "store/vault.h"
#include "vault_store_cases.h"

namespace tovira {
namespace {

using platform::Credential;
using platform::CredentialResult;
using platform::CredentialStore;

// Counts the calls that reach the platform store.
class CountingStore : public CredentialStore {
 public:
  // Holds only a reference, so the wrapped store must outlive this wrapper; each call is counted
  // first and then handed on unchanged, and the inner result is returned as it came.
  explicit CountingStore(CredentialStore& inner) : inner_(inner) {}
  CredentialResult read(const std::string& t) override { ++reads; return inner_.read(t); }
  CredentialResult write(const Credential& c) override {
    ++writes;
    // The copy is taken before the inner write runs, so it holds the shape the vault built even
    // when the platform call then fails.
    last_written = c;
    return inner_.write(c);
  }
  CredentialResult remove(const std::string& t) override { ++removes; return inner_.remove(t); }
  // Counters start at zero for each instance; tests compare them after a run to prove whether the
  // vault reached the platform at all.
  int reads = 0, writes = 0, removes = 0;
  Credential last_written;

 private:
  CredentialStore& inner_;
};

// The same shared cases that a real credential store must pass, run here on the sim store.
TEST(Vault, SimStoreKeepsTheVaultContract) {
  platform::sim::SimPlatform sim;
  testing::run_vault_store_cases(sim.credentials(), "at.qelt.widget");
}

TEST(Vault, EntryHasTheCredentialManagerShape) {
  platform::sim::SimPlatform sim;
  CountingStore store(sim.credentials());
  // The target is the user name, a dot and the service: "refresh-token" + "." + "at.qelt.widget"
  // gives the target checked below.
  store::Vault vault(store, "at.qelt.widget", "Tovira host 0.1.15");
  // 'A' followed by the two-byte UTF-8 form of U+00E4; as UTF-16 little endian that is the four
  // bytes 41 00 E4 00 expected in the stored blob.
  vault.set(store::kRefreshTokenUser, "A\xc3\xa4");
  const Credential& c = store.last_written;
  EXPECT_EQ(c.target, "refresh-token.at.qelt.widget");
  EXPECT_EQ(c.user_name, "refresh-token");
  EXPECT_EQ(c.target_alias, "");
  EXPECT_EQ(c.comment, "Tovira host 0.1.15");
  // UTF-16 little endian, no terminator. (The vault wipes its own copy after
  // the call; the store keeps what it was given.)
  CredentialResult stored = sim.credentials().read("refresh-token.at.qelt.widget");
  EXPECT_EQ(stored.blob, (std::vector<uint8_t>{'A', 0, 0xE4, 0}));
}

TEST(Vault, LimitsAreCheckedBeforeAnyPlatformCall) {
  platform::sim::SimPlatform sim;
  // One counting store is shared by every vault in the table, so the counts at the end cover all
  // five refusals together.
  CountingStore store(sim.credentials());
  struct Case {
    const char* name;
    std::string service, comment, user, secret, error;
  };
  // Each limit is passed by exactly one: 1281 ASCII characters are 2562 UTF-16 bytes against 2560,
  // 257 against 256, 514 against 513, and the target "u" + "." + 32767 characters is 32769 long.
  const Case cases[] = {
      {"secret over 2560 bytes", "s", "c", "u", std::string(1281, 'x'),
       "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      {"comment over 256", "s", std::string(257, 'c'), "u", "x",
       "Attribute 'comment' is longer than platform limit of 256 chars"},
      {"user name over 513", "s", "c", std::string(514, 'u'), "x",
       "Attribute 'user' is longer than platform limit of 513 chars"},
      {"target over 32767", std::string(32767, 's'), "c", "u", "x",
       "Attribute 'target' is longer than platform limit of 32767 chars"},
      {"secret not UTF-8", "s", "c", "u", std::string("\xc3\x28", 2), "Attribute password is invalid: not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Service and comment are constructor arguments, so each case needs its own vault.
    store::Vault vault(store, c.service, c.comment);
    try {
      vault.set(c.user, c.secret);
      ADD_FAILURE() << "accepted";
    } catch (const store::VaultError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // Zero reads as well as zero writes: set does not even look up the old entry before refusing.
  EXPECT_EQ(store.writes, 0);
  EXPECT_EQ(store.reads, 0);
}

TEST(Vault, PlatformFailuresHaveTheirTextForms) {
  platform::sim::SimPlatform sim;
  store::Vault vault(sim.credentials(), "at.qelt.widget", "c");
  // From here each store call fails with this text; the vault adds the prefix "Platform secure
  // storage failure: " for get, set and remove alike.
  sim.control("credential_failure", {{"text", "Windows error code 5"}});
  // One pass per operation; a call that returns normally falls through to the failure.
  for (auto op : {0, 1, 2}) {
    try {
      if (op == 0) vault.get("refresh-token");
      if (op == 1) vault.set("refresh-token", "x");
      if (op == 2) vault.remove("refresh-token");
      ADD_FAILURE() << "op " << op << " succeeded";
    } catch (const store::VaultError& e) {
      EXPECT_STREQ(e.what(), "Platform secure storage failure: Windows error code 5");
    }
  }
  // The noSession flag selects the other prefix, "Couldn't access platform secure storage: ".
  sim.control("credential_failure", {{"text", "Windows ERROR_NO_SUCH_LOGON_SESSION"}, {"noSession", true}});
  try {
    vault.get("refresh-token");
    ADD_FAILURE();
  } catch (const store::VaultError& e) {
    EXPECT_STREQ(e.what(), "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION");
  }
}

TEST(Vault, UndecodableBlobIsAnErrorNotAbsent) {
  platform::sim::SimPlatform sim;
  store::Vault vault(sim.credentials(), "svc", "c");
  // Blobs are written straight into the sim store, past the vault's encoder; bytes are little
  // endian, so {0x00, 0xD8} is the single unit 0xD800.
  const std::vector<std::vector<uint8_t>> blobs = {
      {'a', 0, 'b'},                // odd length
      {0x00, 0xD8},                 // lone high surrogate
      {0x00, 0xDC, 'a', 0},         // lone low surrogate
      {0x00, 0xD8, 'a', 0},         // high surrogate followed by a letter
  };
  for (const auto& blob : blobs) {
    // Same target the vault uses for refresh-token on service "svc"; each pass overwrites the
    // previous blob.
    sim.credentials().write(Credential{"refresh-token.svc", "refresh-token", "", "", blob});
    try {
      vault.get("refresh-token");
      ADD_FAILURE() << "decoded";
    } catch (const store::VaultError& e) {
      // A blob that cannot be decoded throws rather than being reported as absent.
      EXPECT_STREQ(e.what(), "Data is not UTF-8 encoded");
    }
  }
}

TEST(Vault, DbKeyIsMadeOnceAndReadBackWithoutWriting) {
  platform::sim::SimPlatform sim;
  CountingStore store(sim.credentials());
  store::Vault vault(store, "at.qelt.widget", "c");
  // Bytes below 16 get a leading zero, so the text is always 64 digits.
  auto random = [](std::span<uint8_t> out) {
    // Byte i becomes i * 8: 0x00, 0x08, 0x10, ... up to i = 31, 248 = 0xf8; 32 bytes printed as
    // two lowercase hex digits each give the 64 characters below.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 8);
  };
  std::string key = store::get_or_create_db_key(vault, random);
  EXPECT_EQ(key, "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
  // The first call finds no key, makes one and stores it once under the local-db-key target.
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(store.last_written.target, "local-db-key.at.qelt.widget");
  // The second call reads the stored key back and writes nothing new.
  EXPECT_EQ(store::get_or_create_db_key(vault, random), key);
  EXPECT_EQ(store.writes, 1);

  // With the system generator: 64 characters of 0-9a-f.
  platform::sim::SimPlatform other;
  // A second sim platform has its own empty store, so a key is generated there too.
  store::Vault fresh(other.credentials(), "at.qelt.widget", "c");
  std::string made = store::get_or_create_db_key(fresh, [&](std::span<uint8_t> out) { other.random_bytes(out); });
  ASSERT_EQ(made.size(), 64u);
  EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A stored key is returned as it is, whatever its form.
  fresh.set(store::kDbKeyUser, "not hex at all");
  // An existing entry is returned without any check of its length or digits.
  EXPECT_EQ(store::get_or_create_db_key(fresh, random), "not hex at all");
}

TEST(Vault, DbKeyIsNotReturnedWhenItCannotBeStored) {
  platform::sim::SimPlatform sim;
  store::Vault vault(sim.credentials(), "at.qelt.widget", "c");
  sim.control("credential_failure", {{"text", "denied"}});
  // The generator leaves the buffer untouched; since the store refuses the write, the function
  // throws instead of returning a key that was never saved.
  EXPECT_THROW(store::get_or_create_db_key(vault, [](std::span<uint8_t>) {}), store::VaultError);
}

TEST(Vault, WindowsErrorDetails) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION"}, {1168, "Windows ERROR_NOT_FOUND"},
      {2202, "Windows ERROR_BAD_USERNAME"},          {1004, "Windows ERROR_INVALID_FLAGS"},
      {87, "Windows ERROR_INVALID_PARAMETER"},       {5, "Windows error code 5"},
  };
  // Known codes map to their symbolic names; any other code falls back to "Windows error code N".
  for (const auto& [code, text] : cases) EXPECT_EQ(store::windows_error_detail(code), text) << code;
}

TEST(Utf16, ConversionsAreStrict) {
  struct Case {
    const char* name;
    std::string utf8;
    bool valid;
    size_t units;
  };
  // Unit counts: a four-byte sequence becomes a surrogate pair (2 units), an embedded NUL is an
  // ordinary unit, and every form the table marks invalid is refused by both length and encoder.
  const Case cases[] = {
      {"empty", "", true, 0},
      {"ascii", "abc", true, 3},
      {"two-byte", "\xc3\xa4", true, 1},
      {"three-byte", "\xe2\x82\xac", true, 1},
      {"four-byte (pair)", "\xf0\x9f\x94\x91", true, 2},
      {"embedded NUL", std::string("a\0b", 3), true, 3},
      {"lone continuation", "\x80", false, 0},
      {"overlong slash", "\xc0\xaf", false, 0},
      {"overlong three-byte", "\xe0\x80\xaf", false, 0},
      {"encoded surrogate", "\xed\xa0\x80", false, 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false, 0},
      {"truncated", "\xe2\x82", false, 0},
      {"invalid lead byte", "\xff", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto units = store::utf16_length(c.utf8);
    auto encoded = store::utf8_to_utf16le(c.utf8);
    ASSERT_EQ(units.has_value(), c.valid);
    ASSERT_EQ(encoded.has_value(), c.valid);
    // Invalid input stops after the validity checks; valid input must give 2 bytes per unit and
    // round trip byte for byte.
    if (!c.valid) continue;
    EXPECT_EQ(*units, c.units);
    EXPECT_EQ(encoded->size(), c.units * 2);
    EXPECT_EQ(store::utf16le_to_utf8(*encoded), c.utf8);
  }
}

// --- the auth_token_* commands --------------------------------------------

class AuthTokenCommands : public ::testing::Test {
 protected:
  AuthTokenCommands() : host(sim, builtin_config()) { host.start(); }
  // The answer is read as soon as invoke returns, so this helper relies on the callback having run
  // by then; otherwise a default Outcome comes back.
  Outcome call(const std::string& cmd, const Json& args = Json::object()) {
    Outcome out;
    host.invoke("panel", cmd, args, [&out](const Outcome& o) { out = o; });
    return out;
  }
  // Declared before host so it is built first and destroyed last; the host is built on it.
  platform::sim::SimPlatform sim;
  Host host;
};

TEST_F(AuthTokenCommands, TokenLifecycle) {
  struct Step {
    const char* cmd;
    Json args;
    bool ok;
    // null for a successful step with no answer; for a refused step, a JSON string holding the
    // error text.
    Json value;  // the answer, or the error text
  };
  const std::string non_ascii = "r\xc3\xa9" "fresh \xe2\x9c\x93 \xf0\x9f\x94\x91";
  // Order matters: get and clear on an absent token succeed with null, refused sets leave "first"
  // in place, 1280 units is accepted as the exact limit, and clearing twice is not an error.
  const Step steps[] = {
      {"auth_token_get", Json::object(), true, nullptr},
      {"auth_token_clear", Json::object(), true, nullptr},
      {"auth_token_set", {{"token", "first"}}, true, nullptr},
      {"auth_token_set", {{"token", ""}}, false, "leeres Token"},
      {"auth_token_get", Json::object(), true, "first"},
      {"auth_token_set", {{"token", std::string(1281, 'x')}}, false,
       "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      {"auth_token_set", {{"token", std::string("\xff\xfe", 2)}}, false,
       "Attribute password is invalid: not valid UTF-8"},
      {"auth_token_get", Json::object(), true, "first"},
      {"auth_token_set", {{"token", 42}}, false,
       "invalid args `token` for command `auth_token_set`: invalid type: number, expected a string"},
      {"auth_token_set", Json::object(), false,
       "invalid args `token` for command `auth_token_set`: missing required key token"},
      {"auth_token_set", {{"token", non_ascii}}, true, nullptr},
      {"auth_token_get", Json::object(), true, non_ascii},
      {"auth_token_set", {{"token", std::string(1280, 'y')}}, true, nullptr},
      {"auth_token_get", Json::object(), true, std::string(1280, 'y')},
      {"auth_token_clear", Json::object(), true, nullptr},
      {"auth_token_get", Json::object(), true, nullptr},
      {"auth_token_clear", Json::object(), true, nullptr},
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(i++) + " " + s.cmd);
    Outcome out = call(s.cmd, s.args);
    // ASSERT ends the run at the first mismatch, since every later step depends on the state left
    // by earlier ones.
    ASSERT_EQ(out.ok, s.ok) << out.error;
    if (s.ok) {
      EXPECT_EQ(out.value, s.value);
    } else {
      EXPECT_EQ(out.error, s.value.get<std::string>());
    }
  }
}

// Failed get, clear and set leave the stored token untouched, so once the failure text is emptied
// the earlier "keep" is read back.
TEST_F(AuthTokenCommands, StoreFailuresAreAnsweredAsText) {
  ASSERT_TRUE(call("auth_token_set", {{"token", "keep"}}).ok);
  sim.control("credential_failure", {{"text", "backend gone"}});
  for (const char* cmd : {"auth_token_get", "auth_token_clear"}) {
    Outcome out = call(cmd);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Platform secure storage failure: backend gone") << cmd;
  }
  EXPECT_EQ(call("auth_token_set", {{"token", "new"}}).error, "Platform secure storage failure: backend gone");
  sim.control("credential_failure", {{"text", ""}});
  EXPECT_EQ(call("auth_token_get").value, "keep");
}

TEST(AuthTokenHarness, TokenSurvivesARestart) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs apart; removing first drops any token a previous run
  // left.
  fs::path dir = fs::temp_directory_path() / ("tovira-vault-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    // Each client lives in its own scope, so the first is gone before the second starts over the
    // same folder.
    testing::HarnessClient host(dir.string());
    ASSERT_TRUE(host.call("auth_token_set", {{"token", "\xc3\xbc-token"}})["ok"].get<bool>());
  }
  {
    testing::HarnessClient host(dir.string());
    EXPECT_EQ(host.call("auth_token_get")["value"], "\xc3\xbc-token");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovira
