// The host's one HTTP client, for update downloads and crash reports:
// libcurl on Linux (http_curl.cpp), WinHTTP on Windows (http_winhttp.cpp).
//
// A request is one blocking call on the caller's thread. Proxies from the
// system's settings are used, except for the loopback interface.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovira::platform::http {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answer was longer than the request's `max_bytes`.
class TooLarge : public HttpError {
 public:
  using HttpError::HttpError;
};

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as the URL names it; an IPv6 address in brackets
};

// Throws HttpError with the URL parser's own message when `url` does not parse.
UrlParts parse_url(const std::string& url);

bool is_loopback_host(const std::string& host);

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent with POST
  // Plain http besides https (the request's own address only).
  bool allow_http = false;
  // Up to five redirects, each to an https address; otherwise none.
  bool follow_redirects = false;
  size_t max_bytes = 0;  // cap on the answer's body; 0: no cap
  // Whole request; 0: none (a stalled transfer still ends after a minute
  // without data, and connecting gives up after 30 s).
  long timeout_seconds = 0;
  bool keep_body = true;  // false: the body is read and dropped
  std::string user_agent;
};

struct Response {
  long status = 0;
  std::string body;
};

// Answers any HTTP status with its body. Throws TooLarge over the cap, and
// HttpError with the client's message when no answer arrived (refused
// scheme, network failure, time limit).
Response perform(const Request& request);

}  // namespace tovira::platform::http
