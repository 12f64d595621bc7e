#include "updater/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tovira::updater {

namespace {

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

bool is_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

struct Sink {
  std::string body;
  size_t cap = 0;
  bool over = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > sink->cap) {
    sink->over = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

}  // namespace

void check_url(const std::string& url, const FetchPolicy& policy) {
  ensure_curl();
  UrlHandle parsed;
  if (CURLUcode rc = curl_url_set(parsed.h, CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    throw UpdaterError(curl_url_strerror(rc));
  }
  const std::string scheme = url_part(parsed.h, CURLUPART_SCHEME);
  if (scheme == "https") return;
  if (scheme == "http" && policy.allow_http_loopback && is_loopback(url_part(parsed.h, CURLUPART_HOST))) return;
  throw UpdaterError("only https addresses are fetched: " + scheme + " refused");
}

FetchResult fetch(const std::string& url, const std::string& accept, const FetchPolicy& policy) {
  check_url(url, policy);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw UpdaterError("the download could not be started");
  Sink sink;
  sink.cap = policy.max_bytes;
  char error[CURL_ERROR_SIZE] = {0};
  const std::string accept_header = "Accept: " + accept;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      curl_slist_append(nullptr, accept_header.c_str()), curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, policy.allow_http_loopback ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Loopback never goes through a proxy from the environment.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(policy.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tovira-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  CURLcode rc = curl_easy_perform(c);
  if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
    throw UpdaterError("the download is larger than " + std::to_string(policy.max_bytes) + " bytes");
  }
  if (rc != CURLE_OK) throw UpdaterError(error[0] ? error : curl_easy_strerror(rc));
  FetchResult result;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(sink.body);
  return result;
}

}  // namespace tovira::updater
