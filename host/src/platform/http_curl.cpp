/*
 * Implements the HTTP client with libcurl. parse_url and perform first make sure libcurl's global
 * setup has run once in the process, then work on their own handles, which are freed on every exit
 * path. perform turns a Request into easy-handle options, gathers the body into a Sink through
 * on_data, and maps the outcome to TooLarge, HttpError or a Response.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http.h"

namespace tovira::platform::http {

namespace {

// call_once limits curl_global_init to a single call even when two threads send their first
// request at the same moment.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// Answers empty text when the part is absent or cannot be read, so a URL without a host gives an
// empty host rather than an error.
std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

struct Sink {
  std::string body;
  size_t cap = 0;
  bool keep = true;
  bool over = false;
};

// With keep false every chunk is counted as taken and dropped. With a cap of 10 and 8 bytes held,
// a 3-byte chunk sets `over`; answering fewer bytes than were given makes libcurl stop the
// transfer with an error, which perform then reports as TooLarge.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (!sink->keep) return n;
  if (sink->cap && sink->body.size() + n > sink->cap) {
    sink->over = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

UrlParts parse_url(const std::string& url) {
  ensure_curl();
  UrlHandle parsed;
  if (CURLUcode rc = curl_url_set(parsed.h, CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    throw HttpError(curl_url_strerror(rc));
  }
  return UrlParts{url_part(parsed.h, CURLUPART_SCHEME), url_part(parsed.h, CURLUPART_HOST)};
}

Response perform(const Request& request) {
  ensure_curl();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw HttpError("the request could not be started");
  Sink sink;
  sink.cap = request.max_bytes;
  sink.keep = request.keep_body;
  char error[CURL_ERROR_SIZE] = {0};
  curl_slist* list = nullptr;
  for (const std::string& h : request.headers) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(list, curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  // Only the request's own address may be plain http; redirect targets are limited to https by the
  // separate option below, and the redirect limit only matters when following is on.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.allow_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Loopback never goes through a proxy from the environment.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Together these end a transfer that averages under one byte per second for 60 seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  if (request.timeout_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
  // A server that declares a length over the cap is refused before any body byte arrives; without
  // a declared length the Sink enforces the cap instead.
  if (request.max_bytes) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  }
  if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode rc = curl_easy_perform(c);
  // Size is checked before the general error so that a transfer stopped by on_data shows as
  // TooLarge, not as a write failure.
  if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
    throw TooLarge("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  }
  if (rc != CURLE_OK) throw HttpError(error[0] ? error : curl_easy_strerror(rc));
  Response response;
  // The status is that of the last answer, after any redirects that were followed.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

}  // namespace tovira::platform::http
