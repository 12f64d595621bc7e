/*
 * Implements the account, token and second-factor endpoints under "/auth/v1" on top of a locked
 * database store, a clock and one server secret. Requests enter through handle, which routes
 * "/token" without a login and checks a bearer access token for every other route. A sign-in
 * starts with ensure_user and create_code, is redeemed through the pkce grant of token, and is
 * then kept alive with rotating refresh tokens. Every token answer comes from session_answer,
 * which reads the session's aal, so raising a session to aal2 in verify changes the tokens issued
 * afterwards. Most database work runs while holding store_.mutex().
 */
#include "auth/auth.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

#include "auth/jwt.h"
#include "auth/totp.h"
#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend {

// Error bodies repeat the HTTP status as "code" next to the machine-readable error_code and the
// human message.
Response auth_error(int status, const std::string& error_code, const std::string& msg) {
  return Response::json_body(status, {{"code", status}, {"error_code", error_code}, {"msg", msg}});
}

namespace {

// Login codes and refresh tokens are stored only as this hex hash, so every lookup hashes the
// presented value first.
std::string hash_hex(const std::string& s) { return crypto::hex(crypto::sha256(s)); }

// An empty body counts as an empty object. A body that does not parse, or parses to anything other
// than an object, gives nullopt, which callers turn into a 400.
std::optional<json> body_object(const Request& req) {
  if (req.body.empty()) return json::object();
  json j = json::parse(req.body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// A missing key and a non-string value both come back as an empty string, so callers treat "" as
// absent.
std::string str_field(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds a field-clock stamp from milliseconds padded to 13 digits, with counter 0000 and node
// "server". For example, 42 becomes "0000000000042:0000:server". The padding keeps string order
// equal to time order for non-negative values below 10^13.
std::string hlc_at(int64_t ms) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%013lld:0000:server", static_cast<long long>(ms));
  return buf;
}

Response invalid_body() { return auth_error(400, "validation_failed", "Could not parse request body as JSON"); }

}  // namespace

// The rate limiter reads the same clock as the rest of the class, so windows and TTLs share one
// time source.
Auth::Auth(Store& store, const Clock& clock, std::string secret, AuthConfig config)
    : store_(store), clock_(clock), secret_(std::move(secret)), config_(std::move(config)), limiter_(clock) {}

// Only the exact prefixes "Bearer " and "bearer " are accepted. A header of just "Bearer " fails
// the size check and yields an empty token, which verify_access rejects as missing.
std::string Auth::bearer(const Request& req) {
  std::string h = req.header("authorization");
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) return h.substr(7);
  return {};
}

// ---- sealing of one-time-code secrets at rest (AES-256-GCM) ----

std::string Auth::seal(const std::string& plain) {
  // The AES key is an HMAC of a fixed label under secret_, so changing secret_ makes every sealed
  // secret unreadable. The output is IV (12 bytes), then ciphertext, then tag (16 bytes),
  // base64url-encoded. GCM ciphertext has the same length as the plaintext, which is why out is
  // sized to plain.size().
  std::string key = crypto::hmac_sha256(secret_, "totp-secret-key");
  // A fresh random IV on every call means that sealing the same secret twice gives different text.
  std::string iv = crypto::random_bytes(12);
  std::string out(plain.size(), '\0');
  unsigned char tag[16];
  int len = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                      reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, nullptr, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
  // The context is freed before any throw, so a failed seal does not leak it.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("sealing failed");
  return crypto::base64url_encode(iv + out + std::string(reinterpret_cast<char*>(tag), 16));
}

// Reverses seal. Fewer than 28 raw bytes cannot hold the IV and the tag. For a 20-byte secret, raw
// is 48 bytes and ct is bytes 12 to 31. A wrong tag or key makes the final step fail, which gives
// nullopt.
std::optional<std::string> Auth::unseal(const std::string& sealed) {
  auto raw = crypto::base64url_decode(sealed);
  if (!raw || raw->size() < 28) return std::nullopt;
  std::string key = crypto::hmac_sha256(secret_, "totp-secret-key");
  std::string iv = raw->substr(0, 12), tag = raw->substr(raw->size() - 16);
  std::string ct = raw->substr(12, raw->size() - 28);
  std::string out(ct.size(), '\0');
  int len = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                      reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                              reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(ct.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, nullptr, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

// ---- accounts and codes (used by the site) ----

std::string Auth::ensure_user(const std::string& email) {
  // Returns the existing id when the email is known, without touching its profile. Otherwise it
  // creates the user and a default profile.
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  {
    auto st = db.prepare("SELECT id FROM users WHERE email=?1");
    st.bind(1, email);
    if (st.step()) return st.text(0);
  }
  // The users row and the profile row are written in one transaction, so either both exist or
  // neither does.
  Transaction tx(db);
  std::string id = crypto::uuid_v4();
  int64_t now = clock_.now_ms();
  auto st = db.prepare("INSERT INTO users(id,email,created_at) VALUES(?1,?2,?3)");
  st.bind(1, id).bind(2, email).bind(3, now);
  st.run();
  // The display name is the part before '@'. Without an '@', find gives npos and the whole email
  // is used. The name is cut to 80 bytes.
  std::string name = email.substr(0, email.find('@'));
  if (name.size() > 80) name.resize(80);
  json profile = {{"id", id},
                  {"display_name", name},
                  {"locale", "de"},
                  {"timezone", config_.timezone},
                  {"dock_side", "right"},
                  {"settings", json::object()},
                  {"analytics_opt_in", false},
                  {"onboarding_done", false},
                  {"deleted_at", nullptr}};
  // Every editable profile field gets the same creation stamp. id and deleted_at get no clock
  // entry.
  json clock = json::object();
  for (const char* f : {"display_name", "locale", "timezone", "dock_side", "settings", "analytics_opt_in",
                        "onboarding_done"})
    clock[f] = hlc_at(now);
  profile["field_clock"] = clock;
  store_.put_row("profiles", id, profile);
  tx.commit();
  return id;
}

// The raw code is returned only once. The table keeps its hash and the PKCE challenge that the
// pkce grant later checks.
std::string Auth::create_code(const std::string& user_id, const std::string& challenge) {
  std::lock_guard lock(store_.mutex());
  std::string code = crypto::uuid_v4();
  auto st = store_.db().prepare("INSERT INTO auth_codes(code_hash,user_id,challenge,created_at) VALUES(?1,?2,?3,?4)");
  st.bind(1, hash_hex(code)).bind(2, user_id).bind(3, challenge).bind(4, clock_.now_ms());
  st.run();
  return code;
}

// ---- tokens ----

std::string Auth::new_refresh_token(const std::string& session_id, const std::string& user_id) {
  // Takes no lock of its own. Both shown paths reach it through session_answer while token or
  // verify already hold the store mutex.
  std::string token = crypto::random_token(24);
  auto st = store_.db().prepare(
      "INSERT INTO refresh_tokens(token_hash,session_id,user_id,created_at) VALUES(?1,?2,?3,?4)");
  st.bind(1, hash_hex(token)).bind(2, session_id).bind(3, user_id).bind(4, clock_.now_ms());
  st.run();
  return token;
}

// Returns null json when the user row is missing. factors is null rather than an empty array when
// the user has none.
json Auth::user_json(const std::string& user_id) {
  auto st = store_.db().prepare("SELECT email, created_at FROM users WHERE id=?1");
  st.bind(1, user_id);
  if (!st.step()) return json();
  json factors = json::array();
  auto fs = store_.db().prepare(
      "SELECT id, friendly_name, factor_type, status, created_at, updated_at FROM factors WHERE user_id=?1 ORDER BY created_at, id");
  fs.bind(1, user_id);
  while (fs.step())
    factors.push_back({{"id", fs.text(0)},
                       {"friendly_name", fs.is_null(1) ? json() : json(fs.text(1))},
                       {"factor_type", fs.text(2)},
                       {"status", fs.text(3)},
                       {"created_at", text::iso_utc(fs.int64(4))},
                       {"updated_at", text::iso_utc(fs.int64(5))}});
  return {{"id", user_id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", st.text(0)},
          {"created_at", text::iso_utc(st.int64(1))},
          {"factors", factors.empty() ? json() : factors}};
}

// A missing session row falls back to aal1. Every answer signs a new access token and also inserts
// a new refresh token row.
json Auth::session_answer(const std::string& session_id, const std::string& user_id) {
  auto st = store_.db().prepare("SELECT aal FROM sessions WHERE id=?1");
  st.bind(1, session_id);
  std::string aal = st.step() ? st.text(0) : "aal1";
  json user = user_json(user_id);
  // Example: now_ms 1,000,500 gives now_s 1000. With access_ttl_s 3600, exp is 4600 and expires_in
  // is 3600.
  int64_t now_s = clock_.now_ms() / 1000;
  int64_t exp = now_s + config_.access_ttl_s;
  json claims = {{"sub", user_id},     {"email", user["email"]}, {"aal", aal},
                 {"exp", exp},         {"iat", now_s},           {"role", "authenticated"},
                 {"aud", "authenticated"}, {"session_id", session_id}};
  return {{"access_token", jwt::sign(claims, secret_)},
          {"token_type", "bearer"},
          {"expires_in", config_.access_ttl_s},
          {"expires_at", exp},
          {"refresh_token", new_refresh_token(session_id, user_id)},
          {"user", user}};
}

// Checks run in order: signature and expiry, then that the session is unrevoked and belongs to
// sub, then the aal gate. why is written only on failure.
std::optional<Principal> Auth::verify_access(const std::string& token, bool for_data, std::string* why) {
  auto fail = [&](const char* w) -> std::optional<Principal> {
    if (why) *why = w;
    return std::nullopt;
  };
  if (token.empty()) return fail("missing access token");
  auto claims = jwt::verify(token, secret_, clock_.now_ms() / 1000);
  if (!claims) return fail("invalid or expired access token");
  Principal p;
  p.user_id = claims->value("sub", "");
  p.email = claims->value("email", "");
  p.aal = claims->value("aal", "aal1");
  p.session_id = claims->value("session_id", "");
  p.exp_s = (*claims)["exp"].get<int64_t>();
  if (!session_live(p.session_id, p.user_id)) return fail("session ended");
  std::lock_guard lock(store_.mutex());
  // The aal gate applies only to data access. A user with no verified factor passes at aal1, and a
  // user with one needs an aal2 token.
  if (for_data && p.aal != "aal2" && has_verified_factor(p.user_id)) return fail("second factor required");
  return p;
}

bool Auth::session_live(const std::string& session_id, const std::string& user_id) {
  std::lock_guard lock(store_.mutex());
  // The statement is cached, so it is reset after stepping so the next call can rebind it.
  auto& st = store_.db().cached("SELECT 1 FROM sessions WHERE id=?1 AND user_id=?2 AND revoked=0");
  st.bind(1, session_id).bind(2, user_id);
  bool live = st.step();
  st.reset();
  return live;
}

bool Auth::has_verified_factor(const std::string& user_id) {
  // Unverified factors do not count. The callers shown here hold the store mutex around this
  // query.
  auto st = store_.db().prepare("SELECT 1 FROM factors WHERE user_id=?1 AND status='verified'");
  st.bind(1, user_id);
  return st.step();
}

Response Auth::token(const Request& req) {
  auto params = text::parse_query(req.query, true);
  if (!params) return auth_error(400, "validation_failed", "Malformed query");
  std::string grant = text::param(*params, "grant_type").value_or("");
  auto body = body_object(req);
  if (!body) return invalid_body();
  // Limits each remote address to 1800 token calls per 5-minute window. Malformed queries and
  // bodies are rejected before they count.
  if (!limiter_.hit("token:" + req.remote, 1800, 5 * 60 * 1000))
    return auth_error(429, "over_request_rate_limit", "Request rate limit reached");
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  int64_t now = clock_.now_ms();

  if (grant == "pkce") {
    std::string code = str_field(*body, "auth_code"), verifier = str_field(*body, "code_verifier");
    if (code.empty() || verifier.empty())
      return auth_error(400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
    Transaction tx(db);
    auto st = db.prepare("SELECT user_id, challenge, created_at, used FROM auth_codes WHERE code_hash=?1");
    st.bind(1, hash_hex(code));
    // An unknown code and an already used code get the same 404.
    if (!st.step() || st.int64(3) != 0)
      return auth_error(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    std::string user_id = st.text(0), challenge = st.text(1);
    int64_t created = st.int64(2);
    // The code is marked used before the expiry and verifier checks, and those failure paths still
    // commit. A code is therefore spent on its first presentation even when that attempt fails.
    auto used = db.prepare("UPDATE auth_codes SET used=1 WHERE code_hash=?1");
    used.bind(1, hash_hex(code));
    used.run();
    if (now - created > config_.code_ttl_ms) {
      tx.commit();
      return auth_error(400, "flow_state_expired", "Flow state has expired");
    }
    // The stored challenge must equal base64url(SHA-256(verifier)). The comparison runs in
    // constant time.
    if (!crypto::equal_constant_time(crypto::base64url_encode(crypto::sha256(verifier)), challenge)) {
      tx.commit();
      return auth_error(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
    }
    std::string sid = crypto::uuid_v4();
    // Every new session starts at aal1. Only verify raises it.
    auto ins = db.prepare("INSERT INTO sessions(id,user_id,aal,created_at) VALUES(?1,?2,'aal1',?3)");
    ins.bind(1, sid).bind(2, user_id).bind(3, now);
    ins.run();
    json answer = session_answer(sid, user_id);
    tx.commit();
    return Response::json_body(200, answer);
  }

  if (grant == "refresh_token") {
    std::string token = str_field(*body, "refresh_token");
    if (token.empty()) return auth_error(400, "validation_failed", "refresh_token required");
    Transaction tx(db);
    auto st = db.prepare(
        "SELECT t.session_id, t.user_id, t.revoked_at, s.revoked FROM refresh_tokens t JOIN sessions s ON s.id=t.session_id"
        " WHERE t.token_hash=?1");
    st.bind(1, hash_hex(token));
    // An unknown token and a token whose session is revoked give the same error.
    if (!st.step() || st.int64(3) != 0)
      return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    std::string sid = st.text(0), user_id = st.text(1);
    // If revoked_at is set, the token was already rotated. Reuse within refresh_reuse_grace_ms
    // issues another pair without re-marking. Example: with a 10000 ms grace, a second use after
    // 3000 ms succeeds, while a use after 20000 ms revokes the whole session.
    if (!st.is_null(2)) {
      int64_t revoked_at = st.int64(2);
      if (now - revoked_at > config_.refresh_reuse_grace_ms) {
        // A token used again after its grace: someone else may hold it, so end the session.
        auto end = db.prepare("UPDATE sessions SET revoked=1 WHERE id=?1");
        end.bind(1, sid);
        end.run();
        tx.commit();
        return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
    } else {
      // On first use the token is marked rotated at now, and the answer below carries its
      // replacement.
      auto rev = db.prepare("UPDATE refresh_tokens SET revoked_at=?2 WHERE token_hash=?1");
      rev.bind(1, hash_hex(token)).bind(2, now);
      rev.run();
    }
    json answer = session_answer(sid, user_id);
    tx.commit();
    return Response::json_body(200, answer);
  }
  // A missing grant_type or any other value lands here.
  return auth_error(400, "validation_failed", "unsupported_grant_type");
}

Response Auth::user(const Principal& p) {
  // A valid token whose user row no longer exists gets 404 from the null user_json.
  std::lock_guard lock(store_.mutex());
  json u = user_json(p.user_id);
  if (u.is_null()) return auth_error(404, "user_not_found", "User from sub claim in JWT does not exist");
  return Response::json_body(200, u);
}

Response Auth::logout(const Request& req, const Principal& p) {
  auto params = text::parse_query(req.query, true);
  // A scope that is missing or unrecognised, or a query that does not parse, means global.
  std::string scope = params ? text::param(*params, "scope").value_or("global") : "global";
  std::lock_guard lock(store_.mutex());
  // Each variant binds ?1 to the user and ?2 to the session, so the binds below stay uniform. The
  // global form only tests ?2 against NULL, and a bound string, even an empty one, never is NULL.
  std::string sql = scope == "local"    ? "UPDATE sessions SET revoked=1 WHERE id=?2 AND user_id=?1"
                    : scope == "others" ? "UPDATE sessions SET revoked=1 WHERE id<>?2 AND user_id=?1"
                                        : "UPDATE sessions SET revoked=1 WHERE user_id=?1 AND ?2 IS NOT NULL";
  auto st = store_.db().prepare(sql);
  st.bind(1, p.user_id).bind(2, p.session_id);
  st.run();
  Response r;
  r.status = 204;
  return r;
}

Response Auth::enroll(const Request& req, const Principal& p) {
  auto body = body_object(req);
  if (!body) return invalid_body();
  if (str_field(*body, "factor_type") != "totp")
    return auth_error(400, "validation_failed", "factor_type needs to be totp");
  std::string friendly = str_field(*body, "friendly_name");
  std::string issuer = str_field(*body, "issuer");
  if (issuer.empty()) issuer = "Tovira";
  if (friendly.size() > 200 || issuer.size() > 200) return auth_error(400, "validation_failed", "name too long");
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  // The first factor can be enrolled at aal1. Once a verified factor exists, adding another needs
  // aal2.
  if (has_verified_factor(p.user_id) && p.aal != "aal2")
    return auth_error(403, "insufficient_aal", "AAL2 required to enroll a new factor");
  auto count = db.prepare("SELECT count(*) FROM factors WHERE user_id=?1");
  count.bind(1, p.user_id);
  count.step();
  // The cap of 10 also counts unverified factors.
  if (count.int64(0) >= 10) return auth_error(422, "too_many_enrolled_mfa_factors", "Maximum number of factors reached");
  // Names are unique per user only when given. Nameless factors are stored as NULL and never
  // conflict.
  if (!friendly.empty()) {
    auto dup = db.prepare("SELECT 1 FROM factors WHERE user_id=?1 AND friendly_name=?2");
    dup.bind(1, p.user_id).bind(2, friendly);
    if (dup.step())
      return auth_error(422, "mfa_factor_name_conflict",
                        "A factor with the friendly name \"" + friendly + "\" for this user already exists");
  }
  // The factor starts unverified. Only the sealed raw secret is stored, while base32, URI and QR
  // go back to the client in this one answer.
  std::string secret = crypto::random_bytes(20);
  std::string b32 = crypto::base32_encode(secret);
  std::string id = crypto::uuid_v4();
  int64_t now = clock_.now_ms();
  auto ins = db.prepare(
      "INSERT INTO factors(id,user_id,friendly_name,factor_type,status,secret,created_at,updated_at)"
      " VALUES(?1,?2,?3,'totp','unverified',?4,?5,?5)");
  ins.bind(1, id).bind(2, p.user_id);
  if (friendly.empty()) ins.bind_null(3); else ins.bind(3, friendly);
  ins.bind(4, seal(secret)).bind(5, now);
  ins.run();
  // The URI's account label is the email, or the user id when the token has no email.
  std::string account = p.email.empty() ? p.user_id : p.email;
  std::string u = totp::uri(issuer, account, b32);
  json answer = {{"id", id},
                 {"type", "totp"},
                 {"friendly_name", friendly.empty() ? json() : json(friendly)},
                 {"totp", {{"qr_code", totp::qr_svg(u)}, {"secret", b32}, {"uri", u}}}};
  return Response::json_body(200, answer);
}

Response Auth::challenge(const Principal& p, const std::string& factor_id) {
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  // The status is not checked, so unverified factors can be challenged. That is how verify
  // completes an enrollment.
  auto st = db.prepare("SELECT 1 FROM factors WHERE id=?1 AND user_id=?2");
  st.bind(1, factor_id).bind(2, p.user_id);
  if (!st.step()) return auth_error(404, "mfa_factor_not_found", "Factor not found");
  std::string id = crypto::uuid_v4();
  int64_t now = clock_.now_ms();
  auto ins = db.prepare("INSERT INTO challenges(id,factor_id,user_id,created_at) VALUES(?1,?2,?3,?4)");
  ins.bind(1, id).bind(2, factor_id).bind(3, p.user_id).bind(4, now);
  ins.run();
  // expires_at is in seconds, while the stored created_at and challenge_ttl_ms are in
  // milliseconds.
  return Response::json_body(200, {{"id", id}, {"type", "totp"}, {"expires_at", (now + config_.challenge_ttl_ms) / 1000}});
}

Response Auth::verify(const Request& req, const Principal& p, const std::string& factor_id) {
  auto body = body_object(req);
  if (!body) return invalid_body();
  std::string challenge_id = str_field(*body, "challenge_id"), code = str_field(*body, "code");
  if (challenge_id.empty() || code.empty()) return auth_error(400, "validation_failed", "challenge_id and code required");
  // Limits each factor id to 10 attempts per minute. The count runs before any lookup, so attempts
  // on unknown factors count too.
  if (!limiter_.hit("verify:" + factor_id, 10, 60 * 1000))
    return auth_error(429, "over_request_rate_limit", "Too many verification attempts, try again later");
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  auto fs = db.prepare("SELECT secret FROM factors WHERE id=?1 AND user_id=?2");
  fs.bind(1, factor_id).bind(2, p.user_id);
  if (!fs.step()) return auth_error(404, "mfa_factor_not_found", "Factor not found");
  auto secret = unseal(fs.text(0));
  // A secret that fails to unseal, for example after secret_ changes, gives 500 rather than a
  // verification failure.
  if (!secret) return auth_error(500, "unexpected_failure", "Factor secret unreadable");
  auto cs = db.prepare("SELECT created_at, used FROM challenges WHERE id=?1 AND factor_id=?2 AND user_id=?3");
  cs.bind(1, challenge_id).bind(2, factor_id).bind(3, p.user_id);
  // A used challenge and a challenge that belongs to another factor or user both give 404.
  if (!cs.step() || cs.int64(1) != 0) return auth_error(404, "mfa_challenge_not_found", "Challenge not found");
  int64_t now = clock_.now_ms();
  if (now - cs.int64(0) > config_.challenge_ttl_ms)
    return auth_error(422, "mfa_challenge_expired", "Challenge has expired, verify against another challenge or create a new challenge.");
  if (!totp::check(*secret, code, now / 1000))
    return auth_error(422, "mfa_verification_failed", "Invalid TOTP code entered");
  // The challenge is consumed, the factor is verified and the session is raised to aal2 in one
  // transaction. session_answer then reads the new aal, so the returned tokens are aal2.
  Transaction tx(db);
  auto u1 = db.prepare("UPDATE challenges SET used=1 WHERE id=?1");
  u1.bind(1, challenge_id);
  u1.run();
  auto u2 = db.prepare("UPDATE factors SET status='verified', updated_at=?2 WHERE id=?1");
  u2.bind(1, factor_id).bind(2, now);
  u2.run();
  auto u3 = db.prepare("UPDATE sessions SET aal='aal2' WHERE id=?1");
  u3.bind(1, p.session_id);
  u3.run();
  json answer = session_answer(p.session_id, p.user_id);
  tx.commit();
  return Response::json_body(200, answer);
}

Response Auth::unenroll(const Principal& p, const std::string& factor_id) {
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  auto st = db.prepare("SELECT status FROM factors WHERE id=?1 AND user_id=?2");
  st.bind(1, factor_id).bind(2, p.user_id);
  if (!st.step()) return auth_error(404, "mfa_factor_not_found", "Factor not found");
  // An unverified factor can be removed at aal1. A verified one needs aal2. The session keeps its
  // aal after the removal.
  if (st.text(0) == "verified" && p.aal != "aal2")
    return auth_error(403, "insufficient_aal", "AAL2 required to unenroll verified factor");
  auto del = db.prepare("DELETE FROM factors WHERE id=?1 AND user_id=?2");
  del.bind(1, factor_id).bind(2, p.user_id);
  del.run();
  auto dc = db.prepare("DELETE FROM challenges WHERE factor_id=?1");
  dc.bind(1, factor_id);
  dc.run();
  return Response::json_body(200, {{"id", factor_id}});
}

Response Auth::handle(const Request& req) {
  // The "/auth/v1" prefix is cut off by length, so routing works on the rest.
  std::string sub = req.path.substr(std::string("/auth/v1").size());
  if (sub == "/token" && req.method == "POST") return token(req);

  std::string why;
  // Routes here check access with for_data false, so an aal1 token works on them even when a
  // verified factor exists.
  auto p = verify_access(bearer(req), false, &why);
  auto need = [&]() { return auth_error(401, "bad_jwt", "invalid JWT: " + why); };
  if (sub == "/user" && req.method == "GET") return p ? user(*p) : need();
  if (sub == "/logout" && req.method == "POST") return p ? logout(req, *p) : need();
  if (sub == "/factors" && req.method == "POST") return p ? enroll(req, *p) : need();
  // Accepts "/factors/<id>" and "/factors/<id>/<action>". For example, "/factors/abc/verify" gives
  // id "abc" and action "verify", and the id fails is_uuid, so the answer is 404 before
  // authentication is looked at.
  if (sub.rfind("/factors/", 0) == 0) {
    std::string rest = sub.substr(9);
    std::string action;
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      action = rest.substr(slash + 1);
      rest = rest.substr(0, slash);
    }
    auto id = text::url_decode(rest, false);
    if (!id || !text::is_uuid(*id)) return auth_error(404, "mfa_factor_not_found", "Factor not found");
    if (!p) return need();
    if (action.empty() && req.method == "DELETE") return unenroll(*p, *id);
    if (action == "challenge" && req.method == "POST") return challenge(*p, *id);
    if (action == "verify" && req.method == "POST") return verify(req, *p, *id);
  }
  // Unmatched paths, and known factor paths with a wrong method or action, end here.
  return auth_error(404, "not_found", "Not found");
}

}  // namespace tovira::backend
