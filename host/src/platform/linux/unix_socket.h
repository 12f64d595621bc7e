// Small helpers for the program's Unix sockets (single instance, test control).
#pragma once

#include <string>

namespace tovira::platform::linux_desktop {

// Binds and listens on `path` with mode 0600 (the socket is created under a
// umask that leaves no group or other rights). Answers the descriptor, or -1
// with errno set. An existing file at `path` is not touched.
int unix_listen(const std::string& path);

// Connects to `path`; -1 with errno set on failure.
int unix_connect(const std::string& path);

// Whether the process at the other end of `fd` runs as this user.
bool peer_is_same_user(int fd);

// Writes all of `data` (no SIGPIPE); false when the peer is gone.
bool write_all(int fd, const std::string& data);

}  // namespace tovira::platform::linux_desktop
