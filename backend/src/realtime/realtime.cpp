/*
 * Keeps the per-connection channel state of the realtime service and turns incoming Phoenix frames
 * and outgoing row changes into JSON array frames. The network layer calls open to get a
 * connection id, passes each text frame to on_text, and calls close when the connection ends.
 * Frame handling, joins, session sweeps and publish all hold the one recursive mutex, so they
 * always see a consistent conns_ map. A channel comes into being through phx_join, which verifies
 * the token and records the principal and the table bindings. publish later walks every channel,
 * matches each change against those bindings, and asks can_see_ and row_of_ what that user may
 * receive.
 */
#include "realtime/realtime.h"

#include <set>

#include "util/text.h"

namespace tovira::backend {

using nlohmann::json;

// Only these table names pass a join. Any other table makes the whole join fail, including the
// empty name a binding gets when it has no "table".
bool is_subscribable(const std::string& table) {
  static const std::set<std::string> t{"tasks",           "projects",       "milestones",    "lists",
                                       "clients",         "project_members", "client_members", "notifications",
                                       "time_entries",    "notes",          "profiles"};
  return t.count(table) > 0;
}

// Ids count up from 1 and are not handed out again.
uint64_t RealtimeHub::open(Send send) {
  std::lock_guard lock(mu_);
  uint64_t id = next_conn_++;
  conns_[id].send = std::move(send);
  return id;
}

// Erasing the entry drops its channels along with it. No phx_close is sent, and an unknown id does
// nothing.
void RealtimeHub::close(uint64_t conn) {
  std::lock_guard lock(mu_);
  conns_.erase(conn);
}

// The set removes duplicates across connections and topics and sorts the ids. A connection with no
// joined channel adds nothing.
std::vector<std::string> RealtimeHub::watchers() {
  std::lock_guard lock(mu_);
  std::set<std::string> users;
  for (const auto& [id, c] : conns_)
    for (const auto& [topic, ch] : c.channels) users.insert(ch.principal.user_id);
  return {users.begin(), users.end()};
}

// Every reply is a five-element phx_reply frame that echoes the client's join and message
// references, so the client can match it to its request.
void RealtimeHub::reply(Conn& c, const json& join_ref, const json& ref, const std::string& topic,
                        const std::string& status, const json& response) {
  c.send(json::array({join_ref, ref, topic, "phx_reply", {{"status", status}, {"response", response}}}).dump());
}

// Any failed check replies with an error and leaves the connection's channels untouched. The
// channel is stored only after every binding has passed.
void RealtimeHub::join(Conn& c, const json& join_ref, const json& ref, const std::string& topic, const json& payload) {
  // The topic must carry something after the nine-character "realtime:" prefix, so "realtime:"
  // alone is refused.
  if (topic.rfind("realtime:", 0) != 0 || topic.size() == 9)
    return reply(c, join_ref, ref, topic, "error", {{"reason", "unknown topic"}});
  if (!payload.is_object()) return reply(c, join_ref, ref, topic, "error", {{"reason", "malformed join"}});
  std::string token = payload.contains("access_token") && payload["access_token"].is_string()
                          ? payload["access_token"].get<std::string>()
                          : std::string();
  // A missing or non-string access_token is passed on as an empty string, and verify_ decides
  // whether to refuse it.
  auto principal = verify_(token);
  if (!principal) return reply(c, join_ref, ref, topic, "error", {{"reason", "Invalid token"}});
  json config = payload.value("config", json::object());
  json pc = config.is_object() ? config.value("postgres_changes", json::array()) : json::array();
  if (!pc.is_array()) return reply(c, join_ref, ref, topic, "error", {{"reason", "malformed postgres_changes"}});
  // Rejoining a topic already held replaces that channel, so it does not count against the cap.
  // Only a new topic is limited to kMaxChannelsPerConn.
  if (!c.channels.count(topic) && c.channels.size() >= kMaxChannelsPerConn)
    return reply(c, join_ref, ref, topic, "error", {{"reason", "too many channels on this connection"}});
  if (pc.size() > kMaxBindingsPerChannel)
    return reply(c, join_ref, ref, topic, "error", {{"reason", "too many postgres_changes bindings"}});
  Channel ch;
  // The join reference is kept as text: a numeric ref 3 is stored as "3".
  ch.join_ref = join_ref.is_string() ? join_ref.get<std::string>() : join_ref.dump();
  ch.principal = *principal;
  json listed = json::array();
  for (const auto& b : pc) {
    if (!b.is_object()) return reply(c, join_ref, ref, topic, "error", {{"reason", "malformed binding"}});
    // An absent key takes the fallback, and a present non-string key becomes empty. For example,
    // {"table":"tasks"} gives event "*" and schema "public", while {"event":5} gives event "" and
    // is refused below.
    auto text_of = [&](const char* k, const char* fallback) {
      return b.contains(k) && b[k].is_string() ? b[k].get<std::string>() : std::string(b.contains(k) ? "" : fallback);
    };
    std::string event = text_of("event", "*"), schema = text_of("schema", "public"), table = text_of("table", "");
    std::string filter = b.contains("filter") && b["filter"].is_string() ? b["filter"].get<std::string>() : "";
    if (schema != "public" || !is_subscribable(table) ||
        (event != "*" && event != "INSERT" && event != "UPDATE" && event != "DELETE"))
      return reply(c, join_ref, ref, topic, "error",
                   {{"reason", "Unable to subscribe to changes with given parameters: " + schema + "." + table}});
    // Binding ids come from one counter shared by all connections. Ids taken by earlier bindings
    // of a join that is later refused are skipped.
    Binding bind{next_binding_++, event, schema, table, filter};
    // The filter is echoed only when one was asked for: clients compare each
    // returned binding with their own, field by field.
    json entry = {{"id", bind.id}, {"event", event}, {"schema", schema}, {"table", table}};
    if (b.contains("filter")) entry["filter"] = filter;
    listed.push_back(entry);
    ch.bindings.push_back(std::move(bind));
  }
  // Assigning by topic replaces any earlier channel on the same topic, including its bindings and
  // principal.
  c.channels[topic] = std::move(ch);
  reply(c, join_ref, ref, topic, "ok", {{"postgres_changes", listed}});
  // The system message follows the ok reply and names the channel without its "realtime:" prefix,
  // so "realtime:board" becomes "board".
  c.send(json::array({join_ref, nullptr, topic, "system",
                      {{"channel", topic.substr(9)},
                       {"extension", "postgres_changes"},
                       {"message", "Subscribed to PostgreSQL"},
                       {"status", "ok"}}})
             .dump());
}

// Any std::exception out of handle_frame is swallowed here and never reaches the network layer.
void RealtimeHub::on_text(uint64_t conn, const std::string& frame) {
  try {
    handle_frame(conn, frame);
  } catch (const std::exception&) {
    // A frame of unexpected shape is dropped; the connection stays usable.
  }
}

// Frames for a connection that is already closed are ignored.
void RealtimeHub::handle_frame(uint64_t conn, const std::string& frame) {
  std::lock_guard lock(mu_);
  auto it = conns_.find(conn);
  if (it == conns_.end()) return;
  Conn& c = it->second;
  // Parsing without exceptions yields a discarded value on bad JSON. That value fails the array
  // test below, so the frame is dropped without a reply.
  json msg = json::parse(frame, nullptr, false);
  if (!msg.is_array() || msg.size() != 5 || !msg[2].is_string() || !msg[3].is_string()) return;
  const json join_ref = msg[0], ref = msg[1], payload = msg[4];
  const std::string topic = msg[2].get<std::string>(), event = msg[3].get<std::string>();

  // Heartbeats need no joined channel and are answered on the "phoenix" topic with a null join
  // reference.
  if (topic == "phoenix" && event == "heartbeat") return reply(c, nullptr, ref, "phoenix", "ok", json::object());
  // Joins are handled before the channel lookup because a join is what creates the channel.
  if (event == "phx_join") return join(c, join_ref, ref, topic, payload);

  auto ch = c.channels.find(topic);
  if (ch == c.channels.end()) return reply(c, join_ref, ref, topic, "error", {{"reason", "unmatched topic"}});
  if (event == "phx_leave") {
    // The channel's join reference is copied before the erase, because the erase invalidates ch.
    // The phx_close frame carries this copy rather than the leave frame's own join reference.
    json jr = ch->second.join_ref;
    c.channels.erase(ch);
    reply(c, join_ref, ref, topic, "ok", json::object());
    c.send(json::array({jr, ref, topic, "phx_close", json::object()}).dump());
    return;
  }
  if (event == "access_token") {
    std::string token = payload.is_object() && payload.contains("access_token") && payload["access_token"].is_string()
                            ? payload["access_token"].get<std::string>()
                            : std::string();
    auto p = verify_(token);
    // A channel stays with the user who joined it; a token of someone else is refused.
    if (!p || p->user_id != ch->second.principal.user_id)
      return reply(c, join_ref, ref, topic, "error", {{"reason", "Invalid token"}});
    // Storing the new principal refreshes exp_s, so a channel silenced by an expired token
    // receives rows again in publish.
    ch->second.principal = *p;
    return reply(c, join_ref, ref, topic, "ok", json::object());
  }
  // Broadcast and presence are not offered; acknowledge so clients do not time out.
  reply(c, join_ref, ref, topic, "ok", json::object());
}

// Erasing through the returned iterator keeps the walk valid. Each ended channel gets a phx_close
// with a null message reference, and live channels are left as they are.
void RealtimeHub::close_ended(Conn& c) {
  for (auto it = c.channels.begin(); it != c.channels.end();) {
    if (alive_(it->second.principal)) {
      ++it;
      continue;
    }
    c.send(json::array({it->second.join_ref, nullptr, it->first, "phx_close", json::object()}).dump());
    it = c.channels.erase(it);
  }
}

// Takes the same lock as frame handling and publish, so a sweep never interleaves with them.
void RealtimeHub::close_ended_sessions() {
  std::lock_guard lock(mu_);
  for (auto& [id, c] : conns_) close_ended(c);
}

// Every change in one call shares a single commit timestamp. An empty batch returns before taking
// the lock.
void RealtimeHub::publish(const std::vector<RowChange>& changes) {
  if (changes.empty()) return;
  std::lock_guard lock(mu_);
  // Expiry is compared in whole seconds: now_ms 5999 gives now_s 5, so a token with exp_s 5 is
  // already skipped.
  const int64_t now_s = clock_.now_ms() / 1000;
  const std::string ts = text::iso_utc(clock_.now_ms());
  for (auto& [id, c] : conns_) {
    // A signed-out or revoked session gets no more rows, whether or not the
    // sweep after its sign-out has run yet.
    close_ended(c);
    for (auto& [topic, ch] : c.channels) {
      if (ch.principal.exp_s <= now_s) continue;  // an expired token receives nothing until renewed
      const std::string& user = ch.principal.user_id;
      for (const auto& change : changes) {
        // ids lists every binding that matches the table and event. For example, bindings
        // (1,"*","tasks"), (2,"INSERT","tasks") and (3,"UPDATE","tasks") give [1,3] for an UPDATE
        // on tasks, and one message carries both ids.
        std::vector<int64_t> ids;
        for (const auto& b : ch.bindings)
          if (b.table == change.table && (b.event == "*" || b.event == change.type)) ids.push_back(b.id);
        if (ids.empty()) continue;
        // A user who could see the row before the change still hears about it after losing sight
        // of it, but receives only the id, not the row. A user who could see it at neither time
        // gets nothing.
        bool now_visible = can_see_(user, change.table, change.id);
        if (!now_visible && !change.visible_before.count(user)) continue;
        json record = now_visible ? row_of_(change.table, change.id) : json{{"id", change.id}};
        // old_record never carries more than the id, and columns is always empty.
        json data = {{"schema", "public"},
                     {"table", change.table},
                     {"commit_timestamp", ts},
                     {"type", change.type},
                     {"record", record},
                     {"old_record", {{"id", change.id}}},
                     {"columns", json::array()},
                     {"errors", nullptr}};
        c.send(json::array({ch.join_ref, nullptr, topic, "postgres_changes", {{"ids", ids}, {"data", data}}}).dump());
      }
    }
  }
}

}  // namespace tovira::backend
