// The WinHTTP client against a small server on 127.0.0.1, and the updater's
// address checks on top of it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http.h"
#include "updater/fetch.h"

namespace {

namespace http = tovira::platform::http;

// Answers one connection with `answer` and keeps what the client sent.
class OneShotServer {
 public:
  // Port 0 lets the system pick a free loopback port, read back with getsockname; the serve thread
  // starts only after the port is known.
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 1) != 0) {
      // Thrown before the thread exists, so no join is needed on this path.
      throw std::runtime_error("the test server cannot listen");
    }
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Closing the listener first makes a waiting accept fail so serve returns; joining first would
  // hang when no client ever connected.
  ~OneShotServer() {
    closesocket(listener_);  // ends a wait in accept when nobody came
    thread_.join();
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request as received; complete once the client has its answer.
  const std::string& received() const { return received_; }

 private:
  // Reads until the headers and any declared body have arrived; for the 25-byte POST body, reading
  // stops once received_ reaches the header end plus 25 bytes, and a GET without a length stops at
  // the blank line.
  void serve() {
    SOCKET c = accept(listener_, nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    char buffer[4096];
    size_t header_end = std::string::npos;
    size_t need = 0;
    while (true) {
      const int n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received_.append(buffer, size_t(n));
      if (header_end == std::string::npos && (header_end = received_.find("\r\n\r\n")) != std::string::npos) {
        header_end += 4;
        // Header names are case-insensitive, so the search runs on a lowered copy; lowering keeps
        // the length, so the index applies to the original, and stoul skips the space and stops at
        // the carriage return.
        const size_t at = lowered(received_).find("content-length:");
        need = at == std::string::npos ? 0 : std::stoul(received_.substr(at + 15));
      }
      if (header_end != std::string::npos && received_.size() >= header_end + need) break;
    }
    send(c, answer_.data(), int(answer_.size()), 0);
    // Half-closing ends the answer for the client, which matters when no Content-Length was sent;
    // the loop then waits until the client closes its side.
    shutdown(c, SD_SEND);
    while (recv(c, buffer, sizeof buffer, 0) > 0) {
    }
    closesocket(c);
  }
  static std::string lowered(std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }

  std::string answer_;
  std::string received_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

// answer("200 OK", "hello") gives "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length:
// 5\r\n\r\nhello"; without the length the body ends only when the connection closes.
std::string answer(const std::string& status, const std::string& body, bool with_length = true,
                   const std::string& extra = "") {
  std::string out = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra;
  if (with_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "\r\n" + body;
}

TEST(WinHttpClient, AnswersTable) {
  struct Case {
    const char* name;
    std::string server_answer;
    size_t cap;
    long status;         // expected, when no error
    std::string body;    // expected
    bool too_large;
  };
  const std::string big(3000, 'x');
  // A body of exactly the cap passes, one byte over throws TooLarge whether or not the length was
  // declared.
  const Case cases[] = {
      {"ok", answer("200 OK", "hello"), 0, 200, "hello", false},
      {"not found keeps its body", answer("404 Not Found", "gone"), 0, 404, "gone", false},
      {"exactly at the cap", answer("200 OK", big), 3000, 200, big, false},
      {"declared length over the cap", answer("200 OK", big), 2999, 0, "", true},
      {"undeclared length over the cap", answer("200 OK", big, false), 2999, 0, "", true},
      {"redirect of a plain http request is not followed",
       answer("302 Found", "", true, "Location: http://127.0.0.1:1/elsewhere\r\n"), 0, 302, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.server_answer);
    http::Request request;
    request.url = server.url("/x?y=1");
    request.allow_http = true;
    // Redirects are allowed here, yet the plain-http 302 comes back with its own status.
    request.follow_redirects = true;
    request.max_bytes = c.cap;
    if (c.too_large) {
      EXPECT_THROW(http::perform(request), http::TooLarge);
      continue;
    }
    http::Response response = http::perform(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    // rfind at position 0 is a starts-with test, so the path and query reached the server as
    // given.
    EXPECT_EQ(server.received().rfind("GET /x?y=1 HTTP/1.1\r\n", 0), 0u) << server.received();
  }
}

TEST(WinHttpClient, SendsHeadersAndPostBody) {
  OneShotServer server(answer("200 OK", "{}"));
  http::Request request;
  request.method = "POST";
  request.url = server.url("/api/1/envelope/");
  request.allow_http = true;
  request.headers = {"Content-Type: application/x-sentry-envelope", "X-Probe: ü"};
  // The length is given explicitly so the NUL and the text after it stay in: 9 + 9 + 1 + 6 = 25
  // bytes.
  request.body = std::string("line one\nline two\n\0binary", 25);
  request.user_agent = "tovira-updater";
  // With the body not kept, the "{}" answer comes back as an empty body.
  request.keep_body = false;
  http::Response response = http::perform(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  const std::string& got = server.received();
  EXPECT_EQ(got.rfind("POST /api/1/envelope/ HTTP/1.1\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("Content-Type: application/x-sentry-envelope\r\n"), std::string::npos) << got;
  EXPECT_NE(got.find("User-Agent: tovira-updater\r\n"), std::string::npos) << got;
  EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), request.body);
}

TEST(WinHttpClient, RefusalsAndFailures) {
  http::Request plain;
  plain.url = "http://127.0.0.1:9/";
  EXPECT_THROW(http::perform(plain), http::HttpError);  // plain http not allowed

  // A port nobody listens on: the client's message, not an empty text.
  std::string closed;
  {
    // The server is closed at the end of this scope, so its port no longer listens when the
    // request is sent.
    OneShotServer gone("");
    closed = gone.url("/");
  }
  http::Request refused;
  refused.url = closed;
  refused.allow_http = true;
  try {
    http::perform(refused);
    ADD_FAILURE() << "a closed port answered";
  } catch (const http::HttpError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(WinHttpClient, ParsesAddresses) {
  struct Case {
    std::string url;
    std::optional<http::UrlParts> parts;
  };
  // The scheme is lowered, IPv6 hosts keep their brackets, and port, path, query and fragment are
  // left out of the host.
  const Case cases[] = {
      {"https://example.org/storage/v1/x.json", http::UrlParts{"https", "example.org"}},
      {"HTTP://127.0.0.1:54321/a?b#c", http::UrlParts{"http", "127.0.0.1"}},
      {"http://[::1]:8080/", http::UrlParts{"http", "[::1]"}},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (!c.parts) {
      try {
        http::parse_url(c.url);
        ADD_FAILURE() << "parsed";
      } catch (const http::HttpError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
      }
      continue;
    }
    http::UrlParts parts = http::parse_url(c.url);
    EXPECT_EQ(parts.scheme, c.parts->scheme);
    EXPECT_EQ(parts.host, c.parts->host);
  }
}

TEST(UpdaterFetch, OnlyHttpsOrLoopbackInDevelopment) {
  namespace updater = tovira::updater;
  // The first field allows plain http to loopback names, the second is the download cap in bytes.
  updater::FetchPolicy strict{false, 1024};
  updater::FetchPolicy dev{true, 1024};
  EXPECT_NO_THROW(updater::check_url("https://example.org/u.json", strict));
  EXPECT_NO_THROW(updater::check_url("http://127.0.0.1:1/u.json", dev));
  EXPECT_NO_THROW(updater::check_url("http://localhost:1/u.json", dev));
  try {
    updater::check_url("http://example.org/u.json", dev);
    ADD_FAILURE() << "accepted";
  } catch (const updater::UpdaterError& e) {
    EXPECT_STREQ(e.what(), "only https addresses are fetched: http refused");
  }
  EXPECT_THROW(updater::check_url("http://127.0.0.1:1/u.json", strict), updater::UpdaterError);

  // 2000 bytes against the 1024-byte cap: the fetch is refused with the cap in its text.
  OneShotServer server(answer("200 OK", std::string(2000, 'y')));
  try {
    updater::fetch(server.url("/big"), "application/octet-stream", dev);
    ADD_FAILURE() << "fetched over the cap";
  } catch (const updater::UpdaterError& e) {
    EXPECT_STREQ(e.what(), "the download is larger than 1024 bytes");
  }
  // The request still reached the server, carrying the requested type as its Accept header.
  EXPECT_NE(server.received().find("Accept: application/octet-stream\r\n"), std::string::npos) << server.received();
}

}  // namespace
