/*
 * Implements the HTTP client with WinHTTP. URLs arrive as UTF-8 and are widened for WinHTTP's
 * wide-character calls, and system texts come back through narrow. perform cracks the URL and
 * checks its scheme, then opens a session, a connection and a request in that order, each held in
 * a Handle that closes it on every exit. It sends, receives, reads the status, checks any declared
 * length against the cap and reads the body in 64 KiB pieces; failures become HttpError with the
 * step's text and the error's message.
 */
#include <windows.h>
#include <winhttp.h>

#include <cwchar>

#include "platform/http.h"
#include "platform/os_text.h"

namespace tovira::platform::http {

namespace {

// Measures the needed length first, then converts into a buffer of exactly that size; when the
// conversion rejects the text (n is 0) the answer is empty.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// The same two-call pattern in the other direction; `length` counts wide characters, not bytes.
std::string narrow(const wchar_t* text, size_t length) {
  if (!length) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), n, nullptr, nullptr);
  return out;
}

// WinHTTP's own codes (12001-12192) have their texts in winhttp.dll, not in
// the system's message table.
std::string winhttp_error_text(DWORD code) {
  // Codes outside 12000-12199 go to os_error_text. A WinHTTP code whose text cannot be loaded
  // falls back to "WinHTTP error" and its number, for example "WinHTTP error 12002".
  if (code >= 12000 && code < 12200) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer),
                                   0, nullptr);
    if (n && buffer) {
      std::string out = narrow(buffer, n);
      LocalFree(buffer);
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
      if (!out.empty()) return utf8_repaired(out);
    }
    return "WinHTTP error " + std::to_string(code);
  }
  return os_error_text(code);
}

// Reads GetLastError itself, so it must be called right after the failing call, since any system
// call in between could replace the error.
[[noreturn]] void fail(const char* what) {
  throw HttpError(std::string(what) + ": " + winhttp_error_text(GetLastError()));
}

struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

struct Cracked {
  std::wstring scheme, host, path;
  INTERNET_PORT port = 0;
  INTERNET_SCHEME kind = INTERNET_SCHEME_HTTPS;
};

// Lengths of -1 make WinHttpCrackUrl answer pointers into `url` together with lengths, so the
// parts are copied into `out` while `url` is still alive. Query text is appended to the path, and
// an address without a path gets "/" because the request needs one.
bool crack(const std::wstring& url, Cracked& out) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = DWORD(-1);
  parts.dwHostNameLength = DWORD(-1);
  parts.dwUrlPathLength = DWORD(-1);
  parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) return false;
  out.scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
  out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (out.path.empty()) out.path = L"/";
  out.port = parts.nPort;
  out.kind = parts.nScheme;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

UrlParts parse_url(const std::string& url) {
  Cracked c;
  // An empty URL is refused without calling the parser and is reported with the invalid-URL code.
  if (url.empty() || !crack(widen(url), c)) {
    throw HttpError(winhttp_error_text(url.empty() ? ERROR_WINHTTP_INVALID_URL : GetLastError()));
  }
  std::string host = narrow(c.host.data(), c.host.size());
  // An IPv6 literal keeps its brackets, as in the URL (taken from the text:
  // WinHTTP's versions disagree on the brackets and the length).
  if (host.empty() || host.front() == '[' || host.find(':') != std::string::npos) {
    const size_t open = url.find('[', url.find("://"));
    const size_t close = open == std::string::npos ? open : url.find(']', open);
    if (close != std::string::npos) host = url.substr(open, close - open + 1);
  }
  return UrlParts{lower(narrow(c.scheme.data(), c.scheme.size())), host};
}

Response perform(const Request& request) {
  Cracked url;
  if (!crack(widen(request.url), url)) fail("the address does not parse");
  // Only https passes, or http when allow_http is set; any other scheme is refused before a
  // session is opened.
  if (url.kind != INTERNET_SCHEME_HTTPS && !(url.kind == INTERNET_SCHEME_HTTP && request.allow_http)) {
    throw HttpError("the protocol of " + request.url + " is not allowed");
  }
  const std::string host = narrow(url.host.data(), url.host.size());
  // Loopback never goes through a proxy; everything else takes the system's.
  const DWORD access = is_loopback_host(host) || host == "::1" ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                                               : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  const std::wstring agent = widen(request.user_agent.empty() ? "tovira" : request.user_agent);
  Handle session(WinHttpOpen(agent.c_str(), access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.h) fail("the request could not be started");
  // Resolve and connect within 30 s; a transfer that stalls for a minute ends.
  const int stall = request.timeout_seconds > 0 ? int(request.timeout_seconds) * 1000 : 60000;
  WinHttpSetTimeouts(session.h, 30000, 30000, stall, stall);

  // url.port holds the URL's own port, or the scheme's default port when the URL names none.
  Handle connection(WinHttpConnect(session.h, url.host.c_str(), url.port, 0));
  if (!connection.h) fail("the server could not be reached");
  const std::wstring method = widen(request.method);
  Handle req(WinHttpOpenRequest(connection.h, method.c_str(), url.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES,
                                url.kind == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!req.h) fail("the request could not be started");

  // Redirects only from and to https: a plain http request (loopback in
  // development builds) follows none.
  DWORD policy = request.follow_redirects && url.kind == INTERNET_SCHEME_HTTPS
                     ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                     : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(req.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD max_redirects = 5;
  WinHttpSetOption(req.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects, sizeof max_redirects);

  std::wstring headers;
  // Each header line is ended with CRLF; passing -1 as the length tells WinHTTP the header text is
  // null-terminated.
  for (const std::string& h : request.headers) headers += widen(h) + L"\r\n";
  const bool post = request.method == "POST";
  // For POST the whole body goes in this one call, with its size given as both the data length and
  // the total length, so no WinHttpWriteData follows.
  if (!WinHttpSendRequest(req.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : DWORD(-1L),
                          post ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA,
                          post ? DWORD(request.body.size()) : 0, post ? DWORD(request.body.size()) : 0, 0)) {
    fail("the request failed");
  }
  if (!WinHttpReceiveResponse(req.h, nullptr)) fail("no answer arrived");

  Response response;
  DWORD status = 0;
  DWORD size = sizeof status;
  // QUERY_FLAG_NUMBER answers the status as a DWORD instead of text, which is why the size is that
  // of `status`.
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    fail("the answer has no status");
  }
  response.status = long(status);

  const auto too_large = [&] {
    return TooLarge("the answer is larger than " + std::to_string(request.max_bytes) + " bytes");
  };
  // A declared length over the cap fails before any byte is read.
  wchar_t length_text[32];
  DWORD length_size = sizeof length_text;
  // Skipped when the body is dropped or there is no cap; a missing Content-Length makes the query
  // fail, which leaves the cap to the read loop.
  if (request.max_bytes && request.keep_body &&
      WinHttpQueryHeaders(req.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text, &length_size,
                          WINHTTP_NO_HEADER_INDEX)) {
    if (std::wcstoull(length_text, nullptr, 10) > request.max_bytes) throw too_large();
  }
  char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    // A read of 0 bytes marks the end of the body, and a dropped body is still read to its end.
    // The cap is checked before appending, so the body never grows past max_bytes.
    if (!WinHttpReadData(req.h, buffer, sizeof buffer, &read)) fail("the answer broke off");
    if (read == 0) break;
    if (!request.keep_body) continue;
    if (request.max_bytes && response.body.size() + read > request.max_bytes) throw too_large();
    response.body.append(buffer, read);
  }
  return response;
}

}  // namespace tovira::platform::http
