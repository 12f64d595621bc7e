/*
 * Test-side clients that talk to an in-process backend over real loopback sockets. `http` opens a
 * fresh connection for each request, writes one HTTP/1.1 request and reads the whole response into
 * an HttpResult. TestServer::api adds the publishable key, bearer token and JSON content type on
 * top of it, and sign_in and push are built on api. sign_in chains the site login form, whose
 * redirect carries a code, into the PKCE token exchange using the verifier from make_pkce.
 * WsClient owns its own io_context and a synchronous WebSocket stream, and recv_event filters the
 * frames read by recv.
 */
#include "test_client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <stdexcept>

#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

HttpResult http(uint16_t port, const std::string& method, const std::string& target,
                const std::map<std::string, std::string>& headers, const std::string& body) {
  // Each call builds its own io_context and stream, so requests share no connection and no state.
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // The version number 11 means HTTP/1.1.
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  // Caller headers are set after Host, so a caller's "host" entry replaces the default.
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // prepare_payload sets the body-length header from the body, so the server can tell where the
  // request ends.
  req.prepare_payload();
  bhttp::write(stream, req);
  beast::flat_buffer buf;
  bhttp::response_parser<bhttp::string_body> parser;
  // Raises the parser's default body limit so that large answers are read whole instead of failing
  // the read.
  parser.body_limit(512 * 1024 * 1024);
  bhttp::read(stream, buf, parser);
  auto res = parser.release();
  HttpResult out;
  out.status = static_cast<int>(res.result_int());
  // Names are lower-cased so that lookups such as headers["location"] match whatever case the
  // server sent; a repeated header keeps only its last value.
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
  out.body = res.body();
  // Shutdown errors go into ec and are ignored, because the response has already been read.
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

TestServer::TestServer(ServerOptions server, std::shared_ptr<Mailer> mailer)
    : clock_(std::make_shared<FakeClock>(kStart)) {
  BackendOptions options;
  options.mailer = std::move(mailer);
  backend_ = std::make_unique<Backend>(options, clock_);
  // Port 0 lets the OS pick a free port; start() answers the port actually bound, and api and
  // sign_in use it.
  server.port = 0;
  server_ = std::make_unique<HttpServer>(*backend_, server);
  port_ = server_->start();
}

TestServer::~TestServer() {
  // The server is stopped and destroyed before the backend, since it was built on a reference to
  // *backend_.
  server_->stop();
  server_.reset();
  backend_.reset();
}

HttpResult TestServer::api(const std::string& method, const std::string& target, const std::string& token,
                           const std::string& body) {
  std::map<std::string, std::string> h{{"apikey", kKey}};
  if (!token.empty()) h["authorization"] = "Bearer " + token;
  if (!body.empty()) h["content-type"] = "application/json";
  return http(port_, method, target, h, body);
}

// The verifier is 32 random bytes in base64url (43 characters); the challenge is the base64url
// SHA-256 of that verifier text.
Pkce make_pkce() {
  Pkce p;
  p.verifier = crypto::base64url_encode(crypto::random_bytes(32));
  p.challenge = crypto::base64url_encode(crypto::sha256(p.verifier));
  return p;
}

Session TestServer::sign_in(const std::string& email) {
  Pkce p = make_pkce();
  auto posted = http(port_, "POST", "/site/login", {{"content-type", "application/x-www-form-urlencoded"}},
                     "email=" + text::url_encode(email) + "&challenge=" + p.challenge);
  // The form must answer with a 303 redirect whose Location carries the code.
  if (posted.status != 303) throw std::runtime_error("sign-in form answered " + std::to_string(posted.status));
  const std::string& loc = posted.headers["location"];
  size_t at = loc.find("code=");
  if (at == std::string::npos) throw std::runtime_error("no code in " + loc);
  // The code is everything after the first "code=", URL-decoded.
  std::string code = *text::url_decode(loc.substr(at + 5), false);
  auto tok = api("POST", "/auth/v1/token?grant_type=pkce", "",
                 json{{"auth_code", code}, {"code_verifier", p.verifier}}.dump());
  if (tok.status != 200) throw std::runtime_error("token exchange answered " + tok.body);
  json j = tok.json_body();
  // Besides the three extracted fields, the Session keeps the whole token answer in `answer`.
  return {j["access_token"], j["refresh_token"], j["user"]["id"], j};
}

HttpResult TestServer::push(const std::string& token, const json& batch) {
  // The batch is wrapped in an object under the "batch" key.
  return api("POST", "/rest/v1/rpc/apply_mutations", token, json{{"batch", batch}}.dump());
}

// io is declared before ws, so it is constructed first and destroyed last, outliving the stream
// that uses it.
struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
};

WsClient::WsClient(uint16_t port, const std::string& target) : impl_(std::make_unique<Impl>()) {
  beast::get_lowest_layer(impl_->ws).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(impl_->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  impl_->ws.handshake("127.0.0.1", target);
}

WsClient::~WsClient() {
  beast::error_code ec;
  // Close takes an error_code so the destructor does not throw when the peer has already gone.
  impl_->ws.close(websocket::close_code::normal, ec);
}

void WsClient::send(const json& frame) {
  // Marks outgoing messages as text frames, which suits the JSON being sent.
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(frame.dump()));
}

json WsClient::recv() {
  beast::get_lowest_layer(impl_->ws).expires_after(std::chrono::seconds(30));
  beast::flat_buffer buf;
  impl_->ws.read(buf);
  // json::parse throws if a frame is not valid JSON.
  return json::parse(beast::buffers_to_string(buf.data()));
}

json WsClient::recv_event(const std::string& event) {
  // Reads at most 100 frames. Any frame that is not a 5-element array with `event` at index 3 is
  // dropped, so later recv calls never see it.
  for (int i = 0; i < 100; ++i) {
    json f = recv();
    if (f.is_array() && f.size() == 5 && f[3] == event) return f;
  }
  throw std::runtime_error("event " + event + " did not arrive");
}

json mutation(const std::string& client_id, const std::string& table, const std::string& id, const std::string& kind,
              const json& values, const std::string& h, const std::string& action) {
  // A single-op record with actor "user", an empty payload, a null inverse and entity_ids holding
  // only `id`.
  return {{"client_id", client_id},
          {"action", action},
          {"actor", "user"},
          {"payload", json::object()},
          {"inverse", nullptr},
          {"entity_ids", json::array({id})},
          {"ops", json::array({{{"table", table}, {"id", id}, {"kind", kind}, {"values", values}, {"hlc", h}}})}};
}

std::string uuid() { return crypto::uuid_v4(); }

std::string hlc(int64_t ms, const std::string& node) {
  char buf[64];
  // The milliseconds are zero-padded to 13 digits: hlc(42) gives "0000000000042:0000:dev1". For
  // values of up to 13 digits, the fixed width makes string order follow time order.
  std::snprintf(buf, sizeof buf, "%013lld:0000:%s", static_cast<long long>(ms), node.c_str());
  return buf;
}

}  // namespace tovira::backend::testing
