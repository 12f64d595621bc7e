/*
 * Makes one process per user the running instance. acquire first connects to the socket path and
 * forwards the command line as one JSON array line, expecting an "ok" line back. When nobody
 * answers, it removes a leftover socket file of this user and binds the path itself. The primary
 * then calls listen, which puts the listening socket on the GLib main context. Each later
 * connection is read, checked and answered inside on_connection before the callback receives the
 * arguments.
 */
#include "platform/linux/single_instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/json.h"
#include "app/json_text.h"
#include "platform/os_text.h"
#include "platform/linux/unix_socket.h"

namespace tovira::platform::linux_desktop {

namespace {

constexpr const char* kSocketName = "at.qelt.widget.sock";

// Sets both receive and send timeouts, so a blocking recv or write on fd gives up after `seconds`
// instead of hanging on a silent peer.
void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Reads one line (without the newline); false on timeout, error or EOF first.
bool read_line(int fd, std::string& line, size_t limit) {
  line.clear();
  char c = 0;
  // Reads one byte per recv, so nothing after the newline is taken from the socket. Reaching
  // `limit` without a newline counts as failure: with limit 16, a 16-character reply gives false.
  while (line.size() < limit) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

gboolean connection_cb(gint, GIOCondition, gpointer self) {
  static_cast<SingleInstance*>(self)->on_connection();
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::string SingleInstance::default_socket_path() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  struct stat st{};
  if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::string(runtime) + "/" + kSocketName;
  }
  const std::string dir = "/tmp/at.qelt.widget-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  // mkdir's result is ignored because the directory may already exist. lstat then checks what is
  // there without following a symlink: it must be a directory owned by this user with no group or
  // other permission bits. Otherwise the path is empty, which acquire reports as Unguarded.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return dir + "/" + kSocketName;
}

SingleInstance::~SingleInstance() {
  if (watch_) g_source_remove(watch_);
  // Only the process that bound the socket removes the file, so a Forwarded or Unguarded object
  // leaves another instance's socket in place.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

bool SingleInstance::forward(int fd, const std::vector<std::string>& argv) {
  set_timeout(fd, 1);
  if (!peer_is_same_user(fd)) {
    error_ = "the instance socket belongs to another user";
    return false;
  }
  if (!write_all(fd, json_text(Json(argv)) + "\n")) return false;
  std::string reply;
  return read_line(fd, reply, 16) && reply == "ok";
}

SingleInstance::Outcome SingleInstance::acquire(const std::vector<std::string>& argv) {
  if (path_.empty()) {
    error_ = "no private directory for the instance socket";
    return Outcome::Unguarded;
  }
  // Runs two rounds: if the bind loses to a concurrent start with EADDRINUSE, the second round
  // connects to that start and forwards to it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = unix_connect(path_);
    if (fd >= 0) {
      const bool delivered = forward(fd, argv);
      ::close(fd);
      if (delivered) return Outcome::Forwarded;
      if (!error_.empty()) return Outcome::Unguarded;
      // A listener that does not answer: treat it as gone.
    }
    // A failed connect other than a refused or missing socket gives up here. A listener that did
    // not answer "ok" skips this check and goes straight on to replacement.
    if (fd < 0 && errno != ECONNREFUSED && errno != ENOENT) {
      error_ = "cannot reach the instance socket: " + os_error_text(errno);
      return Outcome::Unguarded;
    }
    // Nobody listens: a socket file left by a crashed run is replaced.
    struct stat st{};
    if (::lstat(path_.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
        error_ = "the instance socket path is taken by something else";
        return Outcome::Unguarded;
      }
      ::unlink(path_.c_str());
    }
    listen_fd_ = unix_listen(path_);
    if (listen_fd_ >= 0) return Outcome::Primary;
    if (errno != EADDRINUSE) break;
    // Another start bound it in between: hand over to that one.
  }
  // errno here is the one left by the last failed bind.
  error_ = "cannot listen on the instance socket: " + os_error_text(errno);
  return Outcome::Unguarded;
}

void SingleInstance::listen(std::function<void(std::vector<std::string>)> on_arguments) {
  if (listen_fd_ < 0) return;
  on_arguments_ = std::move(on_arguments);
  watch_ = g_unix_fd_add(listen_fd_, G_IO_IN, connection_cb, this);
}

void SingleInstance::on_connection() {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // The starting process writes its line at once; a peer that does not is
  // dropped after a second rather than blocking the loop longer.
  set_timeout(fd, 1);
  std::string line;
  std::vector<std::string> argv;
  // The array must hold only strings. Anything else gets no "ok", so the starting side's forward
  // returns false.
  bool ok = peer_is_same_user(fd) && read_line(fd, line, 1 << 20);
  if (ok) {
    Json parsed = Json::parse(line, nullptr, false);
    ok = parsed.is_array();
    for (const auto& a : parsed) {
      if (!a.is_string()) ok = false;
    }
    if (ok) argv = parsed.get<std::vector<std::string>>();
  }
  if (ok) write_all(fd, "ok\n");
  ::close(fd);
  // The peer is closed before the callback runs, so the starting process is released without
  // waiting for the handler.
  if (ok && on_arguments_) on_arguments_(std::move(argv));
}

}  // namespace tovira::platform::linux_desktop
