// Test helpers for the updater: a throw-away minisign key made by Debian's
// `minisign` for each test run (no secret key is ever checked in), and the
// backend stand-in serving a downloads folder on a loopback port.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/json.h"

namespace tovira::testing {

namespace update_fs = std::filesystem;

inline std::string read_file(const update_fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const update_fs::path& p, const std::string& bytes) {
  update_fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string base64(const std::string& bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Runs argv, answers its exit status; output goes to /dev/null.
inline int run_quietly(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool minisign_available() { return run_quietly({"minisign", "-v"}) == 0; }

class SigningKey {
 public:
  explicit SigningKey(const update_fs::path& dir) : dir_(dir) {
    update_fs::create_directories(dir_);
    if (run_quietly({"minisign", "-G", "-f", "-W", "-p", pub().string(), "-s", sec().string()}) != 0) {
      throw std::runtime_error("minisign -G failed");
    }
  }
  update_fs::path pub() const { return dir_ / "key.pub"; }
  update_fs::path sec() const { return dir_ / "key.sec"; }
  // The public key as a build setting carries it: the key file's text in base64.
  std::string public_key_setting() const { return base64(read_file(pub())); }

  // The .minisig text for `file`.
  std::string sign(const update_fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    update_fs::path sig = file.string() + ".minisig";
    std::vector<std::string> args{"minisign", "-S", "-s", sec().string(), "-m", file.string(), "-x", sig.string(),
                                  "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    if (run_quietly(args) != 0) throw std::runtime_error("minisign -S failed");
    std::string text = read_file(sig);
    update_fs::remove(sig);
    return text;
  }

 private:
  update_fs::path dir_;
};

// tovira-backend --memory --port 0 --downloads DIR, stopped at the end.
class StandIn {
 public:
  StandIn(const std::string& binary, const update_fs::path& downloads) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl(binary.c_str(), binary.c_str(), "--memory", "--port", "0", "--downloads", downloads.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    Json ready = Json::parse(line, nullptr, false);
    if (ready.is_discarded() || !ready.contains("url")) throw std::runtime_error("backend did not start");
    url_ = ready["url"].get<std::string>();
  }
  ~StandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace tovira::testing
