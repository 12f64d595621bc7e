// The realtime channel over a real WebSocket: join, bindings, change messages
// to the sockets whose user may see the row, heartbeat, token updates, leave.
#include <gtest/gtest.h>

#include "test_client.h"
#include "util/crypto.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// The ten tables a full join binds, in the order the join sends them.
// JoinReplyListsBindingsInRequestOrder checks that the reply keeps this order and gives each entry
// its own id.
const std::vector<std::string> kTables = {"tasks",           "projects",       "milestones",    "lists",        "clients",
                                          "project_members", "client_members", "notifications", "time_entries", "notes"};

// The socket path is the test client's API key plus protocol version 2.0.0.
// RefusesBadKeysAndTokens shows that a different key makes the WebSocket handshake itself fail.
std::string target() { return std::string("/realtime/v1/websocket?apikey=") + kKey + "&vsn=2.0.0"; }

// Frames are arrays of [join_ref, ref, topic, event, payload]. With the default ref both refs are
// "1", and the reply echoes them in its first two slots.
json join_frame(const std::string& token, const std::string& ref = "1") {
  json pc = json::array();
  // One binding per table, for every event in schema public, with no filter key, so the reply must
  // not invent one.
  for (const auto& t : kTables) pc.push_back({{"event", "*"}, {"schema", "public"}, {"table", t}});
  return json::array({ref, ref, "realtime:sync", "phx_join",
                      {{"config", {{"broadcast", {{"ack", false}, {"self", false}}},
                                   {"presence", {{"key", ""}, {"enabled", false}}},
                                   {"postgres_changes", pc},
                                   {"private", false}}},
                       {"access_token", token}}});
}

// Joins and returns the reply; after a successful join the "Subscribed" system message follows.
json join(WsClient& ws, const std::string& token) {
  ws.send(join_frame(token));
  // The extra system frame is read only after an ok reply. An error reply is returned as it is, so
  // the caller can inspect the status without a further read.
  json reply = ws.recv_event("phx_reply");
  if (reply[4]["status"] == "ok") {
    json sys = ws.recv();
    EXPECT_EQ(sys[3], "system");
    EXPECT_EQ(sys[4]["status"], "ok");
  }
  return reply;
}

// The session id an access token belongs to.
std::string session_of(const std::string& token) {
  // The token is split at its first two dots and the middle part is decoded. For "h.p.s", a is 1
  // and b is 3, so substr(2, 1) yields "p", which is base64url-decoded, parsed as JSON, and its
  // session_id returned.
  size_t a = token.find('.'), b = token.find('.', a + 1);
  return json::parse(*crypto::base64url_decode(token.substr(a + 1, b - a - 1)))["session_id"];
}

// Sends a heartbeat and checks that nothing else arrives before its reply.
void expect_nothing_but_heartbeat(WsClient& ws, const std::string& ref) {
  // The heartbeat uses a null join ref and topic phoenix. The reply is read with plain recv rather
  // than by event, so any change or close frame still queued arrives first and fails the phx_reply
  // check. This is how the tests prove that nothing was delivered.
  ws.send(json::array({nullptr, ref, "phoenix", "heartbeat", json::object()}));
  json f = ws.recv();
  EXPECT_EQ(f[3], "phx_reply") << f.dump();
  EXPECT_EQ(f[1], ref) << f.dump();
}

}  // namespace

TEST(Realtime, JoinReplyListsBindingsInRequestOrder) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  WsClient ws(s.port(), target());
  json reply = join(ws, a.access_token);
  EXPECT_EQ(reply[0], "1");
  EXPECT_EQ(reply[1], "1");
  EXPECT_EQ(reply[2], "realtime:sync");
  EXPECT_EQ(reply[4]["status"], "ok");
  json bindings = reply[4]["response"]["postgres_changes"];
  ASSERT_EQ(bindings.size(), kTables.size());
  std::set<int64_t> ids;
  for (size_t i = 0; i < kTables.size(); ++i) {
    EXPECT_EQ(bindings[i]["table"], kTables[i]);
    EXPECT_EQ(bindings[i]["event"], "*");
    EXPECT_EQ(bindings[i]["schema"], "public");
    EXPECT_FALSE(bindings[i].contains("filter")) << "no filter was asked for";
    ids.insert(bindings[i]["id"].get<int64_t>());
  }
  // A set of the binding ids has one entry per table only if no two bindings share an id.
  EXPECT_EQ(ids.size(), kTables.size());
  // A heartbeat after the join is answered on topic phoenix with the same ref, "7".
  ws.send(json::array({nullptr, "7", "phoenix", "heartbeat", json::object()}));
  json hb = ws.recv_event("phx_reply");
  EXPECT_EQ(hb[1], "7");
  EXPECT_EQ(hb[2], "phoenix");
  EXPECT_EQ(hb[4]["status"], "ok");
}

TEST(Realtime, RefusesBadKeysAndTokens) {
  TestServer s;
  // A wrong API key is refused during the handshake, so the constructor throws. A malformed access
  // token passes the handshake and is refused only at the join.
  EXPECT_THROW(WsClient(s.port(), "/realtime/v1/websocket?apikey=wrong&vsn=2.0.0"), std::exception);
  WsClient ws(s.port(), target());
  json reply = join(ws, "not-a-token");
  EXPECT_EQ(reply[4]["status"], "error");
}

TEST(Realtime, ChangeReachesTheUsersOtherSocketAndNotAnotherUser) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  Session b = s.sign_in("b@b.at");
  // a2 is a second socket of user a, apart from the HTTP push made with a's token. bws belongs to
  // b, who must not see a's task.
  WsClient a2(s.port(), target()), bws(s.port(), target());
  join(a2, a.access_token);
  join(bws, b.access_token);
  std::string t = uuid();
  // The push carries a single task insert stamped hlc(kStart) and must be accepted with HTTP 200
  // before any socket is read.
  ASSERT_EQ(s.push(a.access_token, json::array({mutation(uuid(), "tasks", t, "insert", {{"title", "geheim"}}, hlc(kStart))}))
                .status,
            200);
  json msg = a2.recv_event("postgres_changes");
  EXPECT_EQ(msg[2], "realtime:sync");
  EXPECT_EQ(msg[4]["data"]["table"], "tasks");
  EXPECT_EQ(msg[4]["data"]["type"], "INSERT");
  EXPECT_EQ(msg[4]["data"]["record"]["id"], t);
  // Only the tasks binding matches the change, so the message names exactly one binding id.
  EXPECT_EQ(msg[4]["ids"].size(), 1u);
  // Ref "9" has no meaning beyond being distinct from the other refs this test sends.
  expect_nothing_but_heartbeat(bws, "9");

  // Updates and soft deletes arrive as updates.
  s.push(a.access_token, json::array({mutation(uuid(), "tasks", t, "delete", json::object(), hlc(kStart + 1))}));
  EXPECT_EQ(a2.recv_event("postgres_changes")[4]["data"]["type"], "UPDATE");
  expect_nothing_but_heartbeat(bws, "10");
}

TEST(Realtime, AccessTokenUpdatesAndExpiry) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  Session b = s.sign_in("b@b.at");
  WsClient ws(s.port(), target());
  join(ws, a.access_token);
  // A token of another user is refused on this channel.
  ws.send(json::array({"1", "2", "realtime:sync", "access_token", {{"access_token", b.access_token}}}));
  // The update is refused because the offered token belongs to b while the channel was joined as
  // a.
  EXPECT_EQ(ws.recv_event("phx_reply")[4]["status"], "error");
  // After the token expired nothing is delivered, until a fresh token arrives.
  s.clock().advance(3601 * 1000);
  // The new session is created after the advance, so its token is valid. Its push of list L must
  // not reach ws, which still holds the expired token.
  Session fresh = s.sign_in("a@b.at");
  s.push(fresh.access_token, json::array({mutation(uuid(), "lists", uuid(), "insert", {{"name", "L"}}, hlc(kStart))}));
  expect_nothing_but_heartbeat(ws, "3");
  ws.send(json::array({"1", "4", "realtime:sync", "access_token", {{"access_token", fresh.access_token}}}));
  // Once the same user's fresh token is accepted on the channel, the next push (list M) is
  // delivered again.
  EXPECT_EQ(ws.recv_event("phx_reply")[4]["status"], "ok");
  s.push(fresh.access_token, json::array({mutation(uuid(), "lists", uuid(), "insert", {{"name", "M"}}, hlc(kStart))}));
  EXPECT_EQ(ws.recv_event("postgres_changes")[4]["data"]["table"], "lists");
}

TEST(Realtime, LeaveStopsMessages) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  WsClient ws(s.port(), target());
  join(ws, a.access_token);
  // The leave reuses join ref "1" of the join on realtime:sync. The server answers with an ok
  // reply and then a phx_close on that topic.
  ws.send(json::array({"1", "5", "realtime:sync", "phx_leave", json::object()}));
  EXPECT_EQ(ws.recv_event("phx_reply")[4]["status"], "ok");
  EXPECT_EQ(ws.recv_event("phx_close")[2], "realtime:sync");
  s.push(a.access_token, json::array({mutation(uuid(), "lists", uuid(), "insert", {{"name", "L"}}, hlc(kStart))}));
  // The push after the leave must leave the socket with only the heartbeat reply.
  expect_nothing_but_heartbeat(ws, "6");
}

TEST(Realtime, ProjectMembersSeeChangesOfSharedRows) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  Session b = s.sign_in("b@b.at");
  std::string p = uuid();
  s.push(a.access_token, json::array({mutation(uuid(), "projects", p, "insert", {{"name", "P"}}, hlc(kStart))}));
  // Membership by invitation comes later; put B in as an editor directly.
  {
    // The store is changed directly while its mutex is held, the same lock the later revocation
    // step takes. Leaving the block releases the lock before the socket and the push use the
    // server.
    std::lock_guard lock(s.backend().store().mutex());
    s.backend().store().put_member("project_members", p, b.user_id, "editor", "2026-12-12T00:00:00Z");
  }
  WsClient bws(s.port(), target());
  join(bws, b.access_token);
  // a creates the task, but its project_id is p, which makes b's editor membership enough for b to
  // receive it.
  s.push(a.access_token, json::array({mutation(uuid(), "tasks", uuid(), "insert", {{"title", "shared"}, {"project_id", p}}, hlc(kStart + 1))}));
  EXPECT_EQ(bws.recv_event("postgres_changes")[4]["data"]["record"]["title"], "shared");
}

TEST(Realtime, MalformedFramesAreDroppedAndTheConnectionStaysUsable) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  WsClient ws(s.port(), target());
  // "not json" cannot be parsed, so it is sent as a JSON string. The other three parse and are
  // sent as they are: a short array, an object, and a join with a numeric topic. The joins and
  // heartbeat that follow show the connection survived them.
  for (const std::string& bad : {std::string("not json"), std::string("[1,2,3]"), std::string("{\"a\":1}"),
                                 std::string("[null,null,5,\"phx_join\",{}]")})
    ws.send(json::parse(bad, nullptr, false).is_discarded() ? json(bad) : json::parse(bad));
  // Bindings with values of the wrong type, an unknown table and another schema are refused.
  for (const json& binding : {json{{"event", 5}, {"schema", "public"}, {"table", "tasks"}},
                              json{{"event", "*"}, {"schema", "public"}, {"table", "users"}},
                              json{{"event", "*"}, {"schema", "auth"}, {"table", "tasks"}}}) {
    // Each bad join has ref "2" and only a postgres_changes config holding the one faulty binding.
    ws.send(json::array({"2", "2", "realtime:sync", "phx_join",
                         {{"config", {{"postgres_changes", json::array({binding})}}}, {"access_token", a.access_token}}}));
    EXPECT_EQ(ws.recv_event("phx_reply")[4]["status"], "error") << binding.dump();
  }
  // An access_token update on a topic never joined, carrying a number as the token, must be
  // answered with an error.
  ws.send(json::array({"3", "3", "realtime:other", "access_token", {{"access_token", 5}}}));
  EXPECT_EQ(ws.recv_event("phx_reply")[4]["status"], "error");
  expect_nothing_but_heartbeat(ws, "4");
}

TEST(Realtime, SignedOutAndRevokedSessionsStopReceivingAtOnce) {
  TestServer s;
  Session a1 = s.sign_in("a@b.at");
  Session a2 = s.sign_in("a@b.at");
  Session a3 = s.sign_in("a@b.at");
  WsClient w1(s.port(), target()), w2(s.port(), target()), w3(s.port(), target());
  join(w1, a1.access_token);
  join(w2, a2.access_token);
  join(w3, a3.access_token);
  // Each push inserts one list and must return HTTP 200; ASSERT inside the lambda only leaves the
  // lambda on failure.
  auto push_list = [&](const std::string& token) {
    ASSERT_EQ(s.push(token, json::array({mutation(uuid(), "lists", uuid(), "insert", {{"name", "L"}}, hlc(kStart))})).status, 200);
  };

  // Signing out one device closes that device's channel only.
  EXPECT_EQ(s.api("POST", "/auth/v1/logout?scope=local", a1.access_token, "{}").status, 204);
  // The close is read with plain recv, so it must be the very next frame on w1.
  json closed = w1.recv();
  EXPECT_EQ(closed[3], "phx_close") << closed.dump();
  EXPECT_EQ(closed[2], "realtime:sync");
  // A push with a2's token reaches w2 and w3, while w1 stays quiet.
  push_list(a2.access_token);
  EXPECT_EQ(w2.recv_event("postgres_changes")[4]["data"]["table"], "lists");
  EXPECT_EQ(w3.recv_event("postgres_changes")[4]["data"]["table"], "lists");
  expect_nothing_but_heartbeat(w1, "20");

  // A session ended without a sign-out request (revoked on the server) gets
  // no more rows from the next change on.
  {
    // The session is revoked in the sessions table without any logout request, under the store
    // mutex. The id comes from the payload of a3's token.
    std::lock_guard lock(s.backend().store().mutex());
    auto st = s.backend().store().db().prepare("UPDATE sessions SET revoked=1 WHERE id=?1");
    st.bind(1, session_of(a3.access_token));
    st.run();
  }
  // The next change is what reveals the revocation. w2 still gets the row, while w3 gets a
  // phx_close in its place.
  push_list(a2.access_token);
  EXPECT_EQ(w2.recv_event("postgres_changes")[4]["data"]["table"], "lists");
  EXPECT_EQ(w3.recv()[3], "phx_close");
  expect_nothing_but_heartbeat(w3, "21");

  // Signing out everywhere closes the rest; a rejoin with the old token is refused.
  EXPECT_EQ(s.api("POST", "/auth/v1/logout?scope=global", a2.access_token, "{}").status, 204);
  EXPECT_EQ(w2.recv()[3], "phx_close");
  // Rejoining on the same socket with the now-ended token is refused.
  EXPECT_EQ(join(w2, a2.access_token)[4]["status"], "error");
  // A brand new session pushes a list, and neither closed socket receives it.
  Session again = s.sign_in("a@b.at");
  push_list(again.access_token);
  expect_nothing_but_heartbeat(w2, "22");
  expect_nothing_but_heartbeat(w1, "23");
}

TEST(Realtime, ChannelsPerConnectionAndBindingsPerChannelAreBounded) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  WsClient ws(s.port(), target());
  // The topic string serves as both refs and as the topic. The system frame is consumed only on
  // ok, so the next call reads its own join reply.
  auto join_topic = [&](const std::string& topic, size_t bindings) {
    json pc = json::array();
    for (size_t i = 0; i < bindings; ++i) pc.push_back({{"event", "*"}, {"schema", "public"}, {"table", "tasks"}});
    ws.send(json::array({topic, topic, topic, "phx_join", {{"config", {{"postgres_changes", pc}}}, {"access_token", a.access_token}}}));
    json reply = ws.recv_event("phx_reply");
    if (reply[4]["status"] == "ok") ws.recv_event("system");
    return reply[4]["status"].get<std::string>();
  };
  // This opens exactly kMaxChannelsPerConn distinct topics, c0 upward, each with one binding.
  for (size_t i = 0; i < RealtimeHub::kMaxChannelsPerConn; ++i) EXPECT_EQ(join_topic("realtime:c" + std::to_string(i), 1), "ok");
  EXPECT_EQ(join_topic("realtime:one-too-many", 1), "error");
  // Rejoining c0 with two bindings replaces the held channel, so the channel count does not grow.
  EXPECT_EQ(join_topic("realtime:c0", 2), "ok") << "joining a held topic again replaces it";
  // Leaving c1 frees one slot, so the two wide joins below are judged only by their binding
  // counts.
  ws.send(json::array({"x", "x", "realtime:c1", "phx_leave", json::object()}));
  ws.recv_event("phx_close");
  // One binding over kMaxBindingsPerChannel is refused, and exactly the limit is accepted.
  EXPECT_EQ(join_topic("realtime:wide", RealtimeHub::kMaxBindingsPerChannel + 1), "error");
  EXPECT_EQ(join_topic("realtime:wide", RealtimeHub::kMaxBindingsPerChannel), "ok");
}
