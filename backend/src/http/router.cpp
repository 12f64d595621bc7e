/*
 * Turns each request into a response by the family its path belongs to. Site pages and file
 * storage go straight to their handlers without a key check. Test controls, auth, edge functions
 * and REST all require the publishable key, compared in constant time. Edge functions and
 * procedure calls collect the rows they change, and those rows are published to the realtime hub
 * after the call. handle wraps dispatch so that any exception becomes a 500 record, and it adds
 * the cross-origin headers to every answer, errors included.
 */
#include "http/router.h"

#include <iostream>

#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend {

namespace {
// Procedure calls without an access token allowed per address and minute.
constexpr size_t kAnonymousCallsPerMinute = 600;
}  // namespace

// With no Origin header the answer allows "*"; otherwise the caller's origin is echoed back, which
// is why Vary: Origin tells caches that the answer differs by origin.
void add_cors(const Request& req, Response& r) {
  std::string origin = req.header("origin");
  r.headers.emplace_back("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  r.headers.emplace_back("Vary", "Origin");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         "apikey, authorization, content-type, prefer, range, x-client-info, accept-profile, "
                         "content-profile, x-supabase-api-version");
  r.headers.emplace_back("Access-Control-Expose-Headers", "content-range, x-supabase-api-version");
  // Browsers may cache this preflight answer for 86400 seconds, which is one day.
  r.headers.emplace_back("Access-Control-Max-Age", "86400");
}

Response Router::handle(const Request& req) {
  Response r;
  try {
    r = dispatch(req);
  } catch (const std::exception& e) {
    std::cerr << "tovira-backend: " << req.method << " " << req.path << " failed: " << e.what() << "\n";
    r = Response::json_body(500, {{"code", "XX000"}, {"message", "internal error"}});
  }
  // This runs after the try block, so the 500 answer built in the catch gets the same headers.
  add_cors(req, r);
  return r;
}

Response Router::dispatch(const Request& req) {
  // Preflight requests are answered with 204 and no body before any key check, because browsers
  // send them without credentials; handle still adds the CORS headers.
  if (req.method == "OPTIONS") {
    Response r;
    r.status = 204;
    return r;
  }
  const std::string& p = req.path;
  if (p == "/site" || p.rfind("/site/", 0) == 0) return site_.handle(req);
  // When no storage is set, storage paths fall through to the api check below and end as 404.
  if (FileStorage::handles(p) && storage_) return storage_->handle(req);

  if (p.rfind("/test/v1/", 0) == 0) {
    // substr(9) drops "/test/v1/", so "/test/v1/today" looks up "today". An unknown name gets 404
    // before the key is checked, just like an unrouted path.
    auto control = controls_.find(p.substr(9));
    if (control == controls_.end()) return Response::json_body(404, {{"message", "no Route matched with those values"}});
    if (!crypto::equal_constant_time(req.header("apikey"), anon_key_))
      return Response::json_body(401, {{"message", "Invalid API key"}});
    if (req.method != "POST") return Response::json_body(405, {{"message", "Method not allowed"}});
    return control->second(req.body);
  }
  bool api = p.rfind("/auth/v1/", 0) == 0 || p.rfind("/rest/v1/", 0) == 0 || p.rfind("/functions/v1/", 0) == 0;
  if (!api) return Response::json_body(404, {{"message", "no Route matched with those values"}});
  if (!crypto::equal_constant_time(req.header("apikey"), anon_key_))
    return Response::json_body(401, {{"message", "Invalid API key"}, {"hint", "Double check your Supabase `anon` or `service_role` API key."}});

  if (p.rfind("/auth/v1/", 0) == 0) {
    Response r = auth_.handle(req);
    // A sign-out, or a refresh that caught a reused token, may have ended
    // sessions: their realtime channels close at once.
    if (req.method == "POST" && (p == "/auth/v1/logout" || p == "/auth/v1/token")) hub_.close_ended_sessions();
    return r;
  }

  if (p.rfind("/functions/v1/", 0) == 0) {
    if (p == "/functions/v1/ai-parse" && assistant_) return assistant_->handle(req);
    if (calendars_ && (p == "/functions/v1/google-connect" || p == "/functions/v1/microsoft-connect")) {
      if (req.method != "POST") return Response::json_body(405, {{"message", "Method not allowed"}});
      std::string why;
      auto principal = auth_.verify_access(Auth::bearer(req), true, &why);
      if (!principal) return Response::json_body(401, {{"message", why}});
      std::string host = req.header("host");
      return calendars_->connect_function(p.substr(14, p.size() - 14 - 8), req.body, principal->user_id,
                                          "http://" + (host.empty() ? std::string("127.0.0.1") : host));
    }
    // Registered functions are looked up before account-delete, so a function registered under
    // that name would take its place.
    if (auto fn = functions_.find(p.substr(14)); fn != functions_.end()) {
      if (req.method != "POST") return Response::json_body(405, {{"message", "Method not allowed"}});
      std::string why;
      auto principal = auth_.verify_access(Auth::bearer(req), true, &why);
      if (!principal) return Response::json_body(401, {{"message", why}});
      std::vector<RowChange> changes;
      Response r = fn->second(req.body, principal->user_id, changes);
      // Changes are published whatever status the function returned.
      hub_.publish(changes);
      return r;
    }
    if (p != "/functions/v1/account-delete") return Response::json_body(404, {{"message", "Function not found"}});
    if (req.method != "POST") return Response::json_body(405, {{"message", "Method not allowed"}});
    std::string why;
    auto principal = auth_.verify_access(Auth::bearer(req), true, &why);
    if (!principal) return Response::json_body(401, {{"message", why}});
    return procs_.account().delete_function(req.body, principal->user_id);
  }

  // /rest/v1/...
  std::string rest = p.substr(9);
  if (rest.rfind("rpc/", 0) == 0) {
    if (req.method != "POST") return rest_error(405, "PGRST117", "Unsupported HTTP method");
    std::string name = rest.substr(4);
    std::string user;
    std::string token = Auth::bearer(req);
    // Anonymous procedures run with an empty user string, and their rate bucket is keyed by the
    // peer address.
    if (Procedures::is_anonymous(name)) {
      // Calls without an account are counted per address so nobody can flood them.
      if (!auth_.rate_ok("anon-rpc:" + req.remote, kAnonymousCallsPerMinute, 60 * 1000))
        return rest_error(429, "PGRST429", "Too many requests");
    } else {
      std::string why;
      auto principal = auth_.verify_access(token, true, &why);
      if (!principal) return rest_error(401, "PGRST301", why);
      user = principal->user_id;
    }
    std::vector<RowChange> changes;
    Response r = procs_.call(name, req.body, user, hub_.watchers(), changes);
    hub_.publish(changes);
    return r;
  }
  // Apart from rpc, paths under /rest/v1/ are table reads, so only GET and HEAD are accepted
  // there.
  if (req.method != "GET" && req.method != "HEAD") return rest_error(405, "PGRST117", "Unsupported HTTP method");
  std::string why;
  auto principal = auth_.verify_access(Auth::bearer(req), true, &why);
  if (!principal) return rest_error(401, "PGRST301", why);
  // The table name is percent-decoded here because Request::path is kept undecoded; a malformed
  // escape gives 400.
  auto table = text::url_decode(rest, false);
  if (!table) return rest_error(400, "PGRST100", "malformed path");
  return rest_.get(*table, req.query, principal->user_id);
}

}  // namespace tovira::backend
