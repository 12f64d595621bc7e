// The executable as ./run starts it: flags, the ready line, and a data
// directory that keeps accounts and the signing secret across restarts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "test_client.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// A running tovira-backend child process and its ready line.
struct Child {
  pid_t pid = -1;
  json ready;

  explicit Child(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv;
      std::string exe = TOVIRA_BACKEND_EXE;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[1024] = {0};
    if (fgets(line, sizeof line, f)) ready = json::parse(line, nullptr, false);
    fclose(f);
  }
  uint16_t port() const {
    std::string url = ready["url"];
    return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  int stop() {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

Session sign_in(uint16_t port, const std::string& key, const std::string& email) {
  Pkce p = make_pkce();
  auto posted = http(port, "POST", "/site/login", {{"content-type", "application/x-www-form-urlencoded"}},
                     "email=" + text::url_encode(email) + "&challenge=" + p.challenge);
  std::string loc = posted.headers["location"];
  std::string code = *text::url_decode(loc.substr(loc.find("code=") + 5), false);
  auto tok = http(port, "POST", "/auth/v1/token?grant_type=pkce", {{"apikey", key}, {"content-type", "application/json"}},
                  json{{"auth_code", code}, {"code_verifier", p.verifier}}.dump());
  json j = tok.json_body();
  return {j.value("access_token", ""), j.value("refresh_token", ""), j["user"].value("id", ""), j};
}

}  // namespace

// The backend runs with port 0, so the system picks a free port and the ready line reports it. A
// session signed in through the custom key still gets 401 when the data request carries the
// default kKey, so only the configured key is accepted.
TEST(Cli, ReadyLineAndCustomKey) {
  Child c({"--port", "0", "--memory", "--anon-key", "custom-key"});
  ASSERT_TRUE(c.ready.is_object());
  EXPECT_EQ(c.ready["anonKey"], "custom-key");
  // rfind with position 0 is a prefix test: the url must begin with the loopback address and a
  // colon.
  EXPECT_EQ(c.ready["url"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
  Session s = sign_in(c.port(), "custom-key", "a@b.at");
  EXPECT_FALSE(s.access_token.empty());
  EXPECT_EQ(http(c.port(), "GET", "/rest/v1/tasks?select=id", {{"apikey", kKey}, {"authorization", "Bearer " + s.access_token}}).status, 401);
  EXPECT_EQ(c.stop(), 0);
}

TEST(Cli, DefaultKeyIsTheDevelopmentKey) {
  Child c({"--port", "0", "--memory"});
  EXPECT_EQ(c.ready["anonKey"], kKey);
  // The default development key must be exactly 46 characters long.
  EXPECT_EQ(c.ready["anonKey"].get<std::string>().size(), 46u);
  c.stop();
}

// Putting the process id in the directory name keeps parallel test runs apart. The first
// remove_all clears anything a crashed earlier run left behind.
TEST(Cli, DataDirKeepsAccountsAndSecretAcrossRestarts) {
  auto dir = std::filesystem::temp_directory_path() / ("tovira-backend-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  Session s;
  {
    Child c({"--port", "0", "--data-dir", dir.string()});
    s = sign_in(c.port(), kKey, "a@b.at");
    // A single list insert leaves a row on disk that the second process must serve without a new
    // sign-in.
    auto r = http(c.port(), "POST", "/rest/v1/rpc/apply_mutations",
                  {{"apikey", kKey}, {"authorization", "Bearer " + s.access_token}, {"content-type", "application/json"}},
                  json{{"batch", json::array({mutation(uuid(), "lists", uuid(), "insert", {{"name", "L"}}, hlc(kStart))})}}.dump());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(c.stop(), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "jwt_secret").c_str(), &st), 0);
  // Only the owner may read and write the signing secret file (mode 0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    // This second process uses the same directory and receives only the token issued by the first
    // one, so a 200 shows that both the account and the secret were loaded from disk.
    Child c({"--port", "0", "--data-dir", dir.string()});
    auto r = http(c.port(), "GET", "/rest/v1/lists?select=name", {{"apikey", kKey}, {"authorization", "Bearer " + s.access_token}});
    EXPECT_EQ(r.status, 200) << "the access token is still signed by the kept secret";
    EXPECT_EQ(r.body, R"([{"name":"L"}])");
    c.stop();
  }
  std::filesystem::remove_all(dir);
}

TEST(Cli, RefusesBadArguments) {
  // Each argument set must end the process with exit code 2. The sets are: neither --memory nor
  // --data-dir; both together; a port that is not a number; an unknown flag; a negative allowance;
  // an allowance with trailing letters; and an allowance with no value.
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "0"}, {"--memory", "--data-dir", "/tmp/x"},
                                        {"--memory", "--port", "nope"}, {"--memory", "--bogus"},
                                        {"--memory", "--ai-daily-allowance", "-1"}, {"--memory", "--ai-daily-allowance", "3x"},
                                        {"--memory", "--ai-daily-allowance"}}) {
    // With bad arguments the child exits without writing a ready line. fgets then sees end of
    // file, the constructor returns with ready left unset, and stop only reaps the exit status.
    Child c(args);
    int status = c.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args.back();
  }
}
