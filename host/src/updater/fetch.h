// Downloads for the updater, over the host's HTTP client (platform/http.h).
//
// Only https is fetched. Builds for development and tests may also fetch
// plain http from the loopback interface (the local backend stand-in);
// release builds never do. Redirects are followed over https only. Every
// download is capped: a body larger than the cap fails the request instead
// of filling memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tovira::updater {

class UpdaterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FetchPolicy {
  bool allow_http_loopback = false;
  size_t max_bytes = 0;
};

struct FetchResult {
  long status = 0;
  std::string body;
};

// Throws UpdaterError with the URL parser's message when `url` does not
// parse, and with a refusal when its scheme or host is not allowed.
void check_url(const std::string& url, const FetchPolicy& policy);

// GET `url` with the given Accept header. Answers any HTTP status with its
// body; throws UpdaterError on a refused address, a network failure or a
// body over the cap.
FetchResult fetch(const std::string& url, const std::string& accept, const FetchPolicy& policy);

}  // namespace tovira::updater
