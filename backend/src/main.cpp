// tovira-backend: the local stand-in for the hosted backend and web site.
//   tovira-backend [--port N] (--data-dir DIR | --memory) [--anon-key KEY] [--timezone TZ]
//                  [--ai-daily-allowance N]
//                  [--downloads DIR]
//                  [--calendars DIR]
//                  [--smtp URL]
//                  [--test-controls]
// Prints one JSON line {"url":…,"anonKey":…} on stdout when ready; logs go to stderr.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <curl/curl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/backend.h"
#include "http/server.h"
#include "util/crypto.h"

using namespace tovira::backend;

namespace {

// Prints the reason and the usage to stderr; main returns the 2 as the exit status for bad
// arguments.
int usage(const char* why) {
  std::cerr << "tovira-backend: " << why << "\n"
            << "usage: tovira-backend [--port N] (--data-dir DIR | --memory) [--anon-key KEY] [--timezone TZ]\n"
            << "                      [--ai-daily-allowance N] [--downloads DIR] [--calendars DIR] [--smtp URL]\n"
            << "                      [--test-controls]\n";
  return 2;
}

// Reads the token-signing secret of the data dir, creating it (mode 0600) on first start.
std::string load_secret(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / "jwt_secret";
  // O_CREAT|O_EXCL makes creation atomic. Only the start that creates the file writes a new
  // secret; later starts fail the open (fd < 0) and read the existing file instead.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    // 32 random bytes encoded as hex give 64 characters, the least that the read branch below
    // accepts.
    std::string secret = crypto::random_bytes(32);
    std::string hex = crypto::hex(secret);
    bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + file.string());
    return hex;
  }
  std::ifstream in(file);
  std::string hex;
  // A file that cannot be opened also ends here, since the extraction fails.
  if (!(in >> hex) || hex.size() < 64) throw std::runtime_error("unreadable secret file " + file.string());
  struct stat st {};
  // An existing file that group or others can access is tightened back to 0600.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077)) ::chmod(file.c_str(), 0600);
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions server;
  BackendOptions options;
#ifdef TOVIRA_BACKEND_KEY
  // The build-time key is only a default; --anon-key replaces it.
  options.anon_key = TOVIRA_BACKEND_KEY;
#endif
  std::string data_dir;
  bool memory = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // next consumes the following argument and advances i, or returns nullptr when no argument
    // remains.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--port") {
      const char* v = next();
      if (!v) return usage("--port needs a number");
      try {
        int p = std::stoi(v);
        // 0 is accepted and makes the server pick a free port.
        if (p < 0 || p > 65535) return usage("port out of range");
        server.port = static_cast<uint16_t>(p);
      } catch (...) {
        return usage("--port needs a number");
      }
    } else if (a == "--data-dir") {
      const char* v = next();
      if (!v) return usage("--data-dir needs a directory");
      data_dir = v;
    } else if (a == "--memory") {
      memory = true;
    } else if (a == "--anon-key") {
      const char* v = next();
      if (!v || !*v) return usage("--anon-key needs a key");
      options.anon_key = v;
    } else if (a == "--calendars") {
      const char* v = next();
      if (!v || !*v) return usage("--calendars needs a directory");
      options.calendars_dir = v;
    } else if (a == "--smtp") {
      const char* v = next();
      if (!v || (std::strncmp(v, "smtp://", 7) != 0 && std::strncmp(v, "smtps://", 8) != 0))
        return usage("--smtp needs an smtp:// or smtps:// URL");
      options.mailer = std::make_shared<SmtpMailer>(v, "Tovira <noreply@tovira.local>");
    } else if (a == "--timezone") {
      const char* v = next();
      if (!v || !*v) return usage("--timezone needs a zone name");
      options.auth.timezone = v;
    } else if (a == "--ai-daily-allowance") {
      const char* v = next();
      char* end = nullptr;
      long n = v ? std::strtol(v, &end, 10) : -1;
      // A non-zero *end means characters followed the number, so "5x" is refused.
      if (!v || !*v || *end || n < 0 || n > 1000000) return usage("--ai-daily-allowance needs a number from 0 to 1000000");
      options.ai_daily_allowance = static_cast<size_t>(n);
    } else if (a == "--test-controls") {
      options.test_controls = true;
    } else if (a == "--downloads") {
      const char* v = next();
      if (!v || !*v) return usage("--downloads needs a directory");
      options.downloads_dir = v;
    } else {
      return usage(("unknown argument " + a).c_str());
    }
  }
  // The two sides are equal when both options or neither were given, and both cases are refused.
  if (memory == !data_dir.empty()) return usage("give exactly one of --memory and --data-dir");

  // Once, before any thread: the mailer's SMTP transfers run on server threads.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // SIGINT and SIGTERM are blocked before any thread starts, so every thread inherits the mask and
  // the signals stay pending for sigwait below instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // With SIGPIPE ignored, a write to a closed socket returns an error instead of terminating the
  // process.
  signal(SIGPIPE, SIG_IGN);

  try {
    // Only a data dir sets the store path and the secret; with --memory both keep their defaults.
    if (!data_dir.empty()) {
      std::filesystem::create_directories(data_dir);
      options.store_path = (std::filesystem::path(data_dir) / "backend.sqlite3").string();
      options.secret = load_secret(data_dir);
    }
    auto clock = std::make_shared<SystemClock>();
    Backend backend(options, clock);
    HttpServer http(backend, server);
    uint16_t port = http.start();
    // The ready line reports the bound port, which differs from server.port when 0 was given.
    nlohmann::json ready = {{"url", "http://" + server.host + ":" + std::to_string(port)}, {"anonKey", options.anon_key}};
    std::cout << ready.dump() << std::endl;
    std::cerr << "tovira-backend: listening on " << server.host << ":" << port
              << (memory ? " (in-memory store)" : " (data in " + data_dir + ")") << "\n";
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives.
    sigwait(&set, &sig);
    std::cerr << "tovira-backend: stopping\n";
    // The server stops before backend goes out of scope; http was declared after backend and would
    // be destroyed first anyway.
    http.stop();
  } catch (const std::exception& e) {
    std::cerr << "tovira-backend: " << e.what() << "\n";
    // Any startup failure, such as a bad data dir or a port that cannot be bound, exits with
    // status 1.
    return 1;
  }
  return 0;
}
