// Test helper: runs build/tovira --sim --stdio as a child process and talks
// the line protocol with it. Reading waits on the pipe (with a generous
// limit so a hung host fails the test instead of hanging it); no test
// measures time with it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json.h"

namespace tovira::testing {

class HarnessClient {
 public:
  // `binary` runs in place of the build's executable (a copy elsewhere).
  explicit HarnessClient(const std::string& data_dir, std::vector<std::string> extra = {},
                         std::string binary = TOVIRA_BINARY) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<std::string> args{binary, "--sim", "--stdio", "--data-dir", data_dir};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }

  ~HarnessClient() {
    if (to_child_ >= 0) close(to_child_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_child_ >= 0) close(from_child_);
  }

  void send_line(const std::string& line) {
    std::string l = line + "\n";
    if (::write(to_child_, l.data(), l.size()) != ssize_t(l.size())) throw std::runtime_error("write");
  }

  // Sends a command and answers its reply; events seen meanwhile are kept.
  Json call(const std::string& cmd, const Json& args = Json::object(), const std::string& window = "panel") {
    Json req{{"id", ++next_id_}, {"cmd", cmd}, {"args", args}, {"window", window}};
    send_line(req.dump());
    return wait_reply(next_id_);
  }

  Json sim(const std::string& verb, const Json& args = Json::object()) {
    Json req{{"id", ++next_id_}, {"sim", verb}, {"args", args}};
    send_line(req.dump());
    return wait_reply(next_id_);
  }

  // Answers of other requests read meanwhile are kept for their own
  // wait_reply (an async command may answer while a later request waits).
  Json wait_reply(int id) {
    if (auto kept = replies_.find(id); kept != replies_.end()) {
      Json msg = kept->second;
      replies_.erase(kept);
      return msg;
    }
    for (;;) {
      Json msg = read_message();
      if (msg.contains("event")) {
        events.push_back(msg);
        continue;
      }
      const Json& msg_id = msg["id"];
      if (msg_id == id) return msg;
      if (msg_id.is_number_integer()) replies_[msg_id.get<int>()] = msg;
    }
  }

  // The next line that is not an event (events seen meanwhile are kept); for
  // requests without a usable id.
  Json next_reply() {
    for (;;) {
      Json msg = read_message();
      if (!msg.contains("event")) return msg;
      events.push_back(msg);
    }
  }

  // Next line as JSON; throws on end of output or after 20 s of silence.
  Json read_message() {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return Json::parse(line);
      }
      pollfd p{from_child_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) throw std::runtime_error("host did not answer");
      char chunk[4096];
      ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("host output ended");
      buffer_.append(chunk, size_t(n));
    }
  }

  // Waits for the process to end and answers its exit code.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid() const { return pid_; }
  // Waits for the process to end and answers its raw wait status.
  int wait_status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return status;
  }

  std::vector<Json> events;

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int next_id_ = 0;
  bool exited_ = false;
  std::string buffer_;
  std::map<int, Json> replies_;
};

}  // namespace tovira::testing
