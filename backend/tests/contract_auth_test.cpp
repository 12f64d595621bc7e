// Sign-in on the site, the PKCE exchange, refresh tokens, sign-out and the
// one-time-code second factor, over real HTTP.
#include <gtest/gtest.h>

#include "auth/totp.h"
#include "test_client.h"
#include "util/crypto.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// Returns the URL-decoded text after "code=" in the Location header. at() throws if the answer has
// no Location header.
std::string code_from(const HttpResult& r) {
  const std::string loc = r.headers.at("location");
  return *text::url_decode(loc.substr(loc.find("code=") + 5), false);
}

// Posts a URL-encoded form without any apikey or bearer header, as a browser would.
HttpResult form(TestServer& s, const std::string& path, const std::string& body) {
  return http(s.port(), "POST", path, {{"content-type", "application/x-www-form-urlencoded"}}, body);
}

// Reads one claim from a JWT without checking its signature: the text between the first and second
// dot is base64url-decoded and parsed as JSON. String claims come back as they are; other values
// come back as JSON text, so a number 3600 becomes "3600".
std::string claim(const std::string& token, const char* name) {
  size_t a = token.find('.'), b = token.find('.', a + 1);
  auto payload = json::parse(*crypto::base64url_decode(token.substr(a + 1, b - a - 1)));
  return payload[name].is_string() ? payload[name].get<std::string>() : payload[name].dump();
}

}  // namespace

TEST(SitePages, LoginFormInBothLanguages) {
  TestServer s;
  Pkce p = make_pkce();
  // Both the German and the English login form contain the email field and echo the challenge back
  // into the page.
  for (const char* path : {"/site/login?challenge=", "/site/en/login?challenge="}) {
    auto r = http(s.port(), "GET", path + p.challenge);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_NE(r.body.find("name=\"email\""), std::string::npos);
    EXPECT_NE(r.body.find(p.challenge), std::string::npos);
  }
  for (const char* path : {"/site/datenschutz", "/site/nutzungsbedingungen", "/site/en/privacy", "/site/en/terms"})
    EXPECT_EQ(http(s.port(), "GET", path).status, 200) << path;
}

// A missing, too short or non-conforming challenge gets no page. Instead it gets a 303 redirect to
// the app's callback carrying error and error_description parameters, for GET and POST alike.
TEST(SitePages, MissingOrMalformedChallengeAnswersTheCallbackWithAnError) {
  TestServer s;
  for (const auto& [method, path, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET", "/site/login", ""},
           {"GET", "/site/login?challenge=short", ""},
           {"POST", "/site/login", "email=a%40b.at"},
           {"POST", "/site/login", "email=a%40b.at&challenge=%3Cscript%3E"}}) {
    auto r = http(s.port(), method, path, {{"content-type", "application/x-www-form-urlencoded"}}, body);
    EXPECT_EQ(r.status, 303) << path << body;
    const std::string loc = r.headers["location"];
    EXPECT_EQ(loc.rfind("qelt-widget://auth/callback?error=", 0), 0u) << loc;
    EXPECT_NE(loc.find("error_description="), std::string::npos);
  }
}

// The address is stored in lower case, and the display name is its part before the @. The profile
// starts with the defaults listed below.
TEST(SitePages, FirstSignInCreatesAccountAndProfile) {
  TestServer s;
  Session a = s.sign_in("Maria.Huber@Example.at");
  EXPECT_EQ(claim(a.access_token, "aal"), "aal1");
  EXPECT_EQ(claim(a.access_token, "email"), "maria.huber@example.at");
  EXPECT_EQ(claim(a.access_token, "sub"), a.user_id);
  EXPECT_EQ(a.answer["expires_in"], 3600);
  // expires_at is in seconds: the start time in seconds plus the 3600-second lifetime.
  EXPECT_EQ(a.answer["expires_at"], kStart / 1000 + 3600);
  auto r = s.api("GET",
                 "/rest/v1/profiles?select=id,display_name,locale,timezone,dock_side,settings,analytics_opt_in,"
                 "onboarding_done,field_clock",
                 a.access_token);
  ASSERT_EQ(r.status, 200);
  json rows = r.json_body();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], a.user_id);
  EXPECT_EQ(rows[0]["display_name"], "maria.huber");
  EXPECT_EQ(rows[0]["locale"], "de");
  EXPECT_EQ(rows[0]["timezone"], "Europe/Vienna");
  EXPECT_EQ(rows[0]["dock_side"], "right");
  EXPECT_EQ(rows[0]["settings"], json::object());
  EXPECT_EQ(rows[0]["analytics_opt_in"], false);
  EXPECT_EQ(rows[0]["onboarding_done"], false);
  EXPECT_TRUE(rows[0]["field_clock"].is_object());
  // A second sign-in finds the same account.
  EXPECT_EQ(s.sign_in("maria.huber@example.at").user_id, a.user_id);
}

TEST(CodeExchange, CodesAreSingleUseBoundToTheVerifierAndExpire) {
  TestServer s;
  Pkce p = make_pkce();
  // The exchange is sent with an empty bearer token, so it relies on the apikey header alone.
  auto exchange = [&](const std::string& code, const std::string& verifier) {
    return s.api("POST", "/auth/v1/token?grant_type=pkce", "",
                 json{{"auth_code", code}, {"code_verifier", verifier}}.dump());
  };
  std::string code = code_from(form(s, "/site/login", "email=a%40b.at&challenge=" + p.challenge));
  EXPECT_EQ(exchange(code, p.verifier).status, 200);
  auto again = exchange(code, p.verifier);
  // A code can be used only once; the second exchange finds no flow state and answers 404.
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.json_body()["error_code"], "flow_state_not_found");

  std::string wrong = code_from(form(s, "/site/login", "email=a%40b.at&challenge=" + p.challenge));
  // A new verifier does not match the challenge the code was issued for.
  auto bad = exchange(wrong, make_pkce().verifier);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json_body()["error_code"], "bad_code_verifier");

  std::string late = code_from(form(s, "/site/en/login", "email=a%40b.at&challenge=" + p.challenge));
  // 5 × 60 × 1000 + 1 = 300,001 ms, one millisecond past five minutes, so the code has expired.
  s.clock().advance(5 * 60 * 1000 + 1);
  auto expired = exchange(late, p.verifier);
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(expired.json_body()["error_code"], "flow_state_expired");
  EXPECT_TRUE(expired.json_body()["msg"].is_string());
}

// Each refresh returns a new refresh token for the same user.
TEST(RefreshTokens, RotateWithAShortReuseGrace) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  auto refresh = [&](const std::string& t) {
    return s.api("POST", "/auth/v1/token?grant_type=refresh_token", "", json{{"refresh_token", t}}.dump());
  };
  auto r1 = refresh(a.refresh_token);
  ASSERT_EQ(r1.status, 200);
  std::string second = r1.json_body()["refresh_token"];
  EXPECT_NE(second, a.refresh_token);
  EXPECT_EQ(r1.json_body()["user"]["id"], a.user_id);
  // A retry with the old token right away (a lost answer) still works.
  s.clock().advance(5000);
  EXPECT_EQ(refresh(a.refresh_token).status, 200);
  // Later, reuse of the old token ends the whole session.
  s.clock().advance(20000);
  auto reused = refresh(a.refresh_token);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json_body()["error_code"], "refresh_token_already_used");
  EXPECT_EQ(refresh(second).status, 400);
  EXPECT_EQ(s.api("GET", "/auth/v1/user", a.access_token).status, 401);
  // An unknown token gets a different error code from a reused one.
  EXPECT_EQ(refresh("no-such-token").json_body()["error_code"], "refresh_token_not_found");
}

TEST(Logout, EndsTheSession) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  // Two sessions of the same user; local logout ends only the one whose token is sent.
  Session other = s.sign_in("a@b.at");
  EXPECT_EQ(s.api("POST", "/auth/v1/logout?scope=local", a.access_token, "{}").status, 204);
  EXPECT_EQ(s.api("GET", "/rest/v1/tasks?select=id", a.access_token).status, 401);
  EXPECT_EQ(s.api("POST", "/auth/v1/token?grant_type=refresh_token", "",
                  json{{"refresh_token", a.refresh_token}}.dump())
                .status,
            400);
  EXPECT_EQ(s.api("GET", "/rest/v1/tasks?select=id", other.access_token).status, 200) << "other device stays signed in";
}

TEST(Logout, ScopesEndThisOtherOrEverySessionOfTheUser) {
  TestServer s;
  auto refresh = [&](const std::string& t) {
    return s.api("POST", "/auth/v1/token?grant_type=refresh_token", "", json{{"refresh_token", t}}.dump());
  };
  auto data = [&](const Session& x) { return s.api("GET", "/rest/v1/tasks?select=id", x.access_token).status; };
  // Three sessions of one user and one session of another user.
  Session one = s.sign_in("a@b.at"), two = s.sign_in("a@b.at"), three = s.sign_in("a@b.at");
  Session other_user = s.sign_in("b@b.at");

  // scope=others ends every session of the user except the caller's.
  EXPECT_EQ(s.api("POST", "/auth/v1/logout?scope=others", one.access_token, "{}").status, 204);
  EXPECT_EQ(data(one), 200);
  EXPECT_EQ(data(two), 401);
  EXPECT_EQ(data(three), 401);

  Session four = s.sign_in("a@b.at");
  // Without a scope, as with scope=global, every session of the user ends,
  // and their refresh tokens are refused as unknown.
  for (const char* path : {"/auth/v1/logout?scope=global", "/auth/v1/logout"}) {
    Session fresh = s.sign_in("a@b.at");
    EXPECT_EQ(s.api("POST", path, fresh.access_token, "{}").status, 204) << path;
    // Refresh tokens of sessions ended by a global logout are reported as not found, not as
    // already used.
    for (const Session* x : {&one, &four, &fresh}) {
      EXPECT_EQ(data(*x), 401) << path;
      auto r = refresh(x->refresh_token);
      EXPECT_EQ(r.status, 400) << path;
      EXPECT_EQ(r.json_body()["error_code"], "refresh_token_not_found") << path;
    }
    EXPECT_EQ(s.api("GET", "/auth/v1/user", fresh.access_token).status, 401);
  }
  EXPECT_EQ(data(other_user), 200) << "another user's sessions are untouched";
  EXPECT_EQ(refresh(other_user.refresh_token).status, 200);
  // A signed-out access token cannot sign out again.
  EXPECT_EQ(s.api("POST", "/auth/v1/logout?scope=global", one.access_token, "{}").status, 401);
}

TEST(SecondFactor, EnrolChallengeVerifyAndUnenrol) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  auto enrol = s.api("POST", "/auth/v1/factors", a.access_token,
                     json{{"factor_type", "totp"}, {"friendly_name", "Tovira"}, {"issuer", "Tovira"}}.dump());
  ASSERT_EQ(enrol.status, 200) << enrol.body;
  json f = enrol.json_body();
  std::string factor = f["id"];
  // The enrol answer carries an SVG QR code and an otpauth URI labelled with the issuer.
  EXPECT_EQ(f["totp"]["qr_code"].get<std::string>().rfind("<svg", 0), 0u);
  EXPECT_EQ(f["totp"]["uri"].get<std::string>().rfind("otpauth://totp/Tovira:", 0), 0u);
  // The secret is sent base32-encoded; totp::code needs the decoded bytes.
  std::string secret = *crypto::base32_decode(f["totp"]["secret"].get<std::string>());

  auto user = s.api("GET", "/auth/v1/user", a.access_token).json_body();
  ASSERT_EQ(user["factors"].size(), 1u);
  EXPECT_EQ(user["factors"][0]["status"], "unverified");
  EXPECT_EQ(user["factors"][0]["factor_type"], "totp");

  // Each verify first opens a new challenge and sends its id together with the code.
  auto challenge = [&](const std::string& token) {
    return s.api("POST", "/auth/v1/factors/" + factor + "/challenge", token, "{}").json_body()["id"].get<std::string>();
  };
  auto verify = [&](const std::string& token, const std::string& code) {
    return s.api("POST", "/auth/v1/factors/" + factor + "/verify", token,
                 json{{"challenge_id", challenge(token)}, {"code", code}}.dump());
  };
  const int64_t now_s = s.clock().now_ms() / 1000;
  std::string good = totp::code(secret, now_s);
  // The wrong code is chosen so that it can never equal the correct one.
  std::string wrong = good == "000000" ? "111111" : "000000";
  auto failed = verify(a.access_token, wrong);
  EXPECT_EQ(failed.status, 422);
  EXPECT_EQ(failed.json_body()["error_code"], "mfa_verification_failed");

  auto ok = verify(a.access_token, good);
  ASSERT_EQ(ok.status, 200) << ok.body;
  // A successful verify issues a new session whose token carries aal2.
  std::string aal2 = ok.json_body()["access_token"];
  EXPECT_EQ(claim(aal2, "aal"), "aal2");
  EXPECT_EQ(s.api("GET", "/auth/v1/user", aal2).json_body()["factors"][0]["status"], "verified");

  // With a verified factor, a first-level token no longer reaches the data.
  Session fresh = s.sign_in("a@b.at");
  EXPECT_EQ(claim(fresh.access_token, "aal"), "aal1");
  EXPECT_EQ(s.api("GET", "/rest/v1/tasks?select=id", fresh.access_token).status, 401);
  EXPECT_EQ(s.api("GET", "/rest/v1/tasks?select=id", aal2).status, 200);
  // ... and cannot remove the factor.
  EXPECT_EQ(s.api("DELETE", "/auth/v1/factors/" + factor, fresh.access_token).status, 403);
  // Refreshing an aal2 session keeps the level.
  auto refreshed = s.api("POST", "/auth/v1/token?grant_type=refresh_token", "",
                         json{{"refresh_token", ok.json_body()["refresh_token"]}}.dump());
  EXPECT_EQ(claim(refreshed.json_body()["access_token"], "aal"), "aal2");

  // Removing the factor needs the aal2 token; with no factor left, the user's factors field
  // becomes null and the aal1 token reaches the data again.
  EXPECT_EQ(s.api("DELETE", "/auth/v1/factors/" + factor, aal2).status, 200);
  EXPECT_TRUE(s.api("GET", "/auth/v1/user", aal2).json_body()["factors"].is_null());
  EXPECT_EQ(s.api("GET", "/rest/v1/tasks?select=id", fresh.access_token).status, 200);
}

TEST(SecondFactor, VerifyAttemptsAreRateLimited) {
  TestServer s;
  Session a = s.sign_in("a@b.at");
  std::string factor = s.api("POST", "/auth/v1/factors", a.access_token, json{{"factor_type", "totp"}}.dump())
                           .json_body()["id"];
  std::string ch = s.api("POST", "/auth/v1/factors/" + factor + "/challenge", a.access_token, "{}").json_body()["id"];
  // The code "12345x" contains a letter and can never match. All eleven attempts reuse one
  // challenge, and the eleventh is refused with 429.
  int last = 0;
  for (int i = 0; i < 11; ++i)
    last = s.api("POST", "/auth/v1/factors/" + factor + "/verify", a.access_token,
                 json{{"challenge_id", ch}, {"code", "12345x"}}.dump())
               .status;
  EXPECT_EQ(last, 429);
  // 61 s later the same challenge is checked again and fails normally with 422, so the block has
  // ended and the challenge still exists.
  s.clock().advance(61 * 1000);
  EXPECT_EQ(s.api("POST", "/auth/v1/factors/" + factor + "/verify", a.access_token,
                  json{{"challenge_id", ch}, {"code", "12345x"}}.dump())
                .status,
            422);
}

TEST(SitePages, SignInIsRateLimitedPerAddress) {
  TestServer s;
  Pkce p = make_pkce();
  int last = 0;
  // Twenty-one posts with the same form data; the last one is refused with 429.
  for (int i = 0; i < 21; ++i) last = form(s, "/site/login", "email=a%40b.at&challenge=" + p.challenge).status;
  EXPECT_EQ(last, 429);
}

TEST(Cors, PreflightAndAnswersAllowAnyOriginAndTheProgramsHeaders) {
  TestServer s;
  // The preflight echoes the requesting origin and lists every header the client sends.
  auto pre = http(s.port(), "OPTIONS", "/rest/v1/tasks",
                  {{"origin", "http://localhost:5173"}, {"access-control-request-method", "GET"},
                   {"access-control-request-headers", "apikey,authorization"}});
  EXPECT_LT(pre.status, 300);
  EXPECT_EQ(pre.headers["access-control-allow-origin"], "http://localhost:5173");
  for (const char* h : {"apikey", "authorization", "content-type", "prefer", "range", "x-client-info",
                        "accept-profile", "content-profile"})
    EXPECT_NE(pre.headers["access-control-allow-headers"].find(h), std::string::npos) << h;
  // Ordinary answers, such as the login page, also echo the origin.
  auto page = http(s.port(), "GET", "/site/login?challenge=" + make_pkce().challenge, {{"origin", "http://localhost:5173"}});
  EXPECT_EQ(page.headers["access-control-allow-origin"], "http://localhost:5173");
}

TEST(SitePages, MalformedAddressesShowTheFormAgain) {
  TestServer s;
  Pkce p = make_pkce();
  // Malformed addresses include: an empty one, one without @, one without a dot after the @, HTML
  // in the address, an invalid UTF-8 byte, and a CR LF pair followed by a header line. Each gets
  // 400 with the form again and no redirect.
  for (const char* email : {"", "no-at-sign", "a%40b", "%3Cscript%3E%40b.at", "a%FF%40b.at", "a%40b.at%0D%0ALocation%3A%20x"}) {
    auto r = form(s, "/site/login", std::string("email=") + email + "&challenge=" + p.challenge);
    EXPECT_EQ(r.status, 400) << email;
    EXPECT_EQ(r.headers.count("location"), 0u) << email;
    EXPECT_NE(r.body.find("name=\"email\""), std::string::npos) << email;
  }
}
