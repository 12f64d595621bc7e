/*
 * Builds every service of the backend in dependency order and wires them together. The store comes
 * first. Auth, REST, procedures, sharing, the realtime hub, the site and the router are built on
 * it, and later services are attached to earlier ones through setters and through registered
 * functions, procedures and export parts. The lambdas capture raw pointers to objects this Backend
 * owns in its unique_ptr members, so they hold only while this Backend lives. accept_websocket
 * allows a realtime upgrade only for the right path and the publishable key.
 */
#include "app/backend.h"

#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend {

Backend::Backend(BackendOptions options, std::shared_ptr<const Clock> clock)
    : options_(std::move(options)), clock_(std::move(clock)) {
  // Without a configured secret, each Backend draws its own 32 random bytes for signing tokens.
  if (options_.secret.empty()) options_.secret = crypto::random_bytes(32);
  store_ = std::make_unique<Store>(options_.store_path);
  auth_ = std::make_unique<Auth>(*store_, *clock_, options_.secret, options_.auth);
  rest_ = std::make_unique<RestQuery>(*store_);
  procs_ = std::make_unique<Procedures>(*store_, *clock_);
  // Sharing is built from the access checks of procs_, and procs_ receives sharing only
  // afterwards. Both objects must exist before they can point at each other.
  sharing_ = std::make_unique<Sharing>(*store_, procs_->access(), *auth_, *clock_, options_.mailer);
  procs_->set_sharing(sharing_.get());
  Sharing* sharing = sharing_.get();
  Store* store = store_.get();
  Procedures* procs = procs_.get();
  Auth* auth = auth_.get();
  // The hub gets four callbacks: one that verifies an access token, one that decides whether a
  // user may see a changed row, one that loads the row payload sent to subscribers, and one that
  // checks that a session is still live.
  hub_ = std::make_unique<RealtimeHub>(
      *clock_, [auth](const std::string& token) { return auth->verify_access(token, true); },
      [store, procs, sharing](const std::string& user, const std::string& table, const std::string& id) {
        // Tables that Sharing handles, except the two membership tables, are decided by
        // sharing->can_see before the store mutex is taken here. All other tables are checked
        // under the mutex.
        if (Sharing::handles(table) && table != "project_members" && table != "client_members")
          return sharing->can_see(user, table, id);
        std::lock_guard lock(store->mutex());
        // Membership events carry a project or client id, so visibility means being able to read
        // that project or client.
        if (table == "project_members") return procs->access().can_read_project(user, id);
        if (table == "client_members") return procs->access().can_read_client(user, id);
        return procs->access().can_see(user, table, id);
      },
      [store, sharing](const std::string& table, const std::string& id) -> nlohmann::json {
        // Notification rows come from sharing, outside the store lock.
        if (table == "notifications") return sharing->row_of(table, id);
        std::lock_guard lock(store->mutex());
        // Membership events send only their key field, not the membership row.
        if (table == "project_members") return {{"project_id", id}};
        if (table == "client_members") return {{"client_id", id}};
        auto row = store->get_row(table, id);
        // A row the store no longer holds is sent as just its id.
        if (!row) return {{"id", id}};
        nlohmann::json r = row->data;
        // server_seq is copied into the payload next to the row data.
        r["server_seq"] = row->server_seq;
        return r;
      },
      [auth](const Principal& p) { return auth->session_live(p.session_id, p.user_id); });
  site_ = std::make_unique<Site>(*auth_);
  router_ = std::make_unique<Router>(options_.anon_key, *auth_, *rest_, *procs_, *hub_, *site_);
  assistant_ = std::make_unique<assistant::AssistantFunction>(*auth_, *clock_, options_.ai_daily_allowance);
  router_->set_assistant(assistant_.get());
  storage_ = std::make_unique<FileStorage>(options_.downloads_dir);
  router_->set_storage(storage_.get());
  calendars_ = std::make_unique<calendar::CalendarService>(*store_, *clock_, options_.calendars_dir);
  site_->set_calendars(calendars_.get());
  router_->set_calendars(calendars_.get());
  site_->set_status_pages([sharing](bool english, const std::string& token) { return sharing->status_page(english, token); });
  router_->add_function("project-invite", [sharing](const std::string& body, const std::string& user,
                                                    std::vector<RowChange>& changes) {
    return sharing->invite(body, user, changes);
  });
  router_->add_function("invite-accept", [sharing](const std::string& body, const std::string& user,
                                                   std::vector<RowChange>& changes) {
    return sharing->accept(body, user, changes);
  });
  game_ = std::make_unique<game::GameService>(*store_, *clock_, options_.game);
  game::GameService* game = game_.get();
  site_->set_game(game);
  procs_->add_procedure("game_state", [game](const nlohmann::json&, const std::string& user) { return game->state(user); });
  procs_->add_procedure("challenge_create", [game](const nlohmann::json& args, const std::string& user) {
    return game->challenge_create(args, user);
  });
  procs_->add_procedure("team_create", [game](const nlohmann::json& args, const std::string& user) {
    return game->team_create(args, user);
  });
  procs_->add_procedure("team_join", [game](const nlohmann::json& args, const std::string& user) {
    return game->team_join(args, user);
  });
  procs_->add_procedure("team_leave", [game](const nlohmann::json&, const std::string& user) { return game->team_leave(user); });
  procs_->add_export_part([game](nlohmann::json& out, const std::string& user) { game->export_data(user, out); });
  router_->add_function("game-session-start", [game](const std::string& body, const std::string& user,
                                                     std::vector<RowChange>&) { return game->session_start(body, user); });
  router_->add_function("game-score", [game](const std::string& body, const std::string& user, std::vector<RowChange>&) {
    return game->score(body, user);
  });
  // The test routes exist only when test_controls is set. Otherwise neither name is registered.
  if (options_.test_controls) {
    router_->add_test_control("game-today", [game](const std::string& body) { return game->set_today(body); });
    router_->add_test_control("game-page", [game](const std::string& body) { return game->set_test_game(body); });
  }
}

bool Backend::accept_websocket(const std::string& path, const std::string& query) const {
  if (path != "/realtime/v1/websocket") return false;
  // A query that cannot be parsed refuses the upgrade.
  auto params = text::parse_query(query, false);
  if (!params) return false;
  auto key = text::param(*params, "apikey");
  // A missing apikey refuses the upgrade. A present one is compared with the anon key in constant
  // time.
  return key && crypto::equal_constant_time(*key, options_.anon_key);
}

}  // namespace tovira::backend
