// Diagnostics through the headless harness: the consent file and its
// commands, and the crash path end to end (a real SIGSEGV of the host, the
// report sent at the next start to a loopback sink, only with consent).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "harness_client.h"
#include "report_sink.h"
#include "update_fixture.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The folder name holds the process id and the test's name, and any leftover from an earlier run
// is removed first so each test starts without files.
fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tovira-diagnostics-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The consent file sits under the roaming part of the data folder, per application id.
fs::path consent_file(const fs::path& data) { return data / "roaming" / "at.qelt.widget" / "diagnostics.json"; }

TEST(DiagnosticsConsent, FileAndCommands) {
  const fs::path data = fresh_dir("consent");
  {
    testing::HarnessClient host(data.string());
    // Without a consent file the consent reads as false.
    EXPECT_EQ(host.call("diagnostics_consent")["value"], false);  // no file
    ASSERT_TRUE(host.call("diagnostics_set_consent", {{"enabled", true}})["ok"].get<bool>());
    // The file is written as compact JSON with a single member.
    EXPECT_EQ(read_file(consent_file(data)), R"({"consent":true})");
    EXPECT_EQ(host.call("diagnostics_consent")["value"], true);
    // An argument of the wrong type is refused with an error that names the argument, the command
    // and the expected type.
    Json wrong = host.call("diagnostics_set_consent", {{"enabled", "yes"}});
    EXPECT_EQ(wrong["error"],
              "invalid args `enabled` for command `diagnostics_set_consent`: invalid type: string, expected a boolean");
  }
  {
    testing::HarnessClient host(data.string());
    EXPECT_EQ(host.call("diagnostics_consent")["value"], true);  // survives a restart
    // Turning consent off rewrites the file instead of deleting it.
    host.call("diagnostics_set_consent", {{"enabled", false}});
    EXPECT_EQ(read_file(consent_file(data)), R"({"consent":false})");
  }

  struct Case {
    const char* what;
    std::string file;
    bool consent;
  };
  // Only a JSON object whose consent member is the boolean true counts as consent; strings,
  // arrays, empty or broken files read as false, and extra members do not matter.
  const Case cases[] = {
      {"consent as a string", R"({"consent":"true"})", false},
      {"empty file", "", false},
      {"not JSON", "{consent", false},
      {"other members are ignored", R"({"consent":true,"other":1})", true},
      {"an array", "[true]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written before the host starts, so what is tested is only how the host reads it
    // at start.
    write_file(consent_file(data), c.file);
    testing::HarnessClient host(data.string());
    EXPECT_EQ(host.call("diagnostics_consent")["value"], c.consent);
    EXPECT_EQ(read_file(consent_file(data)), c.file);  // never repaired at start
  }
}

TEST(DiagnosticsConsent, AnUnwritableFileAnswersTheErrorAndTheFlagStillChanges) {
  const fs::path data = fresh_dir("unwritable");
  // A directory at the file's path makes the write fail, while the folders above it exist.
  fs::create_directories(consent_file(data));  // a folder where the file belongs
  testing::HarnessClient host(data.string());
  // The reply reports the failed write but the in-memory flag is still set, as the next call
  // shows.
  Json reply = host.call("diagnostics_set_consent", {{"enabled", true}});
  EXPECT_FALSE(reply["ok"].get<bool>());
  EXPECT_FALSE(reply["error"].get<std::string>().empty());
  EXPECT_EQ(host.call("diagnostics_consent")["value"], true);
}

TEST(DiagnosticsConsent, TestPanicIsNotAvailableAndTheHostKeepsRunning) {
  testing::HarnessClient host(fresh_dir("panic").string());
  // The test-panic command answers an error instead of crashing the host, and a later command is
  // still served.
  Json reply = host.call("diagnostics_test_panic");
  EXPECT_EQ(reply["error"], "nicht verfügbar");
  EXPECT_TRUE(host.call("diagnostics_consent")["ok"].get<bool>());
}

// The host runs from a copy under a home folder, so the program's own path
// in the report would name the user unless it is scrubbed.
class CrashPath : public ::testing::Test {
 protected:
  // Each test copies the host binary under a folder named like a user's home, so a path left
  // unscrubbed in a report would contain "alice-tovira".
  void SetUp() override {
    root_ = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    binary_ = root_ / "home" / "alice-tovira" / "app" / "tovira";
    fs::create_directories(binary_.parent_path());
    fs::copy_file(TOVIRA_BINARY, binary_);
    data_ = root_ / "data";
  }
  // Errors while removing are collected in ec and ignored, so cleanup never fails a test.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::unique_ptr<testing::HarnessClient> start(int sink_port) {
    const std::string dsn = "http://publickey1@127.0.0.1:" + std::to_string(sink_port) + "/42";
    ::setenv("TOVIRA_DEV_CRASH_DSN", dsn.c_str(), 1);
    auto host = std::make_unique<testing::HarnessClient>(data_.string(), std::vector<std::string>{}, binary_.string());
    ::unsetenv("TOVIRA_DEV_CRASH_DSN");
    return host;
  }

  // Gives the host personal data to hold, then kills it with SIGSEGV.
  void crash(testing::HarnessClient& host) {
    // A session token and a task row with a name and an e-mail are given to the host; the report
    // test later checks that none of these strings reach the sink.
    ASSERT_TRUE(host.call("auth_token_set", {{"token", "eyWuuKaoJkTMEjF1JxO8.secret-session-token"}})["ok"].get<bool>());
    host.call("local_db_save_rows",
              {{"table", "tasks"}, {"rows", Json::array({{{"id", "t1"}, {"title", "Geschenk für Lena kaufen"},
                                                           {"note", "lena@example.com"}}})}});
    ::kill(host.pid(), SIGSEGV);
    // wait_status reaps the host, and the checks confirm it died from the signal rather than
    // exiting.
    const int status = host.wait_status();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }

  // Where a crash report waits on disk until the next start decides about it.
  fs::path pending() const { return data_ / "local" / "at.qelt.widget" / "crash-reports" / "crash-report.json"; }

  fs::path root_, binary_, data_;
};

TEST_F(CrashPath, WithConsentOneScrubbedReportLeavesAtTheNextStart) {
  testing::ReportSink sink;
  {
    auto host = start(sink.port());
    host->call("diagnostics_set_consent", {{"enabled", true}});
    crash(*host);
  }
  // The crash leaves one stored report, and the sink has seen nothing yet.
  ASSERT_TRUE(fs::exists(pending()));
  EXPECT_TRUE(sink.received().empty());  // nothing leaves the dying process

  auto host = start(sink.port());
  EXPECT_TRUE(host->call("diagnostics_consent")["value"].get<bool>());
  // wait_for blocks until one report has arrived at the sink and returns what it has by then.
  auto reports = sink.wait_for(1);
  ASSERT_EQ(reports.size(), 1u);
  // The request path comes from project id 42 in the address, and the header carries the key.
  EXPECT_EQ(reports[0].request_line, "POST /api/42/envelope/ HTTP/1.1");
  EXPECT_NE(reports[0].headers.find("sentry_key=publickey1"), std::string::npos);
  const std::string& body = reports[0].body;
  for (const char* secret : {"Geschenk", "Lena", "lena@example.com", "eyWuuKaoJkTMEjF1JxO8", "secret-session-token",
                             "alice-tovira"}) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }
  // The envelope's last line is the event.
  std::string event_line = body.substr(0, body.size() - 1);
  event_line = event_line.substr(event_line.rfind('\n') + 1);
  Json event = Json::parse(event_line);
  // Release and environment are fixed values the host puts into every event.
  EXPECT_EQ(event["release"], "qelt-task-desktop@0.1.15");
  EXPECT_EQ(event["environment"], "beta");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
  // The binary's copied path appears with the user folder replaced.
  EXPECT_NE(event["debug_meta"]["images"][0]["code_file"].get<std::string>().find("/home/[user]/app/tovira"),
            std::string::npos);
  // Once sent, the stored report is gone.
  EXPECT_FALSE(fs::exists(pending()));

  // Sent once: a further start sends nothing more.
  host.reset();
  auto again = start(sink.port());
  EXPECT_TRUE(again->call("diagnostics_consent")["ok"].get<bool>());
  EXPECT_EQ(sink.received().size(), 1u);
}

// Without consent the stored report is deleted at the next start and never sent.
TEST_F(CrashPath, WithoutConsentNothingIsSentAndTheStoredReportIsDeleted) {
  testing::ReportSink sink;
  {
    auto host = start(sink.port());
    host->call("diagnostics_set_consent", {{"enabled", false}});
    crash(*host);
  }
  ASSERT_TRUE(fs::exists(pending()));
  auto host = start(sink.port());
  // The decision is made before the host answers anything.
  EXPECT_FALSE(host->call("diagnostics_consent")["value"].get<bool>());
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_TRUE(sink.received().empty());
}

}  // namespace
}  // namespace tovira
