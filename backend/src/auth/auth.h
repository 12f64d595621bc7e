#pragma once
// The authentication service under /auth/v1: PKCE code exchange, rotating
// refresh tokens, signed access tokens, sign-out and the one-time-code second
// factor. Also used by the site (accounts and codes) and by every data
// endpoint (access-token checks).
#include <optional>
#include <string>

#include "http/types.h"
#include "store/schema.h"
#include "util/clock.h"
#include "util/rate_limit.h"

namespace tovira::backend {

struct AuthConfig {
  int64_t access_ttl_s = 3600;         // lifetime of an access token
  int64_t code_ttl_ms = 5 * 60 * 1000;  // lifetime of a sign-in code
  int64_t refresh_reuse_grace_ms = 10 * 1000;
  int64_t challenge_ttl_ms = 5 * 60 * 1000;
  std::string timezone = "Europe/Vienna";  // time zone of new profiles
};

// The user behind a valid access token.
struct Principal {
  std::string user_id;
  std::string email;
  std::string aal;
  std::string session_id;
  int64_t exp_s = 0;
};

class Auth {
 public:
  Auth(Store& store, const Clock& clock, std::string secret, AuthConfig config);

  // Answers a request whose path starts with /auth/v1/.
  Response handle(const Request& req);

  // Checks a bearer access token. With `for_data` a first-level token of a
  // user who has a verified second factor is refused too. Returns nullopt
  // and fills `why` when the token is not acceptable.
  std::optional<Principal> verify_access(const std::string& token, bool for_data, std::string* why = nullptr);
  // Whether the session exists for `user_id` and has not ended (sign-out,
  // revocation, refresh token reuse).
  bool session_live(const std::string& session_id, const std::string& user_id);
  // The bearer token of the authorization header, or "".
  static std::string bearer(const Request& req);

  // Finds the account of `email` or creates it with its profile row; returns the user id.
  std::string ensure_user(const std::string& email);
  // Creates a single-use sign-in code bound to the PKCE challenge.
  std::string create_code(const std::string& user_id, const std::string& challenge);
  // Counts a hit against a named limit; false when the limit is exceeded.
  bool rate_ok(const std::string& key, size_t limit, int64_t window_ms) { return limiter_.hit(key, limit, window_ms); }

  const AuthConfig& config() const { return config_; }

 private:
  Response token(const Request& req);
  Response user(const Principal& p);
  Response logout(const Request& req, const Principal& p);
  Response enroll(const Request& req, const Principal& p);
  Response challenge(const Principal& p, const std::string& factor_id);
  Response verify(const Request& req, const Principal& p, const std::string& factor_id);
  Response unenroll(const Principal& p, const std::string& factor_id);

  // Issues an access token and a new refresh token for a session.
  nlohmann::json session_answer(const std::string& session_id, const std::string& user_id);
  std::string new_refresh_token(const std::string& session_id, const std::string& user_id);
  nlohmann::json user_json(const std::string& user_id);
  bool has_verified_factor(const std::string& user_id);
  std::string seal(const std::string& plain);
  std::optional<std::string> unseal(const std::string& sealed);

  Store& store_;
  const Clock& clock_;
  std::string secret_;
  AuthConfig config_;
  RateLimiter limiter_;
};

// An error body in the shape of the hosted authentication service.
Response auth_error(int status, const std::string& error_code, const std::string& msg);

}  // namespace tovira::backend
