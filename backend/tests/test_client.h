#pragma once
// Test kit for the contract tests: an in-process server on an ephemeral port
// with a fake clock, a small HTTP client and a WebSocket client that speak to
// it over real sockets, and sign-in helpers.
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/backend.h"
#include "http/server.h"
#include "util/clock.h"

namespace tovira::backend::testing {

using nlohmann::json;

inline constexpr const char* kKey = "sb_publishable_tovira_local_dev_key_0000000001";
inline constexpr int64_t kStart = 1797000000000;  // fake "now" of every test server

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json json_body() const { return json::parse(body, nullptr, false); }
};

// Sends one request over a fresh connection to 127.0.0.1:`port`.
HttpResult http(uint16_t port, const std::string& method, const std::string& target,
                const std::map<std::string, std::string>& headers = {}, const std::string& body = "");

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::string user_id;
  json answer;
};

class TestServer {
  static BackendOptions with_mailer(std::shared_ptr<Mailer> mailer) {
    BackendOptions o;
    o.mailer = std::move(mailer);
    return o;
  }

 public:
  explicit TestServer(ServerOptions server = {}) : TestServer(BackendOptions{}, std::move(server)) {}
  explicit TestServer(BackendOptions options, ServerOptions server = {});
  // A server whose invitation mails go to `mailer`.
  TestServer(ServerOptions server, std::shared_ptr<Mailer> mailer)
      : TestServer(with_mailer(std::move(mailer)), std::move(server)) {}
  ~TestServer();
  uint16_t port() const { return port_; }
  FakeClock& clock() { return *clock_; }
  Backend& backend() { return *backend_; }

  // An API request with the publishable key and, when given, the access token.
  HttpResult api(const std::string& method, const std::string& target, const std::string& token = "",
                 const std::string& body = "");
  // Signs in through the site form and the PKCE exchange.
  Session sign_in(const std::string& email);
  // Pushes mutations; returns the answer.
  HttpResult push(const std::string& token, const json& batch);

 private:
  std::shared_ptr<FakeClock> clock_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
};

struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce make_pkce();

// A WebSocket connection to the realtime endpoint.
class WsClient {
 public:
  WsClient(uint16_t port, const std::string& target);
  ~WsClient();
  void send(const json& frame);
  // The next frame; throws when none arrives within a generous network timeout.
  json recv();
  // Receives frames until one with `event` arrives, returning it.
  json recv_event(const std::string& event);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A mutation record with one operation.
json mutation(const std::string& client_id, const std::string& table, const std::string& id, const std::string& kind,
              const json& values, const std::string& hlc, const std::string& action = "test.op");
// A fresh random uuid.
std::string uuid();
// An HLC at `ms` with counter 0 and node `node`.
std::string hlc(int64_t ms, const std::string& node = "dev1");

}  // namespace tovira::backend::testing
