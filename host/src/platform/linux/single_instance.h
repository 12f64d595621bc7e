// One running instance per user: a Unix socket that later starts hand their
// command line to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovira::platform::linux_desktop {

class SingleInstance {
 public:
  enum class Outcome {
    Primary,    // this process is the instance; `listen` next
    Forwarded,  // another instance runs and took the command line
    Unguarded,  // no socket could be set up; run without the guard
  };

  // The socket: $XDG_RUNTIME_DIR/at.qelt.widget.sock, or, without a runtime
  // directory, at.qelt.widget.sock in /tmp/at.qelt.widget-<uid>, a directory
  // this user owns with mode 0700 (refused otherwise, so no other user can
  // plant a socket that would receive our arguments).
  static std::string default_socket_path();

  explicit SingleInstance(std::string socket_path) : path_(std::move(socket_path)) {}
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Tries to reach a running instance and hand it `argv` (the whole command
  // line, program path first). A socket nobody answers on is left over from
  // a crashed run and is replaced; this process then binds it and becomes
  // the instance. Peers of another user are never talked to.
  Outcome acquire(const std::vector<std::string>& argv);

  // Serves later starts on the GLib main context: each one's command line
  // goes to `on_arguments` (on the loop thread). Primary only.
  void listen(std::function<void(std::vector<std::string>)> on_arguments);

  const std::string& path() const { return path_; }
  // Text of the last failure (for the log).
  const std::string& error() const { return error_; }

  // Connection entry point (public for the C trampoline).
  void on_connection();

 private:
  bool forward(int fd, const std::vector<std::string>& argv);
  std::string path_;
  std::string error_;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::function<void(std::vector<std::string>)> on_arguments_;
};

}  // namespace tovira::platform::linux_desktop
