/*
 * Wraps the POSIX calls for Unix-domain stream sockets at a filesystem path: listening with
 * owner-only rights, connecting, checking the peer's user id, and writing a whole buffer.
 * unix_listen and unix_connect both build the address with fill_address. If a later step fails,
 * they close the descriptor and keep the errno of the failing call. Their descriptors are opened
 * close-on-exec.
 */
#include "platform/linux/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovira::platform::linux_desktop {

namespace {

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating zero, so a path of sizeof(sun_path) bytes or
  // more is rejected. An empty path is rejected with the same errno.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The copy includes the terminator; the memset has already zeroed the rest of the structure.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int unix_listen(const std::string& path) {
  sockaddr_un address;
  if (!fill_address(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // With umask 0177, bind creates the socket file without group or other bits, so there is no
  // moment in which others could connect. The chmod then sets 0600 explicitly, and listen allows a
  // backlog of 8.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::umask(previous);
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    // close may overwrite errno, so the value from the failing call is saved and restored.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int unix_connect(const std::string& path) {
  sockaddr_un address;
  if (!fill_address(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool peer_is_same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // SO_PEERCRED yields the credentials of the connected peer. Its uid is compared with this
  // process's real uid, and a failed query counts as a different user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a closed peer produce an error return instead of SIGPIPE. An interrupted
    // send is retried, and any other zero or negative return ends the write as failed.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tovira::platform::linux_desktop
