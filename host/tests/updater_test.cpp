// The updater through the headless harness: the real executable fetching
// manifests and packages from the backend stand-in on loopback, packages
// signed for each run with a throw-away minisign key.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness_client.h"
#include "update_fixture.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::read_file;
using testing::write_file;

// kRunning is the version the harness host reports as current, as the status test shows. kTarget
// is the platform key looked up in every manifest.
constexpr const char* kRunning = "0.1.15";
constexpr const char* kTarget = "linux-x86_64";

// Named by process id and test name; any folder left from a previous run is removed and made again
// empty.
fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tovira-updater-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string backend_binary() { return (fs::path(TOVIRA_BINARY).parent_path() / "tovira-backend").string(); }

// The notes default to "Fixes". A null notes value leaves the key out entirely, which the check
// then answers as "notes":null.
std::string manifest(const std::string& version, const Json& platforms, const Json& notes = "Fixes") {
  Json m = Json::object();
  m["version"] = version;
  if (!notes.is_null()) m["notes"] = notes;
  m["pub_date"] = "2026-12-01T10:00:00Z";
  m["platforms"] = platforms;
  return m.dump();
}

// One stand-in with a downloads folder, a signing key, and a harness host
// pointed at both. The host's temporary folder is private to the test, so
// what an install leaves there can be checked.
class UpdaterHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(backend_binary())) GTEST_SKIP() << "tovira-backend not built";
    if (!testing::minisign_available()) GTEST_SKIP() << "minisign not installed";
    root_ = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    downloads_ = root_ / "downloads";
    host_tmp_ = root_ / "host-tmp";
    fs::create_directories(downloads_);
    fs::create_directories(host_tmp_);
    key_ = std::make_unique<testing::SigningKey>(root_ / "key");
    stand_in_ = std::make_unique<testing::StandIn>(backend_binary(), downloads_);
  }

  void TearDown() override {
    host_.reset();
    stand_in_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  testing::HarnessClient& host(const std::string& backend_url = {}) {
    ::setenv("TOVIRA_DEV_BACKEND_URL", backend_url.empty() ? stand_in_->url().c_str() : backend_url.c_str(), 1);
    ::setenv("TOVIRA_DEV_UPDATE_PUBKEY", key_->public_key_setting().c_str(), 1);
    ::setenv("TMPDIR", host_tmp_.c_str(), 1);
    host_ = std::make_unique<testing::HarnessClient>((root_ / "data").string());
    ::unsetenv("TOVIRA_DEV_BACKEND_URL");
    ::unsetenv("TOVIRA_DEV_UPDATE_PUBKEY");
    ::unsetenv("TMPDIR");
    return *host_;
  }

  // Puts a package into the downloads folder; answers its URL.
  std::string put_package(const std::string& name, const std::string& bytes) {
    write_file(downloads_ / "desktop" / "packages" / name, bytes);
    return stand_in_->url() + "/storage/v1/object/public/downloads/desktop/packages/" + name;
  }
  fs::path package_path(const std::string& name) { return downloads_ / "desktop" / "packages" / name; }

  void put_manifest(const std::string& channel, const std::string& text) {
    // Each channel has its own manifest at desktop/<channel>/update.json.
    write_file(downloads_ / "desktop" / channel / "update.json", text);
  }

  std::vector<std::string> host_tmp_entries() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(host_tmp_)) out.push_back(e.path().filename().string());
    return out;
  }

  fs::path root_, downloads_, host_tmp_;
  std::unique_ptr<testing::SigningKey> key_;
  std::unique_ptr<testing::StandIn> stand_in_;
  std::unique_ptr<testing::HarnessClient> host_;
};

TEST_F(UpdaterHarness, StatusAnswersEnabledAndTheVersionEvenWithoutABackend) {
  // Port 9 on loopback has no listener. Status still answers enabled and the running version,
  // while a check fails.
  auto& h = host("http://127.0.0.1:9");  // nothing listens on the discard port
  Json status = h.call("updater_status");
  ASSERT_TRUE(status["ok"].get<bool>());
  EXPECT_EQ(status["value"].dump(), R"({"enabled":true,"currentVersion":"0.1.15"})");
  Json check = h.call("updater_check", {{"channel", "stable"}});
  EXPECT_FALSE(check["ok"].get<bool>());
}

// At start, stable announces the running version and beta a newer pre-release with German notes.
TEST_F(UpdaterHarness, CheckAnswersPerChannelAndVersion) {
  const Json platforms = {{kTarget, {{"url", "https://example.invalid/p.tar.gz"}, {"signature", "x"}}}};
  put_manifest("stable", manifest(kRunning, platforms));
  put_manifest("beta", manifest("0.2.0-beta.1", platforms, "Neu im Beta-Kanal"));
  auto& h = host();

  struct Case {
    const char* what;
    const char* channel;
    std::string manifest;  // written to the stable channel first when non-empty
    const char* expected;  // the answer's JSON, or the failure text
    bool ok;
  };
  // The cases run in order on one host. A case with a manifest overwrites stable, and cases
  // without one read whatever stable last held. Example: "v0.1.14" parses despite the v, is lower
  // than 0.1.15, and so answers null. "0.1.15-rc.1" is a pre-release of the running version and is
  // older too. Channel names are matched case-sensitively.
  const Case cases[] = {
      {"equal version", "stable", "", "null", true},
      {"other channel, other manifest", "beta", "", R"({"version":"0.2.0-beta.1","notes":"Neu im Beta-Kanal"})", true},
      {"capital S is not a channel", "Stable", "", "unbekannter Kanal", false},
      {"unknown channel", "nightly", "", "unbekannter Kanal", false},
      {"lower version", "stable", manifest("0.1.9", platforms), "null", true},
      {"lower with a v", "stable", manifest("v0.1.14", platforms), "null", true},
      {"higher version", "stable", manifest("0.1.16", platforms), R"({"version":"0.1.16","notes":"Fixes"})", true},
      {"missing notes", "stable", manifest("0.3.0", platforms, nullptr), R"({"version":"0.3.0","notes":null})", true},
      {"a pre-release of the running version is older", "stable",
       manifest("0.1.15-rc.1", platforms), "null", true},
      {"no entry for this platform", "stable",
       manifest("0.4.0", {{"windows-x86_64", {{"url", "https://example.invalid/p.exe"}, {"signature", "x"}}}}),
       "the platform `linux-x86_64` was not found in the update manifest", false},
      {"not JSON", "stable", "{version", "the update manifest is not valid JSON", false},
      {"unreadable version", "stable", manifest("latest", platforms), "the update manifest's version is not a version: latest",
       false},
      // Downloads are capped (1 MiB for a manifest, 512 MiB for a package):
      // a larger body fails instead of filling memory.
      {"a manifest over its cap", "stable", manifest("0.5.0", platforms, std::string(1u << 20, 'n')),
       "the download is larger than 1048576 bytes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.manifest.empty()) put_manifest("stable", c.manifest);
    Json reply = h.call("updater_check", {{"channel", c.channel}});
    ASSERT_EQ(reply["ok"].get<bool>(), c.ok) << reply.dump();
    if (c.ok) {
      EXPECT_EQ(reply["value"].dump(), c.expected);
    } else {
      EXPECT_EQ(reply["error"], c.expected);
    }
  }
  fs::remove(downloads_ / "desktop" / "stable" / "update.json");
  Json missing = h.call("updater_check", {{"channel", "stable"}});
  EXPECT_EQ(missing["error"], "the update manifest could not be fetched: status 404");
}

TEST_F(UpdaterHarness, InstallRefusalsInstallNothingAndLeaveNothing) {
  const std::string bytes = "tovira 0.2.0 package\n" + std::string(5000, 'p');
  const std::string url = put_package("tovira-0.2.0.tar.gz", bytes);
  const std::string good = key_->sign(package_path("tovira-0.2.0.tar.gz"), "timestamp:1 file:tovira-0.2.0.tar.gz version:0.2.0");

  testing::SigningKey other(root_ / "other-key");
  const std::string by_other = other.sign(package_path("tovira-0.2.0.tar.gz"), "version:0.2.0");
  const std::string old_release = key_->sign(package_path("tovira-0.2.0.tar.gz"), "version:0.1.9");
  const std::string unversioned = key_->sign(package_path("tovira-0.2.0.tar.gz"), "timestamp:1 file:tovira-0.2.0.tar.gz");
  std::string altered_comment = good;
  // Replaces the 13 characters of "version:0.2.0" in the signature text with "version:0.2.1". The
  // trusted comment then no longer matches what was signed with it.
  altered_comment.replace(altered_comment.find("version:0.2.0"), 13, "version:0.2.1");

  // A copy of the package with one byte changed after signing.
  std::string changed = bytes;
  // Flips the lowest bit of byte 10, so the file differs from the one the good signature was made
  // for.
  changed[10] ^= 1;
  const std::string changed_url = put_package("changed.tar.gz", changed);

  struct Case {
    const char* what;
    std::string url;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"signed by another key", url, base64(by_other), "the update was signed with another key"},
      {"no signature", url, "", "the update has no signature"},
      {"truncated signature", url, base64(good.substr(0, good.size() / 2)), "the update signature is malformed"},
      {"one byte changed after signing", changed_url, base64(good), "the update signature does not match the download"},
      {"download 404", stand_in_->url() + "/storage/v1/object/public/downloads/desktop/packages/gone.tar.gz",
       base64(good), "Download request failed with status: 404"},
      {"older release under a higher version", url, base64(old_release), "the signed package is not version 0.2.0"},
      {"trusted comment names no version", url, base64(unversioned), "the signed package is not version 0.2.0"},
      {"trusted comment altered", url, base64(altered_comment),
       "the trusted comment of the update signature was altered"},
      {"plain http to another host", "http://192.0.2.1/tovira-0.2.0.tar.gz", base64(good),
       "only https addresses are fetched: http refused"},
  };
  auto& h = host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_manifest("stable", manifest("0.2.0", {{kTarget, {{"url", c.url}, {"signature", c.signature}}}}));
    Json reply = h.call("updater_install", {{"channel", "stable"}});
    ASSERT_FALSE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_EQ(reply["error"], c.error);
    // After every refusal the installer recorded nothing and the host's temp folder is empty.
    EXPECT_TRUE(h.sim("update_installs")["value"].empty());
    EXPECT_TRUE(host_tmp_entries().empty());
  }
  // The signature is valid here, but with no entry for this platform the install fails before any
  // download.
  put_manifest("stable", manifest("0.2.0", {{"windows-x86_64", {{"url", url}, {"signature", base64(good)}}}}));
  Json no_entry = h.call("updater_install", {{"channel", "stable"}});
  EXPECT_EQ(no_entry["error"], "the platform `linux-x86_64` was not found in the update manifest");
  EXPECT_TRUE(h.sim("update_installs")["value"].empty());
}

// Three signature forms are accepted: the base64 of the pre-hashed signature file, the base64 of a
// legacy one, and the signature file's text unencoded.
TEST_F(UpdaterHarness, InstallHandsExactlyTheVerifiedBytesToTheInstaller) {
  const std::string bytes = "tovira 0.2.0 package\n" + std::string(70000, 'q');
  const std::string url = put_package("tovira-0.2.0.tar.gz", bytes);
  auto& h = host();

  struct Case {
    const char* what;
    bool legacy;
    bool base64_form;
  };
  const Case cases[] = {{"pre-hashed, as manifests carry it (base64)", false, true},
                        {"legacy form", true, true},
                        {"signature file text as it stands", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sig = key_->sign(package_path("tovira-0.2.0.tar.gz"), "timestamp:1 version:0.2.0", c.legacy);
    put_manifest("stable", manifest("0.2.0", {{kTarget, {{"url", url}, {"signature", c.base64_form ? base64(sig) : sig}}}}));
    Json reply = h.call("updater_install", {{"channel", "stable"}});
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_TRUE(reply["value"].is_null());
    // Each install hands the installer version 0.2.0 in passive mode with a restart. The package
    // sits in a private folder (0700) as a private file (0600), inside a subfolder of host_tmp_,
    // under its download name and with exactly the served bytes.
    Json installs = h.sim("update_installs")["value"];
    ASSERT_EQ(installs.size(), 1u);
    const Json& rec = installs[0];
    EXPECT_EQ(rec["version"], "0.2.0");
    EXPECT_EQ(rec["mode"], "passive");
    EXPECT_EQ(rec["folderMode"], "0700");
    EXPECT_EQ(rec["fileMode"], "0600");
    EXPECT_EQ(rec["restart"], true);
    fs::path installed = rec["package"].get<std::string>();
    EXPECT_EQ(installed.parent_path().parent_path(), host_tmp_);
    EXPECT_EQ(installed.filename(), "tovira-0.2.0.tar.gz");
    EXPECT_EQ(read_file(installed), bytes);
    // Removes that subfolder, so the next case can again expect exactly one install record and the
    // final check can expect an empty folder.
    fs::remove_all(installed.parent_path());
  }

  // Nothing newer: null, and nothing is installed or restarted.
  put_manifest("stable", manifest(kRunning, {{kTarget, {{"url", url}, {"signature", "x"}}}}));
  // With an equal version the install answers ok with null. The placeholder signature "x" does not
  // fail it, and no record or temp entry is made.
  Json none = h.call("updater_install", {{"channel", "stable"}});
  ASSERT_TRUE(none["ok"].get<bool>());
  EXPECT_TRUE(none["value"].is_null());
  EXPECT_TRUE(h.sim("update_installs")["value"].empty());
  EXPECT_TRUE(host_tmp_entries().empty());
}

TEST_F(UpdaterHarness, AFailingInstallerLeavesNoPackageBehind) {
  const std::string url = put_package("tovira-0.2.0.tar.gz", "package");
  std::string sig = key_->sign(package_path("tovira-0.2.0.tar.gz"), "version:0.2.0");
  put_manifest("stable", manifest("0.2.0", {{kTarget, {{"url", url}, {"signature", base64(sig)}}}}));
  auto& h = host();
  // Makes the simulated installer fail with the given text. The reply carries that text as its
  // error, and the downloaded package is removed from the temp folder.
  h.sim("update_install_failure", {{"text", "Installer konnte nicht gestartet werden"}});
  Json reply = h.call("updater_install", {{"channel", "stable"}});
  EXPECT_EQ(reply["error"], "Installer konnte nicht gestartet werden");
  EXPECT_TRUE(host_tmp_entries().empty());
}

}  // namespace
}  // namespace tovira
