#pragma once
// The realtime service (Phoenix channel protocol, version 2.0.0 frames: JSON
// arrays of join reference, message reference, topic, event, payload). It
// knows nothing about sockets: the network layer hands in text frames and a
// sender per connection.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "rpc/procedures.h"
#include "util/clock.h"

namespace tovira::backend {

class RealtimeHub {
 public:
  using Send = std::function<void(const std::string& frame)>;
  // Checks an access token for a channel; nullopt when it is refused.
  using Verify = std::function<std::optional<Principal>(const std::string& token)>;
  // Whether `user` may see row `id` of `table` (project_members/client_members: the target id).
  using CanSee = std::function<bool(const std::string& user, const std::string& table, const std::string& id)>;
  // The row as `user` may read it, for the message body (may be null).
  using RowOf = std::function<nlohmann::json(const std::string& table, const std::string& id)>;
  // Whether the session a channel was joined with is still live (not signed
  // out or revoked).
  using Alive = std::function<bool(const Principal& principal)>;

  // Bounds of one connection: channels it may hold and bindings per channel.
  static constexpr size_t kMaxChannelsPerConn = 16;
  static constexpr size_t kMaxBindingsPerChannel = 64;

  RealtimeHub(const Clock& clock, Verify verify, CanSee can_see, RowOf row_of, Alive alive)
      : clock_(clock),
        verify_(std::move(verify)),
        can_see_(std::move(can_see)),
        row_of_(std::move(row_of)),
        alive_(std::move(alive)) {}

  // Registers a connection; returns its id.
  uint64_t open(Send send);
  // Handles one text frame from connection `conn`.
  void on_text(uint64_t conn, const std::string& frame);
  // Forgets a connection.
  void close(uint64_t conn);
  // The users with at least one joined channel.
  std::vector<std::string> watchers();
  // Sends a postgres_changes message to every joined channel whose user may
  // see the changed row (now, or before the change). Channels whose session
  // has ended are closed instead and receive nothing.
  void publish(const std::vector<RowChange>& changes);
  // Closes every channel whose session has ended (after a sign-out or a
  // revocation), sending it "phx_close".
  void close_ended_sessions();

 private:
  struct Binding {
    int64_t id;
    std::string event, schema, table, filter;
  };
  struct Channel {
    std::string join_ref;
    std::vector<Binding> bindings;
    Principal principal;
  };
  struct Conn {
    Send send;
    std::map<std::string, Channel> channels;  // by topic
  };
  void reply(Conn& c, const nlohmann::json& join_ref, const nlohmann::json& ref, const std::string& topic,
             const std::string& status, const nlohmann::json& response);
  void handle_frame(uint64_t conn, const std::string& frame);
  void join(Conn& c, const nlohmann::json& join_ref, const nlohmann::json& ref, const std::string& topic,
            const nlohmann::json& payload);
  // Closes the channels of `c` whose session has ended.
  void close_ended(Conn& c);

  const Clock& clock_;
  Verify verify_;
  CanSee can_see_;
  RowOf row_of_;
  Alive alive_;
  std::recursive_mutex mu_;
  std::map<uint64_t, Conn> conns_;
  uint64_t next_conn_ = 1;
  int64_t next_binding_ = 1;
};

// The tables a client may subscribe to.
bool is_subscribable(const std::string& table);

}  // namespace tovira::backend
