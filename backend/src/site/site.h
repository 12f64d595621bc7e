#pragma once
// The product web site pages under /site: the sign-in page that hands a code
// to the program's callback URL, the legal pages, status pages and the
// weekly game's pages.
#include <functional>

#include "auth/auth.h"
#include "calendar/connections.h"
#include "game/game.h"
#include "http/types.h"

namespace tovira::backend {

class Site {
 public:
  explicit Site(Auth& auth) : auth_(auth) {}
  // Answers a request whose path starts with /site.
  Response handle(const Request& req);
  // The provider consent pages of calendar connections.
  void set_calendars(calendar::CalendarService* c) { calendars_ = c; }
  // Serves "/status/<token>" (and "/en/status/<token>") through `pages`.
  using StatusPages = std::function<Response(bool english, const std::string& token)>;
  void set_status_pages(StatusPages pages) { status_pages_ = std::move(pages); }
  // Serves the game bundles ("/games/<key>/<version>"), challenges
  // ("/play/<code>") and team invitations ("/team/<token>", both also below "/en").
  void set_game(game::GameService* g) { game_ = g; }

 private:
  Response login_form(bool english, const std::string& challenge, const std::string& error, int status);
  Response login_post(const Request& req, bool english);
  Auth& auth_;
  calendar::CalendarService* calendars_ = nullptr;
  StatusPages status_pages_;
  game::GameService* game_ = nullptr;
};

// The callback URL of the desktop program.
inline constexpr const char* kCallbackUrl = "qelt-widget://auth/callback";

}  // namespace tovira::backend
