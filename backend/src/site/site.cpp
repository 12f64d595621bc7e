/*
 * Serves the pages below /site. handle strips the prefix and an optional /en language part, then
 * dispatches to the sign-in flow, the calendar consent pages, the legal pages, status pages, game
 * pages, the start page or a 404. Sign-in is a PKCE handoff: a GET of /login shows a form that
 * carries the client's code challenge in a hidden field. Its POST checks the challenge and the
 * address, applies rate limits, ensures an account and redirects to kCallbackUrl with a code.
 * Calendar, status and game pages are served only after their setters have supplied a handler.
 */
#include "site/site.h"

#include <regex>

#include "site/legal.h"
#include "util/text.h"

namespace tovira::backend {

namespace {

// A PKCE S256 challenge: base64url text of a SHA-256 digest.
bool challenge_ok(const std::string& c) {
  // Requires exactly 43 characters of the base64url alphabet without padding, which is the length
  // of 32 digest bytes. Anything else fails, including an empty string, so callers can use empty
  // to mean missing.
  static const std::regex re("^[A-Za-z0-9_-]{43}$");
  return std::regex_match(c, re);
}

bool email_ok(const std::string& e) {
  static const std::regex re(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)");
  return e.size() <= 254 && std::regex_match(e, re);
}

std::string lower_trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Errors in the request itself go back to the program's callback rather than to a page, with both
// fields URL-encoded as query parameters.
Response callback_error(const std::string& error, const std::string& description) {
  return Response::redirect(std::string(kCallbackUrl) + "?error=" + text::url_encode(error) +
                            "&error_description=" + text::url_encode(description));
}

// Only the title is escaped; lang and body are inserted as given. Callers therefore pass fixed
// language codes and body markup that is fixed or already escaped.
std::string page(const std::string& lang, const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + text::html_escape(title) +
         "</title><style>body{font-family:system-ui,sans-serif;max-width:32rem;margin:3rem auto;padding:0 1rem;"
         "color:#1d1d1f}input,button{font:inherit;padding:.5rem;margin:.25rem 0;width:100%;box-sizing:border-box}"
         ".error{color:#b00020}</style></head><body>" + body + "</body></html>";
}

Response legal(bool english, bool privacy) {
  LegalPage p = legal_page(english, privacy);
  return Response::html(200, page(english ? "en" : "de", p.title, p.body));
}

}  // namespace

// The form posts to the login address of the same language, so the answer stays in that language.
// The challenge is escaped into the hidden field and comes back with the post. status lets the
// error answers reuse the form with 400 or 429.
Response Site::login_form(bool english, const std::string& challenge, const std::string& error, int status) {
  std::string action = english ? "/site/en/login" : "/site/login";
  std::string body =
      std::string("<h1>") + (english ? "Sign in to Tovira" : "Bei Tovira anmelden") + "</h1>" +
      (error.empty() ? "" : "<p class=\"error\">" + text::html_escape(error) + "</p>") + "<form method=\"post\" action=\"" +
      action + "\"><label for=\"email\">" + (english ? "E-mail address" : "E-Mail-Adresse") +
      "</label><input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required autofocus>"
      "<input type=\"hidden\" name=\"challenge\" value=\"" + text::html_escape(challenge) + "\"><button type=\"submit\">" +
      (english ? "Continue" : "Weiter") + "</button></form>";
  return Response::html(status, page(english ? "en" : "de", english ? "Sign in" : "Anmelden", body));
}

Response Site::login_post(const Request& req, bool english) {
  // A form that fails to parse yields no challenge, so the form is shown again without one instead
  // of redirecting.
  auto form = text::parse_query(req.body, true);
  if (!form) return login_form(english, "", english ? "Invalid form." : "Ungültiges Formular.", 400);
  std::string challenge = text::param(*form, "challenge").value_or("");
  if (!challenge_ok(challenge)) return callback_error("invalid_request", "missing or malformed code challenge");
  std::string email = lower_trim(text::param(*form, "email").value_or(""));
  if (!email_ok(email))
    return login_form(english, challenge,
                      english ? "Please enter a valid e-mail address." : "Bitte gib eine gültige E-Mail-Adresse ein.", 400);
  // Two limits apply over a one-hour window of 60*60*1000 ms: 20 attempts per normalised address
  // and 600 per remote address. Because the key uses the trimmed, lowercased address, variants in
  // case or spacing count together. The || means the remote-address check runs only when the
  // address check passes.
  if (!auth_.rate_ok("site-login:" + email, 20, 60 * 60 * 1000) ||
      !auth_.rate_ok("site-login-ip:" + req.remote, 600, 60 * 60 * 1000)) {
    Response r = login_form(english, challenge,
                            english ? "Too many attempts. Please try again later."
                                    : "Zu viele Versuche. Bitte versuche es später erneut.",
                            429);
    return r;
  }
  // An account is looked up or created only after every check above has passed. The code handed to
  // the callback is made for that user and the challenge.
  std::string user = auth_.ensure_user(email);
  std::string code = auth_.create_code(user, challenge);
  return Response::redirect(std::string(kCallbackUrl) + "?code=" + text::url_encode(code));
}

Response Site::handle(const Request& req) {
  // Callers route only paths that start with /site, so the first five characters are that prefix;
  // /site/en/login becomes /en/login here.
  std::string p = req.path.substr(5);  // after "/site"
  bool english = false;
  // Both /en and /en/... switch to English, and the prefix is removed: /en/login becomes /login
  // and a bare /en becomes /. A path like /english does not match, because of the slash check.
  if (p.rfind("/en/", 0) == 0 || p == "/en") {
    english = true;
    p = p.size() > 3 ? p.substr(3) : "/";
  }
  if (p == "/login") {
    if (req.method == "POST") return login_post(req, english);
    if (req.method != "GET") return Response::html(405, page("en", "Method not allowed", "<p>Method not allowed</p>"));
    auto q = text::parse_query(req.query, true);
    std::string challenge = q ? text::param(*q, "challenge").value_or("") : "";
    if (!challenge_ok(challenge)) return callback_error("invalid_request", "missing or malformed code challenge");
    return login_form(english, challenge, "", 200);
  }
  // The part after /connect/ is handed on as it stands, without URL-decoding.
  if (calendars_ && p.rfind("/connect/", 0) == 0) return calendars_->consent_page(req, p.substr(9));
  // Each language uses its own legal page names, so /en/datenschutz and /privacy without /en both
  // fall through to 404.
  if (!english && p == "/datenschutz") return legal(false, true);
  if (!english && p == "/nutzungsbedingungen") return legal(false, false);
  if (english && p == "/privacy") return legal(true, true);
  if (english && p == "/terms") return legal(true, false);
  // A token that fails to URL-decode becomes empty and is still handed to the status callback,
  // which decides the answer.
  if (p.rfind("/status/", 0) == 0 && status_pages_ && (req.method == "GET" || req.method == "HEAD")) {
    auto token = text::url_decode(p.substr(8), false);
    return status_pages_(english, token.value_or(""));
  }
  if (game_ && (req.method == "GET" || req.method == "HEAD")) {
    // Bundles are the same for every language; their address has no "/en".
    if (!english && p.rfind("/games/", 0) == 0) {
      std::string ref = p.substr(7);
      auto slash = ref.find('/');
      if (slash != std::string::npos) return game_->game_page(ref.substr(0, slash), ref.substr(slash + 1));
    }
    if (p.rfind("/play/", 0) == 0) return game_->play_page(english, text::url_decode(p.substr(6), false).value_or(""));
    if (p.rfind("/team/", 0) == 0) return game_->team_page(english, text::url_decode(p.substr(6), false).value_or(""));
  }
  // Both /site and /site/ reach the start page, since the stripped path is then empty or /.
  if (p == "/" || p.empty())
    return Response::html(200, page(english ? "en" : "de", "Tovira", "<h1>Tovira</h1>"));
  return Response::html(404, page(english ? "en" : "de", "404", english ? "<p>Page not found.</p>" : "<p>Seite nicht gefunden.</p>"));
}

}  // namespace tovira::backend
