// The test-control socket of the real host (only when TOVIRA_TEST_CONTROL
// names a socket path; never on by default).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/line_protocol.h"

namespace tovira::platform::linux_desktop {

class LinuxPlatform;

// Serves the harness line protocol on a Unix socket (mode 0600, peers of this
// user only): commands as if a window invoked them, every host event, and
// these extra requests:
//   {"id":1,"eval":"<JS expression>","window":"panel"}
//       -> the expression's value as JSON (promises awaited)
//   {"id":2,"geometry":true}
//       -> {"dock":{"x","y","width","height","visible"},"panel":{...}}, the
//          frame rectangles in physical pixels and the mapped state as the
//          X server reports them
//   {"id":3,"monitors":true} -> the monitor list the platform sees
//   {"id":4,"platform":"<verb>","args":{...}} -> one facility call, so tests
//       reach facilities no host command uses yet (see docs/host-harness.md)
// and, unasked, one line per platform report to the host:
//   {"platform":"second_instance","payload":["/path/tovira","qelt-widget://..."]}
class TestControl {
 public:
  TestControl(Host& host, LinuxPlatform& platform);
  ~TestControl();

  // Listens on `path` (a stale file there is replaced). False with a message
  // on stderr when that fails.
  bool listen(const std::string& path);

  // Connection and input entry points (public for the C trampolines).
  void on_connection();
  void on_input(int fd);

 private:
  struct Client {
    int fd = -1;
    unsigned watch = 0;
    std::string buffer;
    std::shared_ptr<bool> open;
    std::unique_ptr<LineProtocol> protocol;
  };
  std::optional<Json> extension(const Json& request, const std::function<void(Outcome)>& reply);
  Json platform_call(const std::string& verb, const Json& args);
  void drop(int fd);
  void broadcast(const Json& line);

  Host& host_;
  LinuxPlatform& platform_;
  std::string path_;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::map<int, Client> clients_;
  // Protocols of closed connections: an eval still running may answer
  // through them (into the void) after the peer went away.
  std::vector<std::unique_ptr<LineProtocol>> retired_;
};

}  // namespace tovira::platform::linux_desktop
