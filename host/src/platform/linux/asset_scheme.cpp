/*
 * Serves the UI files compiled into the executable over a custom WebKit URI scheme.
 * register_app_scheme hands WebKit a heap-held SchemeData carrying the content security policy,
 * and WebKit then calls serve for each request. serve checks the origin with is_app_url, turns the
 * URI into an asset path, finds the asset by binary search, picks a content type from the
 * extension, and injects a CSP meta element into HTML. Every successful answer carries CSP,
 * Content-Type and nosniff headers; an unknown origin or path gets a plain-text 404 from fail.
 */
#include "platform/linux/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/linux/embedded_assets.h"

namespace tovira::assets {

const Asset* find_asset(std::string_view path) {
  const auto& table = embedded_assets();
  // Binary search, so the table must be sorted by plain byte order of path, matching the
  // comparison used here.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  // lower_bound gives the first entry not less than path, so a miss shows up as end or a different
  // path.
  if (it == table.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

}  // namespace tovira::assets

namespace tovira::platform::linux_desktop {

namespace {

// Escapes the characters that could end or break a double-quoted attribute; single quotes pass
// through unchanged.
std::string html_escape_attribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX pairs, so "%41" becomes 'A' (4*16+1 = 65), while a '%' not followed by two hex
// digits, as in "%zz", stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Owned by WebKit once registered and deleted by the destroy callback given in
// register_app_scheme.
struct SchemeData {
  std::string csp;
};

void fail(WebKitURISchemeRequest* request, int status, const char* text) {
  // A length of -1 reads text up to its NUL, and the null destroy function means text must outlive
  // the stream; every caller passes a string literal.
  GInputStream* stream = g_memory_input_stream_new_from_data(text, -1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), text);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri)) {
    fail(request, 404, "Not Found");
    return;
  }
  std::string path = uri.substr(std::string(kAppOrigin).size());
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  // Decoding comes after the query is cut, so an encoded "%3F" stays part of the file name.
  path = percent_decode(path);
  if (path.empty()) path = "index.html";
  const assets::Asset* asset = assets::find_asset(path);
  if (!asset) {
    fail(request, 404, "Not Found");
    return;
  }
  const std::string type = content_type_for(path);
  GBytes* bytes = nullptr;
  // A prefix test, since the table's HTML type carries a charset suffix.
  if (type.rfind("text/html", 0) == 0) {
    // HTML is copied so the meta element can be inserted; g_bytes_new then copies the result, so
    // the local string may go out of scope.
    std::string html(reinterpret_cast<const char*>(asset->data), asset->size);
    html = with_csp_meta(html, data->csp);
    bytes = g_bytes_new(html.data(), html.size());
  } else {
    // Other assets are served straight from the embedded data without copying.
    bytes = g_bytes_new_static(asset->data, asset->size);
  }
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", data->csp.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string app_url(const std::string& page) { return std::string(kAppOrigin) + "/" + page; }

bool is_app_url(std::string_view uri) {
  const std::string_view origin = kAppOrigin;
  if (uri.size() < origin.size()) return false;
  for (size_t i = 0; i < origin.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != origin[i]) return false;
  }
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

std::string content_type_for(std::string_view path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},           {".svg", "image/svg+xml"},
      {".png", "image/png"},                   {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},                 {".gif", "image/gif"},
      {".webp", "image/webp"},                 {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},                {".woff", "font/woff"},
      {".ttf", "font/ttf"},                    {".otf", "font/otf"},
      {".wasm", "application/wasm"},           {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // First suffix match wins and the test is case-sensitive, so "logo.PNG" falls through to
  // application/octet-stream.
  for (const auto& [ext, type] : kTypes) {
    const std::string_view e = ext;
    if (path.size() >= e.size() && path.substr(path.size() - e.size()) == e) return type;
  }
  return "application/octet-stream";
}

std::string with_csp_meta(const std::string& html, const std::string& csp) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escape_attribute(csp) + "\">";
  // Matches only a literal lowercase "<head>" with no attributes; anything else gets the meta
  // element at the very start.
  auto head = html.find("<head>");
  if (head == std::string::npos) return meta + html;
  std::string out = html;
  // 6 is the length of "<head>", so the meta element lands right after the tag.
  out.insert(head + 6, meta);
  return out;
}

void register_app_scheme(WebKitWebContext* context, const std::string& csp) {
  auto* data = new SchemeData{csp};  // lives as long as the context
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, data,
                                         [](gpointer d) { delete static_cast<SchemeData*>(d); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tovira::platform::linux_desktop
