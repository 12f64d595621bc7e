#pragma once
// The whole backend stand-in without its network layer: the store and every
// endpoint family, wired together. The network layer (http/server) feeds it
// requests and WebSocket frames.
#include <memory>
#include <string>

#include "assistant/assistant.h"
#include "auth/auth.h"
#include "calendar/connections.h"
#include "game/game.h"
#include "http/router.h"
#include "realtime/realtime.h"
#include "rest/query.h"
#include "rpc/procedures.h"
#include "sharing/mailer.h"
#include "sharing/sharing.h"
#include "site/site.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tovira::backend {

struct BackendOptions {
  std::string store_path = ":memory:";  // a file path, or ":memory:"
  std::string secret;                   // token-signing secret (raw bytes)
  std::string anon_key = "sb_publishable_tovira_local_dev_key_0000000001";
  AuthConfig auth;
  size_t ai_daily_allowance = assistant::kDefaultDailyAllowance;  // ai-parse requests per user and day
  std::string downloads_dir;  // public file storage root; empty serves nothing
  std::string calendars_dir;  // iCalendar files of the simulated provider accounts ("" = none)
  // Where invitation mails go; null: invitations answer "mail_not_configured".
  std::shared_ptr<Mailer> mailer;
  // Test-only controls under /test/v1 (the game's "today" and a game page of
  // the test's own); off unless asked for.
  bool test_controls = false;
  game::GameOptions game;
};

class Backend {
 public:
  Backend(BackendOptions options, std::shared_ptr<const Clock> clock);

  // Answers one HTTP request (any path).
  Response handle(const Request& req) { return router_->handle(req); }
  // Whether a WebSocket upgrade to `path`?`query` may proceed (realtime path and key).
  bool accept_websocket(const std::string& path, const std::string& query) const;
  RealtimeHub& realtime() { return *hub_; }
  Store& store() { return *store_; }
  Procedures& procedures() { return *procs_; }
  Auth& auth() { return *auth_; }
  calendar::CalendarService& calendars() { return *calendars_; }
  Sharing& sharing() { return *sharing_; }
  game::GameService& game() { return *game_; }
  const std::string& anon_key() const { return options_.anon_key; }

 private:
  BackendOptions options_;
  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Auth> auth_;
  std::unique_ptr<RestQuery> rest_;
  std::unique_ptr<Procedures> procs_;
  std::unique_ptr<Sharing> sharing_;
  std::unique_ptr<RealtimeHub> hub_;
  std::unique_ptr<Site> site_;
  std::unique_ptr<assistant::AssistantFunction> assistant_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<FileStorage> storage_;
  std::unique_ptr<calendar::CalendarService> calendars_;
  std::unique_ptr<game::GameService> game_;
};

}  // namespace tovira::backend
