/*
 * Checks an updater download address against the fetch policy, then runs a capped GET through the
 * host HTTP client. Every HTTP-layer error is turned into an UpdaterError.
 */
#include "updater/fetch.h"

#include "platform/http.h"

namespace tovira::updater {

namespace http = platform::http;

void check_url(const std::string& url, const FetchPolicy& policy) {
  http::UrlParts parts;
  try {
    parts = http::parse_url(url);
  } catch (const http::HttpError& e) {
    throw UpdaterError(e.what());
  }
  // https is always accepted; plain http passes only when the policy allows it and the host is
  // loopback.
  if (parts.scheme == "https") return;
  if (parts.scheme == "http" && policy.allow_http_loopback && http::is_loopback_host(parts.host)) return;
  throw UpdaterError("only https addresses are fetched: " + parts.scheme + " refused");
}

FetchResult fetch(const std::string& url, const std::string& accept, const FetchPolicy& policy) {
  check_url(url, policy);
  http::Request request;
  request.url = url;
  request.headers = {"Accept: " + accept};
  request.allow_http = policy.allow_http_loopback;
  request.follow_redirects = true;
  request.max_bytes = policy.max_bytes;
  request.user_agent = "tovira-updater";
  try {
    http::Response response = http::perform(request);
    // Any status, such as 404, is handed back with its body for the caller to judge.
    return FetchResult{response.status, std::move(response.body)};
  } catch (const http::TooLarge&) {
    throw UpdaterError("the download is larger than " + std::to_string(policy.max_bytes) + " bytes");
  } catch (const http::HttpError& e) {
    throw UpdaterError(e.what());
  }
}

}  // namespace tovira::updater
