/*
 * Manages a user's calendar connections, stored as whole JSON documents in the integrations table,
 * and the events imported for them. A connection starts in connect_function, which keeps a pending
 * request under a random state and returns a consent address. consent_page shows the form for that
 * state, and consent_post validates the address, calls connect and then drops the state. connect
 * creates or reuses the row inside a transaction, imports events from .ics files under dir_ and
 * applies calendar visibility. apply_integration_op lets the user delete a row or change a few of
 * its fields, switching tasks_account or blocks_target off on the user's other rows when one is
 * switched on.
 */
#include "calendar/connections.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "calendar/ics.h"
#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend::calendar {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Upper bounds used by check_selection: the number of entries in a calendar_selection object and
// the length of each calendar id key.
constexpr size_t kMaxSelection = 200;
constexpr size_t kMaxCalendarId = 1024;

// Lowercases byte by byte; ids, scopes and e-mail addresses are compared in this form.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A stable id derived from names (RFC 9562 version 8 layout over SHA-256), so
// re-importing the same instance keeps its id.
std::string name_uuid(const std::string& name) {
  // Keeps the first 32 hex digits (128 bits) of the hash of a prefixed name, so the same name
  // always yields the same id.
  std::string h = crypto::hex(crypto::sha256("tovira-calendar:" + name)).substr(0, 32);
  // Hex position 12 is the version digit, set to 8.
  h[12] = '8';
  // Position 16 carries the variant: its low two bits pick one of 8, 9, a or b, so the top two
  // bits read 10; for example 'e' (14) keeps 14&3 = 2 and becomes 'a'.
  h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
  // Inserts the hyphens of the 8-4-4-4-12 layout.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Finds a connection only when it belongs to `user`, so another user's id gives nullopt; callers
// pass the id lowercased.
std::optional<json> load(Store& store, const std::string& user, const std::string& id) {
  auto st = store.db().prepare("SELECT data FROM integrations WHERE id=?1 AND user_id=?2");
  st.bind(1, id).bind(2, user);
  if (!st.step()) return std::nullopt;
  return json::parse(st.text(0));
}

std::vector<json> load_all(Store& store, const std::string& user) {
  // Oldest first by created_at, with the id breaking ties so the order is stable.
  auto st = store.db().prepare("SELECT data FROM integrations WHERE user_id=?1 ORDER BY json_extract(data,'$.created_at'), id");
  st.bind(1, user);
  std::vector<json> out;
  while (st.step()) out.push_back(json::parse(st.text(0)));
  return out;
}

void save(Store& store, const std::string& user, const json& row) {
  // The whole JSON document replaces the stored one, so any field missing from `row` is gone after
  // the save.
  auto st = store.db().prepare("INSERT OR REPLACE INTO integrations(id,user_id,data) VALUES(?1,?2,?3)");
  st.bind(1, row.at("id").get<std::string>()).bind(2, user).bind(3, row.dump());
  st.run();
}

// Only microsoft rows are checked; every other provider counts as writable. A microsoft row needs
// a scopes array holding Calendars.ReadWrite in short or full-address form, compared
// case-insensitively; a missing or non-array scopes field means read-only.
bool can_write(const json& row) {
  if (row.value("provider", "") != "microsoft") return true;
  const json& scopes = row.contains("scopes") ? row["scopes"] : json();
  if (!scopes.is_array()) return false;
  for (const auto& s : scopes) {
    if (!s.is_string()) continue;
    std::string v = lower(s.get<std::string>());
    if (v == "calendars.readwrite" || v == "https://graph.microsoft.com/calendars.readwrite") return true;
  }
  return false;
}

// Marks each event of the connection shown or hidden: a calendar is shown
// when the selection says so, or has no entry and the calendar's default is on.
void apply_visibility(Store& store, const json& row) {
  const std::string id = row.at("id").get<std::string>();
  // Each calendar first gets its default flag from settings.availableCalendars, then explicit
  // selection entries override it; for example default true with selection false ends hidden.
  std::map<std::string, bool> shown;
  const json settings = row.value("settings", json::object());
  if (settings.is_object() && settings.contains("availableCalendars") && settings["availableCalendars"].is_array())
    for (const auto& c : settings["availableCalendars"])
      if (c.is_object() && c.contains("id") && c["id"].is_string())
        shown[c["id"].get<std::string>()] = c.value("default", false);
  const json sel = row.value("calendar_selection", json::object());
  if (sel.is_object())
    for (auto it = sel.begin(); it != sel.end(); ++it)
      if (it.value().is_boolean()) shown[it.key()] = it.value().get<bool>();
  // Everything is hidden first and only calendars mapped to true are shown again, so events of a
  // calendar in neither list stay hidden.
  auto all = store.db().prepare("UPDATE calendar_events SET shown=0 WHERE integration_id=?1");
  all.bind(1, id);
  all.run();
  for (const auto& [cal, on] : shown) {
    if (!on) continue;
    auto st = store.db().prepare("UPDATE calendar_events SET shown=1 WHERE integration_id=?1 AND calendar_id=?2");
    st.bind(1, id).bind(2, cal);
    st.run();
  }
}

// Validates a calendar_selection value before it is stored: an object of at most 200 entries, each
// key 1 to 1024 characters and each value a boolean; the first failure found is returned.
std::optional<Refusal> check_selection(const json& v) {
  if (!v.is_object()) return Refusal{"22023", "calendar_selection must be an object"};
  if (v.size() > kMaxSelection) return Refusal{"22023", "zu viele Kalender"};
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key().empty() || it.key().size() > kMaxCalendarId) return Refusal{"22023", "calendar id must be 1 to 1024 characters"};
    if (!it.value().is_boolean()) return Refusal{"22023", "calendar_selection values must be booleans"};
  }
  return std::nullopt;
}

bool email_ok(const std::string& e) {
  static const std::regex re(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]{1,64}@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)");
  return e.size() <= 254 && std::regex_match(e, re);
}

// Every provider other than microsoft is shown as Google; consent_page admits only these two.
std::string provider_name(const std::string& p) { return p == "microsoft" ? "Microsoft" : "Google"; }

// Wraps a body in a small styled HTML page; only the title is escaped here, and lang is inserted
// as given.
std::string page(const std::string& lang, const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + text::html_escape(title) +
         "</title><style>body{font-family:system-ui,sans-serif;max-width:32rem;margin:3rem auto;padding:0 1rem;"
         "color:#1d1d1f}input,button{font:inherit;padding:.5rem;margin:.25rem 0;width:100%;box-sizing:border-box}"
         ".error{color:#b00020}</style></head><body>" + body + "</body></html>";
}

}  // namespace

// Handles one client operation on a connection of `user`: delete removes the row and its events,
// update applies the listed fields, and any other kind is refused. Returns nullopt on success or
// the first Refusal; every update check runs before the first save, so a refusal leaves all rows
// unchanged.
std::optional<Refusal> apply_integration_op(Store& store, const std::string& user, const json& op) {
  const std::string id = op.value("id", "");
  const std::string kind = op.value("kind", "");
  // The id must have UUID form and is lowercased for the lookup.
  if (!text::is_uuid(id)) return Refusal{"22P02", "invalid input syntax for type uuid"};
  auto row = load(store, user, lower(id));
  // Someone else's connection is answered like a missing one.
  if (!row) return Refusal{"42501", "no such connection"};
  // rid is the id as stored and is used for all later writes and comparisons instead of the
  // caller's spelling.
  const std::string rid = row->at("id").get<std::string>();
  if (kind == "delete") {
    // Events are removed with the row so that none keeps pointing at a deleted connection.
    auto ev = store.db().prepare("DELETE FROM calendar_events WHERE integration_id=?1");
    ev.bind(1, rid);
    ev.run();
    auto st = store.db().prepare("DELETE FROM integrations WHERE id=?1");
    st.bind(1, rid);
    st.run();
    return std::nullopt;
  }
  if (kind != "update") return Refusal{"42501", "permission denied for table integrations"};
  json values = op.value("values", json::object());
  // An update must name at least one field.
  if (!values.is_object() || values.empty()) return Refusal{"22023", "operation values must be a non-empty object"};
  bool visibility = false;
  std::vector<json> others;  // rows whose flags change with this one
  for (auto it = values.begin(); it != values.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    if (k == "id") {
      // values.id may only repeat the operation id as given, so a row cannot be renamed.
      if (v != id) return Refusal{"22023", "values.id differs from the operation id"};
    } else if (k == "calendar_selection") {
      // A valid selection also triggers apply_visibility after saving.
      if (auto bad = check_selection(v)) return bad;
      (*row)[k] = v;
      visibility = true;
    } else if (k == "tasks_config") {
      // null clears the task settings; any other non-object is refused.
      if (!v.is_object() && !v.is_null()) return Refusal{"22023", "tasks_config must be an object"};
      (*row)[k] = v;
    } else if (k == "tasks_account") {
      // Only true is accepted, and only on a Google row; the flag is then switched off on every
      // other row of the user that had it, and those rows are saved after this one.
      if (v != json(true)) return Refusal{"22023", "tasks_account can only be switched on"};
      if (row->value("provider", "") != "google") return Refusal{"22023", "only a Google account mirrors Google Tasks"};
      (*row)[k] = true;
      for (auto& o : load_all(store, user))
        if (o["id"] != rid && o.value("tasks_account", false)) {
          o["tasks_account"] = false;
          others.push_back(o);
        }
    } else if (k == "blocks_target") {
      if (!v.is_boolean()) return Refusal{"22023", "blocks_target must be a boolean"};
      // Switching on needs write permission and a connection that is not revoked, and takes the
      // target away from any other row; switching off just stores false.
      if (v.get<bool>()) {
        if (!can_write(*row)) return Refusal{"42501", "the account has not allowed writing to its calendar"};
        if (row->value("status", "") == "revoked") return Refusal{"22023", "the connection is revoked"};
        for (auto& o : load_all(store, user))
          if (o["id"] != rid && o.value("blocks_target", false)) {
            o["blocks_target"] = false;
            others.push_back(o);
          }
      }
      (*row)[k] = v;
    } else {
      // Every other field is refused, including status, scopes and settings.
      return Refusal{"42703", "column \"" + k + "\" of relation \"integrations\" cannot be changed"};
    }
  }
  // This row is saved first, then the rows whose flag was switched off; the visibility pass reads
  // the selection just stored in *row.
  save(store, user, *row);
  for (const auto& o : others) save(store, user, o);
  if (visibility) apply_visibility(store, *row);
  return std::nullopt;
}

// Starts a connection. The optional locale must be de or en (default de), and blocks must be a
// boolean or null; with blocks, `account` must name an existing connection of the same provider.
// The pending request is kept under a random state, and the consent address built from origin is
// returned.
Response CalendarService::connect_function(const std::string& provider, const std::string& body,
                                           const std::string& user, const std::string& origin) {
  // An empty body counts as {}; a body that is not JSON parses to a discarded value, which fails
  // is_object and gives invalid_body.
  json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
  if (!args.is_object()) return Response::json_body(400, {{"error", "invalid_body"}});
  std::string locale = args.contains("locale") && args["locale"].is_string() ? args["locale"].get<std::string>() : "de";
  if (locale != "de" && locale != "en") return Response::json_body(400, {{"error", "invalid_locale"}});
  // The account stays empty and blocks stays off until the checks below; the request expires
  // kStateTtlMs from now.
  Pending p{user, provider, locale, "", false, clock_.now_ms() + kStateTtlMs};
  if (args.contains("blocks") && !args["blocks"].is_null()) {
    if (!args["blocks"].is_boolean()) return Response::json_body(400, {{"error", "invalid_blocks"}});
    p.blocks = args["blocks"].get<bool>();
  }
  if (p.blocks) {
    std::string account = args.contains("account") && args["account"].is_string() ? lower(args["account"].get<std::string>()) : "";
    if (!text::is_uuid(account)) return Response::json_body(400, {{"error", "invalid_account"}});
    // The store lock is held only for this lookup; account was lowercased before both the UUID
    // check and the lookup.
    std::lock_guard lock(store_.mutex());
    auto row = load(store_, user, account);
    if (!row || row->value("provider", "") != provider) return Response::json_body(400, {{"error", "unknown_account"}});
    p.account = account;
  }
  std::string state = crypto::random_token(24);
  {
    std::lock_guard lock(mu_);
    // Expired addresses are dropped whenever a new one is handed out.
    const int64_t now = clock_.now_ms();
    // Pruning here keeps pending_ from growing with abandoned attempts; an entry expiring exactly
    // now is dropped.
    for (auto it = pending_.begin(); it != pending_.end();)
      it = it->second.expires_ms <= now ? pending_.erase(it) : std::next(it);
    pending_[state] = p;
  }
  return Response::json_body(200, {{"url", origin + "/site/connect/" + provider + "?state=" + text::url_encode(state)}});
}

// Renders the consent form, with `status` set to 400 when an error is shown again. With a bound
// account, its stored address is shown read-only; otherwise the first sub-folder of dir_ whose
// name contains '@', in sorted order, is proposed, or a fixed placeholder when there is none.
Response CalendarService::consent_form(const std::string& state, const Pending& p, const std::string& error, int status) {
  const bool en = p.locale == "en";
  std::string account_email;
  if (!p.account.empty()) {
    std::lock_guard lock(store_.mutex());
    if (auto row = load(store_, p.user, p.account)) account_email = row->value("account_email", "");
  }
  if (account_email.empty()) {
    // The first simulated account (a sub-folder named like an address) is proposed.
    std::error_code ec;
    std::vector<std::string> names;
    // Directory errors go into ec, so a missing or unreadable dir_ just yields no names.
    if (!dir_.empty())
      for (const auto& e : fs::directory_iterator(dir_, ec))
        if (e.is_directory() && e.path().filename().string().find('@') != std::string::npos)
          names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    account_email = names.empty() ? "kalender@example.com" : names.front();
  }
  const std::string name = provider_name(p.provider);
  std::string body = "<h1>" + text::html_escape(en ? name + " account" : name + "-Konto") + "</h1>";
  if (!error.empty()) body += "<p class=\"error\">" + text::html_escape(error) + "</p>";
  body += "<p>" +
          text::html_escape(p.blocks ? (en ? "Tovira asks to create the calendar \xE2\x80\x9ETovira\xE2\x80\x9C in Outlook and fill it."
                                           : "Tovira m\xC3\xB6" "chte in Outlook den Kalender \xE2\x80\x9ETovira\xE2\x80\x9C anlegen und f\xC3\xBCllen.")
                               : (en ? "Tovira asks to read your calendars." : "Tovira m\xC3\xB6" "chte deine Kalender lesen.")) +
          "</p><form method=\"post\"><input type=\"hidden\" name=\"state\" value=\"" + text::html_escape(state) +
          "\"><label for=\"account\">" + (en ? "Account" : "Konto") +
          "</label><input id=\"account\" name=\"account_email\" type=\"email\" required value=\"" +
          text::html_escape(account_email) + "\"" + (p.account.empty() ? "" : " readonly") + "><button type=\"submit\">" +
          (en ? "Allow" : "Zulassen") + "</button></form>";
  return Response::html(status, page(en ? "en" : "de", en ? name + " account" : name + "-Konto", body));
}

Response CalendarService::consent_page(const Request& req, const std::string& provider) {
  // Only google and microsoft are served; POST goes to consent_post, GET shows the form and any
  // other method gets 405.
  if (provider != "google" && provider != "microsoft")
    return Response::html(404, page("de", "404", "<p>Seite nicht gefunden.</p>"));
  if (req.method == "POST") return consent_post(req, provider);
  if (req.method != "GET") return Response::html(405, page("en", "Method not allowed", "<p>Method not allowed</p>"));
  auto q = text::parse_query(req.query, true);
  std::string state = q ? text::param(*q, "state").value_or("") : "";
  std::optional<Pending> p;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(state);
    // The state must exist, belong to this provider and not have expired; a copy is taken so mu_
    // is not held while rendering.
    if (it != pending_.end() && it->second.provider == provider && it->second.expires_ms > clock_.now_ms()) p = it->second;
  }
  if (!p)
    return Response::html(400, page("de", "Link abgelaufen",
                                    "<h1>Link abgelaufen</h1><p>Bitte starte die Verbindung in Tovira erneut.</p>"));
  return consent_form(state, *p, "", 200);
}

Response CalendarService::consent_post(const Request& req, const std::string& provider) {
  auto form = text::parse_query(req.body, true);
  std::string state = form ? text::param(*form, "state").value_or("") : "";
  std::optional<Pending> p;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(state);
    // Checked again on POST, since the entry may have expired or been used after the form was
    // shown.
    if (it != pending_.end() && it->second.provider == provider && it->second.expires_ms > clock_.now_ms()) p = it->second;
  }
  if (!p)
    return Response::html(400, page("de", "Link abgelaufen",
                                    "<h1>Link abgelaufen</h1><p>Bitte starte die Verbindung in Tovira erneut.</p>"));
  const bool en = p->locale == "en";
  // Lowercased before validation so that connect matches an existing row of the same address
  // whatever its case.
  std::string email = lower(text::param(*form, "account_email").value_or(""));
  if (!email_ok(email))
    return consent_form(state, *p, en ? "Please enter a valid e-mail address." : "Bitte gib eine gültige E-Mail-Adresse ein.", 400);
  // The state is erased only after connect returns; if connect throws, the entry stays and the
  // form can be sent again until it expires.
  connect(*p, email);
  {
    std::lock_guard lock(mu_);
    pending_.erase(state);  // each consent address is used once
  }
  std::string msg = en ? "Connected. You can close this window and return to Tovira."
                       : "Verbunden. Du kannst dieses Fenster schlie\xC3\x9F" "en und zu Tovira zur\xC3\xBC" "ckkehren.";
  return Response::html(200, page(en ? "en" : "de", en ? "Connected" : "Verbunden",
                                  "<h1>" + text::html_escape(en ? "Connected" : "Verbunden") + "</h1><p id=\"done\">" +
                                      text::html_escape(msg) + "</p>"));
}

// Runs under the store lock in one transaction. A bound account reuses that row; otherwise a row
// of the same provider and address is reused, or a new one is made. The row then gets fresh scopes
// and status and reimported events, and with blocks it becomes the user's only blocks_target.
// Returns the row id.
std::string CalendarService::connect(const Pending& p, const std::string& account_email) {
  std::lock_guard lock(store_.mutex());
  Transaction tx(store_.db());
  const std::string now = text::iso_utc(clock_.now_ms());
  std::vector<json> all = load_all(store_, p.user);
  std::optional<json> row;
  if (!p.account.empty()) {
    for (auto& r : all)
      if (r["id"] == p.account) row = r;
  } else {
    for (auto& r : all)
      if (r.value("provider", "") == p.provider && r.value("account_email", "") == account_email) row = r;
  }
  const bool google = p.provider == "google";
  if (!row) {
    // A new Google row takes over tasks only if no row of the user holds the flag yet.
    bool tasks_taken = std::any_of(all.begin(), all.end(), [](const json& r) { return r.value("tasks_account", false); });
    row = json{{"id", crypto::uuid_v4()},
               {"provider", p.provider},
               {"status", "active"},
               {"account_email", account_email},
               {"last_sync_at", nullptr},
               {"last_error", nullptr},
               {"scopes", json::array()},
               {"tasks_account", google && !tasks_taken},
               {"blocks_target", false},
               {"calendar_selection", json::object()},
               {"tasks_config", nullptr},
               {"settings", json::object()},
               {"created_at", now}};
  }
  json scopes = google ? json::array({"https://www.googleapis.com/auth/calendar", "https://www.googleapis.com/auth/tasks"})
                       : json::array({"Calendars.Read", "User.Read", "offline_access"});
  // The microsoft write scope is added when blocks is asked or the existing row already had it, so
  // reconnecting does not lose it; a new row has empty scopes and so starts read-only. Google rows
  // always get the same two scopes.
  if (!google && (p.blocks || can_write(*row))) scopes.push_back("Calendars.ReadWrite");
  (*row)["scopes"] = scopes;
  (*row)["status"] = "active";
  (*row)["last_error"] = nullptr;
  json settings = row->value("settings", json::object());
  if (!settings.is_object()) settings = json::object();
  // Runs before settings is written back, so the availableCalendars filled in here is saved with
  // the row.
  import_events(p.user, (*row)["id"], p.provider, account_email, settings);
  if (google) {
    // Task list defaults are set only when missing, so a reconnect keeps earlier task settings.
    if (!settings.contains("availableTasklists"))
      settings["availableTasklists"] = json::array({{{"id", "MDk1NzQ1MzY3NjE0MTU2ODc3NjE6MDow"}, {"title", "Meine Aufgaben"}, {"isDefault", true}}});
    if (!settings.contains("tasklists")) settings["tasklists"] = json::object();
  }
  (*row)["settings"] = settings;
  (*row)["last_sync_at"] = now;
  if (p.blocks) {
    // The other rows are saved right away, inside the same transaction.
    for (auto& o : all)
      if (o["id"] != (*row)["id"] && o.value("blocks_target", false)) {
        o["blocks_target"] = false;
        save(store_, p.user, o);
      }
    (*row)["blocks_target"] = true;
  }
  save(store_, p.user, *row);
  // Runs after the save so visibility uses the new calendar defaults together with any earlier
  // selection.
  apply_visibility(store_, *row);
  tx.commit();
  return (*row)["id"];
}

// Replaces every event of a connection with those read from .ics files and records the calendars
// found in settings.availableCalendars. With an empty dir_, the connection ends with no events and
// no calendars.
void CalendarService::import_events(const std::string& user, const std::string& integration_id,
                                    const std::string& provider, const std::string& account_email, json& settings) {
  auto del = store_.db().prepare("DELETE FROM calendar_events WHERE integration_id=?1");
  del.bind(1, integration_id);
  del.run();
  json calendars = json::array();
  std::vector<fs::path> files;
  if (!dir_.empty()) {
    fs::path base = fs::path(dir_) / account_email;
    std::error_code ec;
    // The account's own folder is used only when it exists and the address contains no '/' or
    // '..'; otherwise the .ics files directly in dir_ are read.
    if (account_email.find('/') != std::string::npos || account_email.find("..") != std::string::npos ||
        !fs::is_directory(base, ec))
      base = dir_;
    for (const auto& e : fs::directory_iterator(base, ec))
      if (e.is_regular_file() && e.path().extension() == ".ics") files.push_back(e.path());
  }
  // Sorted paths give a stable calendar order, and with it a stable fallback primary calendar.
  std::sort(files.begin(), files.end());
  const int64_t now = clock_.now_ms();
  bool any_primary = false;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    IcsFile ics;
    try {
      // Only events between kImportBeforeMs before and kImportAfterMs after now are imported.
      ics = parse_ics(ss.str(), now - kImportBeforeMs, now + kImportAfterMs);
    } catch (const std::exception&) {
      continue;  // an unreadable file is not a calendar of the account
    }
    // The file name without .ics is the calendar id; work.ics gives id work, which is also the
    // name when the file has none.
    const std::string cal_id = f.stem().string();
    const std::string cal_name = ics.calendar.name.empty() ? cal_id : ics.calendar.name;
    any_primary = any_primary || ics.calendar.primary;
    calendars.push_back({{"id", cal_id},
                         {"name", cal_name},
                         {"color", ics.calendar.color ? json(*ics.calendar.color) : json()},
                         {"primary", ics.calendar.primary},
                         {"default", !ics.calendar.hidden}});
    // Events are inserted hidden (shown=0) and apply_visibility sets shown later; one statement
    // per file is reused, with a reset after each run.
    auto ins = store_.db().prepare(
        "INSERT OR REPLACE INTO calendar_events(id,user_id,integration_id,calendar_id,shown,data) VALUES(?1,?2,?3,?4,0,?5)");
    for (const auto& e : ics.events) {
      // Hashing connection, calendar and external id joined by newlines makes reimports replace
      // the same rows and keeps equal external ids in different calendars apart.
      std::string id = name_uuid(integration_id + "\n" + cal_id + "\n" + e.external_id);
      // Microsoft links carry the url-encoded external id in the path; Google links carry
      // base64url of the external id and the account address joined by a space.
      std::string link = provider == "microsoft"
                             ? "https://outlook.office.com/calendar/item/" + text::url_encode(e.external_id)
                             : "https://calendar.google.com/calendar/event?eid=" +
                                   crypto::base64url_encode(e.external_id + " " + account_email);
      json row{{"id", id},
               {"integration_id", integration_id},
               {"calendar_id", cal_id},
               {"calendar_name", cal_name},
               {"calendar_color", ics.calendar.color ? json(*ics.calendar.color) : json()},
               {"external_id", e.external_id},
               {"title", e.title ? json(*e.title) : json()},
               {"starts_at", text::iso_utc(e.starts_ms)},
               {"ends_at", text::iso_utc(e.ends_ms)},
               {"all_day", e.all_day},
               {"start_date", e.all_day ? json(e.start_date) : json()},
               {"end_date", e.all_day ? json(e.end_date) : json()},
               {"busy", e.busy},
               {"location", e.location ? json(*e.location) : json()},
               {"meeting_url", e.meeting_url ? json(*e.meeting_url) : json()},
               {"html_link", link}};
      ins.bind(1, id).bind(2, user).bind(3, integration_id).bind(4, cal_id).bind(5, row.dump());
      ins.run();
      ins.reset();
    }
  }
  // When no file marks a primary calendar, the first in sorted order becomes primary.
  if (!any_primary && !calendars.empty()) calendars[0]["primary"] = true;
  settings["availableCalendars"] = calendars;
}

}  // namespace tovira::backend::calendar
