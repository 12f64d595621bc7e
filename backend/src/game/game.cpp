/*
 * Runs the weekly mini-game: who may play, how rounds are scored, and the teams that play
 * together. The schedule picks one game per week, and a user unlocks rounds by finishing tasks
 * that day. session_start issues a session id and a one-time token. score checks that token and
 * the round's telemetry, then stores the result; only rounds flagged as scored at start can reach
 * the weekly best and the team leaderboard. Teams form by invite token or, for company mail
 * domains, on their own inside state. Every public method that touches the database holds the
 * store mutex first. set_today and set_test_game swap in a fixed date or game, and these override
 * the clock and the schedule for all users.
 */
#include "game/game.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "assistant/local_date.h"
#include "rest/query.h"
#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend::game {

using nlohmann::json;

namespace {

// In game_sessions, finished_at, score and valid stay NULL until score() closes the round. counted
// defaults to 0, so open or expired rounds never reach best_of or the leaderboard. The day and
// week indexes serve the per-user queries on those two columns.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS game_sessions(
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL, token_hash TEXT NOT NULL, seed INTEGER NOT NULL,
  game_key TEXT NOT NULL, bundle_version TEXT NOT NULL, week_start TEXT NOT NULL, day TEXT NOT NULL,
  started_at INTEGER NOT NULL, scored INTEGER NOT NULL, challenge TEXT,
  finished_at INTEGER, score INTEGER, valid INTEGER, counted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS game_sessions_day ON game_sessions(user_id, day);
CREATE INDEX IF NOT EXISTS game_sessions_week ON game_sessions(user_id, week_start);
CREATE TABLE IF NOT EXISTS game_challenges(
  code TEXT PRIMARY KEY, session_id TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS game_teams(
  id TEXT PRIMARY KEY, name TEXT NOT NULL, invite_token TEXT NOT NULL UNIQUE, domain TEXT UNIQUE,
  created_by TEXT, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS game_team_members(
  user_id TEXT PRIMARY KEY, team_id TEXT NOT NULL, joined_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS game_team_members_team ON game_team_members(team_id);
)SQL";

// Every game reply is HTTP 200, and the outcome travels in the body's "status" field rather than
// in the HTTP code.
Response ok(const json& j) { return Response::json_body(200, j); }
Response status_only(const char* status) { return ok({{"status", status}}); }

// The regex checks only the YYYY-MM-DD shape; valid_date then rejects impossible dates such as
// month 13. Both failures return nullopt.
std::optional<assistant::CivilDate> parse_date(const std::string& s) {
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})$)");
  std::smatch m;
  if (!std::regex_match(s, m, re)) return std::nullopt;
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  if (!assistant::valid_date(y, mo, d)) return std::nullopt;
  return assistant::CivilDate{y, mo, d};
}

// Steps back from the date by its weekday index to reach the week's first day. The result of
// parse_date is used unchecked, so callers must pass a date that already parsed.
std::string monday_of(const std::string& date) {
  auto d = parse_date(date);
  return assistant::iso(assistant::add_days(*d, -assistant::weekday(*d)));
}

std::string plus_days(const std::string& date, int64_t n) { return assistant::iso(assistant::add_days(*parse_date(date), n)); }

// Length in characters (code points) of UTF-8 text.
size_t chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A string that is only spaces, tabs or line breaks gives an empty result, because
// find_first_not_of returns npos.
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

// A whole, not negative number that stays exact in the program (2^53 - 1 at most).
bool is_count(const json& v) {
  constexpr uint64_t kMaxExact = 9007199254740991ULL;
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= kMaxExact;
  return v.is_number_integer() && v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= kMaxExact;
}

// The title is HTML-escaped here, but the body is inserted as-is, so callers must escape any user
// text they put into it.
std::string html_page(bool english, const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"" + std::string(english ? "en" : "de") +
         "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"robots\" content=\"noindex\"><title>" + text::html_escape(title) +
         "</title><style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:3rem auto;padding:0 1rem;"
         "color:#1d1d1f}code{word-break:break-all}</style></head><body>" + body + "</body></html>";
}

// Pages reached by a code or token: kept out of caches, referrers and indexes.
Response private_page(int status, std::string html) {
  Response r = Response::html(status, std::move(html));
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Robots-Tag", "noindex");
  return r;
}

// The one page for unknown, malformed and stale codes and tokens.
Response neutral_page(bool english) {
  return private_page(404, html_page(english, english ? "Tovira" : "Tovira",
                                     english ? "<h1>This link isn't valid (anymore).</h1>"
                                             : "<h1>Dieser Link gilt nicht (mehr).</h1>"));
}

// Accepts only ASCII letters, digits, '-' and '_', with a length between min and max inclusive.
// With min == max this demands an exact length.
bool token_shape(std::string_view t, size_t min, size_t max) {
  if (t.size() < min || t.size() > max) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Tokens are stored only as this SHA-256 hex digest, and score() compares the client's token by
// hashing it the same way.
std::string hash_hex(std::string_view s) { return crypto::hex(crypto::sha256(s)); }

// A key and version a game reference may have.
bool valid_game_ref(const std::string& key, const std::string& version) {
  // A key is 2 to 40 characters and starts with a lowercase letter. A version has three
  // dot-separated numbers of 1 to 3 digits each. This pattern also keeps both values safe to use
  // in lookups and paths.
  static const std::regex key_re("^[a-z][a-z0-9-]{1,39}$");
  static const std::regex version_re(R"(^\d{1,3}\.\d{1,3}\.\d{1,3}$)");
  return std::regex_match(key, key_re) && std::regex_match(version, version_re);
}

Response bundle_response(std::string html) {
  Response r = Response::html(200, std::move(html));
  // The page runs in a sandboxed frame of the program: its own inline script
  // and styles only, no network, no plugins, no forms.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
                         "base-uri 'none'; form-action 'none'");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // A bundle version never changes its content.
  r.headers.emplace_back("Cache-Control", "public, max-age=604800, immutable");
  return r;
}

}  // namespace

// The order of this list is the schedule: game_of_week indexes it by week number modulo its size,
// so reordering or inserting an entry shifts which game every week gets.
const std::vector<GameInfo>& games() {
  static const std::vector<GameInfo> all{
      {"task-snake", "1.0.0", "Task Snake", 125, 10},
      {"inbox-breakout", "1.0.0", "Inbox Breakout", 20, 10},
  };
  return all;
}

// Returns a pointer into the static list, so it stays valid for the life of the program; nullptr
// means the key is unknown.
const GameInfo* find_game(std::string_view key) {
  for (const auto& g : games())
    if (g.key == key) return &g;
  return nullptr;
}

// For example, seed 7 gives 7 % 3 = 1, so 4 rows and 32 mails, and the item count is capped at
// min(steps, 32). Seeds from session_start are never negative, which keeps seed % 3 in the range
// 0..2.
int64_t max_items(const GameInfo& game, int64_t seed, int64_t steps) {
  // Task Snake: one task at most per step of the snake. Inbox Breakout: the
  // seed lays out 3 to 5 rows of 8 mails, each knocked out once.
  if (game.key == "inbox-breakout") return std::min<int64_t>(steps, 8 * (3 + seed % 3));
  return steps;
}

// Any single failed check rejects the round. All checks use client telemetry compared against the
// session's seed and the server-measured elapsed_ms.
bool plausible(const GameInfo& game, int64_t seed, int64_t score, const Telemetry& t, int64_t elapsed_ms) {
  // The games count time in whole simulation steps.
  if (t.duration_ms != t.steps * game.step_ms) return false;
  if (t.duration_ms > GameService::kRoundMs) return false;
  // A round cannot have lasted longer than the server has seen it running.
  if (t.duration_ms > elapsed_ms + GameService::kClockSlackMs) return false;
  // The score must equal items times item_points exactly; no partial points exist.
  if (score != t.items * game.item_points) return false;
  if (t.items > max_items(game, seed, t.steps)) return false;
  // Nobody presses more than 50 keys a second.
  if (t.inputs > t.duration_ms / 20 + 20) return false;
  // A round that ran drew frames.
  if (t.steps > 0 && !(t.fps > 0)) return false;
  return true;
}

// The schema uses IF NOT EXISTS throughout, so building the service on every start is harmless.
GameService::GameService(Store& store, const Clock& clock, GameOptions options)
    : store_(store), clock_(clock), options_(std::move(options)) {
  std::lock_guard lock(store_.mutex());
  store_.db().exec(kSchema);
}

// The timezone comes from the profile's "timezone" string and falls back to UTC. When today_ is
// set, it replaces the clock's date for every user.
GameService::Day GameService::day_of(const std::string& user) {
  Day d;
  auto profile = store_.get_row("profiles", user);
  if (profile) {
    auto it = profile->data.find("timezone");
    if (it != profile->data.end() && it->is_string()) d.timezone = it->get<std::string>();
  }
  if (d.timezone.empty()) d.timezone = "UTC";
  if (today_) {
    d.today = *today_;
  } else {
    auto date = assistant::date_in_zone(d.timezone, clock_.now_ms());
    // date_in_zone gives nothing for a zone it cannot resolve; the day is then taken in UTC
    // instead of failing the request.
    if (!date) date = assistant::date_in_zone("UTC", clock_.now_ms());
    d.today = assistant::iso(*date);
  }
  d.week_start = monday_of(d.today);
  return d;
}

// An active test game shadows a listed game with the same key.
const GameInfo* GameService::game_named(std::string_view key) const {
  if (test_game_ && test_game_->key == key) return &*test_game_;
  return find_game(key);
}

// Weeks are counted from options_.schedule_start. For example, a week_start 15 days after the
// start gives 15/7 = 2, and with two games 2 % 2 = 0 selects the first game. Weeks before the
// start, or an unparsable date, give nullptr, which callers report as no game.
const GameInfo* GameService::game_of_week(const std::string& week_start) const {
  if (test_game_) return &*test_game_;
  auto first = parse_date(options_.schedule_start);
  auto week = parse_date(week_start);
  if (!first || !week) return nullptr;
  // Checked for a negative value before dividing, because integer division rounds toward zero and
  // would map days -6..-1 to week 0.
  int64_t weeks = (assistant::days_from_civil(*week) - assistant::days_from_civil(*first));
  if (weeks < 0) return nullptr;
  weeks /= 7;
  return &games()[static_cast<size_t>(weeks % static_cast<int64_t>(games().size()))];
}

// Counts the user's finished top-level tasks that are not deleted and whose completion day, taken
// in the given timezone, falls in [from, to). ISO dates compare correctly as strings, so the range
// test is a plain string comparison.
int64_t GameService::done_between(const std::string& user, const std::string& timezone, const std::string& from,
                                  const std::string& to) {
  auto st = store_.db().prepare(
      "SELECT json_extract(data,'$.created_by'), json_extract(data,'$.assignee_id'),"
      " json_extract(data,'$.completed_at') FROM rows WHERE tbl='tasks' AND (s_user=?1 OR s_user2=?1)"
      " AND json_extract(data,'$.status')='done' AND json_extract(data,'$.deleted_at') IS NULL"
      " AND json_extract(data,'$.parent_task_id') IS NULL AND json_extract(data,'$.completed_at') IS NOT NULL");
  st.bind(1, user);
  int64_t n = 0;
  while (st.step()) {
    // The user's own task: assigned to them, or created by them and assigned to nobody.
    std::string owner = st.is_null(1) ? st.text(0) : st.text(1);
    if (owner != user) continue;
    auto at = text::parse_iso(st.text(2));
    // A completed_at that does not parse is skipped rather than counted.
    if (!at) continue;
    auto date = assistant::date_in_zone(timezone, *at);
    if (!date) date = assistant::date_in_zone("UTC", *at);
    std::string day = assistant::iso(*date);
    if (day >= from && day < to) ++n;
  }
  return n;
}

// Returns an empty string when the user has no team. Because user_id is the primary key of the
// membership table, a user is in at most one team.
std::string GameService::team_of(const std::string& user) {
  auto st = store_.db().prepare("SELECT team_id FROM game_team_members WHERE user_id=?1");
  st.bind(1, user);
  return st.step() ? st.text(0) : std::string();
}

// Takes the part after the last '@' and lowercases it byte by byte. Returns empty when the user or
// the '@' is missing.
std::string GameService::email_domain(const std::string& user) {
  auto st = store_.db().prepare("SELECT email FROM users WHERE id=?1");
  st.bind(1, user);
  if (!st.step()) return "";
  std::string email = st.text(0);
  auto at = email.rfind('@');
  if (at == std::string::npos) return "";
  std::string d = email.substr(at + 1);
  for (auto& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return d;
}

// A domain counts only when it is not empty, contains a dot and is not in this set of public mail
// providers.
bool GameService::company_domain(std::string_view domain) {
  static const std::set<std::string, std::less<>> public_mail{
      "gmail.com",     "googlemail.com", "outlook.com", "outlook.de",   "hotmail.com",  "hotmail.de",
      "live.com",      "live.de",        "live.at",     "msn.com",      "yahoo.com",    "yahoo.de",
      "ymail.com",     "icloud.com",     "me.com",      "mac.com",      "aol.com",      "gmx.at",
      "gmx.de",        "gmx.net",        "gmx.ch",      "gmx.com",      "web.de",       "t-online.de",
      "freenet.de",    "aon.at",         "chello.at",   "a1.net",       "posteo.de",    "posteo.at",
      "mailbox.org",   "proton.me",      "protonmail.com", "pm.me",     "tutanota.com", "tuta.io",
      "mail.com",      "yandex.com",     "zoho.com",    "bluewin.ch",   "gmx.ch",       "hey.com"};
  return !domain.empty() && domain.find('.') != std::string_view::npos && !public_mail.count(domain);
}

// Joins a user who has no team to the team of their company mail domain. If no such team exists
// yet, it creates one together with every other teamless user of that domain.
void GameService::join_domain_team(const std::string& user) {
  if (!team_of(user).empty()) return;
  std::string domain = email_domain(user);
  if (!company_domain(domain)) return;
  auto& db = store_.db();
  const int64_t now = clock_.now_ms();
  std::string team;
  {
    auto st = db.prepare("SELECT id FROM game_teams WHERE domain=?1");
    st.bind(1, domain);
    if (st.step()) team = st.text(0);
  }
  // Gathering the colleagues, creating the team and inserting all memberships happen in one
  // transaction, so they succeed or fail together.
  Transaction tx(db);
  std::vector<std::string> joining{user};
  if (team.empty()) {
    // A team of one is no team: it forms once a colleague without a team is there too.
    auto st = db.prepare(
        "SELECT u.id FROM users u LEFT JOIN game_team_members m ON m.user_id=u.id"
        " WHERE m.user_id IS NULL AND u.id<>?1 AND lower(substr(u.email, instr(u.email,'@')+1))=?2");
    st.bind(1, user).bind(2, domain);
    while (st.step()) joining.push_back(st.text(0));
    // Returns before anything is written, and the transaction is never committed.
    if (joining.size() < 2) return;
    team = crypto::uuid_v4();
    auto ins = db.prepare(
        "INSERT INTO game_teams(id,name,invite_token,domain,created_by,created_at) VALUES(?1,?2,?3,?4,NULL,?5)");
    // The team is named after its domain, and created_by stays NULL, which export_data reports as
    // not created by the user.
    ins.bind(1, team).bind(2, domain).bind(3, crypto::random_token(24)).bind(4, domain).bind(5, now);
    ins.run();
  }
  for (const auto& u : joining) {
    // INSERT OR IGNORE keeps a colleague who already has a membership from failing the whole
    // batch.
    auto m = db.prepare("INSERT OR IGNORE INTO game_team_members(user_id,team_id,joined_at) VALUES(?1,?2,?3)");
    m.bind(1, u).bind(2, team).bind(3, now);
    m.run();
  }
  tx.commit();
}

// A missing or non-string display_name, or one that is only whitespace, gives an empty string;
// callers substitute a null or a generic name for it.
std::string GameService::display_name(const std::string& user) {
  auto p = store_.get_row("profiles", user);
  if (!p) return "";
  auto it = p->data.find("display_name");
  return it != p->data.end() && it->is_string() ? trim(it->get<std::string>()) : std::string();
}

// Only counted rounds of that week are considered. With none, the result is JSON null rather than
// 0.
json GameService::best_of(const std::string& user, const std::string& week_start) {
  auto st = store_.db().prepare(
      "SELECT max(score) FROM game_sessions WHERE user_id=?1 AND week_start=?2 AND counted=1");
  st.bind(1, user).bind(2, week_start);
  if (!st.step() || st.is_null(0)) return nullptr;
  return st.int64(0);
}

// Returns JSON null for an unknown team id. The invite token is included, so this object is for
// members only.
json GameService::team_json(const std::string& team, const std::string& week_start) {
  auto& db = store_.db();
  auto t = db.prepare("SELECT name, invite_token, domain FROM game_teams WHERE id=?1");
  t.bind(1, team);
  if (!t.step()) return nullptr;
  json out = {{"id", team},
              {"name", t.text(0)},
              {"invite_token", t.text(1)},
              {"by_domain", !t.is_null(2)},
              {"week_start", week_start}};
  std::vector<std::string> members;
  {
    auto m = db.prepare("SELECT user_id FROM game_team_members WHERE team_id=?1 ORDER BY joined_at, user_id");
    m.bind(1, team);
    while (m.step()) members.push_back(m.text(0));
  }
  // Progress is measured per member in that member's own timezone over the seven days [week_start,
  // week_start+7). The goal grows with the team: 3 members give 3 × kGoalPerMember.
  const std::string week_end = plus_days(week_start, 7);
  int64_t progress = 0;
  for (const auto& u : members) {
    Day d = day_of(u);
    progress += done_between(u, d.timezone, week_start, week_end);
  }
  out["goal"] = kGoalPerMember * static_cast<int64_t>(members.size());
  out["progress"] = progress;
  json board = json::array();
  // The inner join lists only members with at least one counted round that week. Ties in best
  // score are ordered by user_id, and at most kLeaderboardMax rows are returned.
  auto b = db.prepare(
      "SELECT m.user_id, max(s.score) AS best FROM game_team_members m JOIN game_sessions s ON s.user_id=m.user_id"
      " AND s.week_start=?2 AND s.counted=1 WHERE m.team_id=?1 GROUP BY m.user_id ORDER BY best DESC, m.user_id"
      " LIMIT ?3");
  b.bind(1, team).bind(2, week_start).bind(3, static_cast<int64_t>(kLeaderboardMax));
  while (b.step()) {
    std::string name = display_name(b.text(0));
    board.push_back({{"user_id", b.text(0)}, {"name", name.empty() ? json() : json(name)}, {"score", b.int64(1)}});
  }
  out["leaderboard"] = board;
  return out;
}

// join_domain_team runs first so that a newly formed domain team already appears in this same
// reply.
Response GameService::state(const std::string& user) {
  std::lock_guard lock(store_.mutex());
  join_domain_team(user);
  Day d = day_of(user);
  int64_t done = done_between(user, d.timezone, d.today, plus_days(d.today, 1));
  int64_t scored = 0;
  {
    auto st = store_.db().prepare("SELECT count(*) FROM game_sessions WHERE user_id=?1 AND day=?2 AND scored=1");
    st.bind(1, user).bind(2, d.today);
    if (st.step()) scored = st.int64(0);
  }
  const GameInfo* week = game_of_week(d.week_start);
  // Looks up next week's game from next week's first day, using the same schedule.
  const GameInfo* next = game_of_week(plus_days(d.week_start, 7));
  std::string team = team_of(user);
  json out = {{"timezone", d.timezone},
              {"today", d.today},
              {"done_today", done},
              {"scored_today", scored},
              {"unlocked", done >= kTasksToUnlock},
              {"scored_left", std::max<int64_t>(0, kScoredRoundsPerDay - scored)},
              {"week", week ? json{{"week_start", d.week_start}, {"game_key", week->key}, {"bundle_version", week->version}}
                            : json()},
              {"next_game_key", next ? json(next->key) : json()},
              {"best", best_of(user, d.week_start)},
              {"team", team.empty() ? json() : team_json(team, d.week_start)}};
  return ok(out);
}

Response GameService::session_start(const std::string& body, const std::string& user) {
  // An empty body counts as an empty object. A parse failure yields a discarded value, which is
  // not an object and so is reported as "invalid".
  json args = body.empty() ? json::object() : json::parse(body, nullptr, false);
  if (!args.is_object()) return status_only("invalid");
  std::optional<std::string> challenge;
  if (args.contains("challenge") && !args["challenge"].is_null()) {
    if (!args["challenge"].is_string()) return status_only("invalid");
    challenge = args["challenge"].get<std::string>();
  }
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  Day d = day_of(user);
  const GameInfo* game = game_of_week(d.week_start);
  if (!game) return status_only("no_game");
  int64_t seed = 0;
  // The challenge's session must have the same game key, bundle version and week as this user's
  // current week; otherwise the code is rejected.
  if (challenge) {
    // A challenge replays the challenger's round: same game, same seed, this week only.
    if (!token_shape(*challenge, 16, 16)) return status_only("invalid_challenge");
    auto st = db.prepare(
        "SELECT s.seed, s.game_key, s.bundle_version, s.week_start FROM game_challenges c"
        " JOIN game_sessions s ON s.id=c.session_id WHERE c.code=?1");
    st.bind(1, *challenge);
    if (!st.step() || st.text(1) != game->key || st.text(2) != game->version || st.text(3) != d.week_start)
      return status_only("invalid_challenge");
    seed = st.int64(0);
  } else {
    // Four random bytes are combined big-endian and masked to 31 bits, which gives a seed from 0
    // to 2^31-1 that is never negative.
    std::string r = crypto::random_bytes(4);
    seed = ((static_cast<int64_t>(static_cast<unsigned char>(r[0])) << 24) |
            (static_cast<int64_t>(static_cast<unsigned char>(r[1])) << 16) |
            (static_cast<int64_t>(static_cast<unsigned char>(r[2])) << 8) | static_cast<unsigned char>(r[3])) &
           0x7fffffff;
  }
  int64_t done = done_between(user, d.timezone, d.today, plus_days(d.today, 1));
  // The unlock check comes after the challenge check, so a bad code is reported even when the user
  // is still locked. "missing" is the number of tasks still needed today.
  if (done < kTasksToUnlock) return ok({{"status", "locked"}, {"missing", kTasksToUnlock - done}});
  int64_t rounds = 0, scored = 0;
  {
    auto st = db.prepare("SELECT count(*), coalesce(sum(scored),0) FROM game_sessions WHERE user_id=?1 AND day=?2");
    st.bind(1, user).bind(2, d.today);
    if (st.step()) {
      rounds = st.int64(0);
      scored = st.int64(1);
    }
  }
  // kRoundsPerDay limits all rounds started today, whether or not they count. kScoredRoundsPerDay
  // limits only the counted ones, so once that quota is used up, further rounds are still allowed
  // but are not counted.
  if (rounds >= kRoundsPerDay) return status_only("limit");
  // A challenge replays a known seed that anyone may practise as often as
  // they like, so its rounds never count for the leaderboard.
  const bool counts = !challenge && scored < kScoredRoundsPerDay;
  const std::string id = crypto::uuid_v4();
  // Only the hash of the token is stored. The plain token is returned only in this reply, and the
  // client must send it back to score().
  const std::string token = crypto::random_token(32);
  auto ins = db.prepare(
      "INSERT INTO game_sessions(id,user_id,token_hash,seed,game_key,bundle_version,week_start,day,started_at,scored,"
      "challenge) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
  ins.bind(1, id).bind(2, user).bind(3, hash_hex(token)).bind(4, seed).bind(5, game->key).bind(6, game->version);
  ins.bind(7, d.week_start).bind(8, d.today).bind(9, clock_.now_ms()).bind(10, static_cast<int64_t>(counts ? 1 : 0));
  if (challenge) ins.bind(11, *challenge); else ins.bind_null(11);
  ins.run();
  return ok({{"status", "ok"},
             {"session_id", id},
             {"token", token},
             {"seed", seed},
             {"game_key", game->key},
             {"bundle_version", game->version},
             {"week_start", d.week_start},
             {"scored", counts}});
}

// Input is validated completely before the lock is taken. Any malformed field returns "invalid".
Response GameService::score(const std::string& body, const std::string& user) {
  json args = json::parse(body, nullptr, false);
  if (!args.is_object()) return status_only("invalid");
  auto text_of = [&](const char* k) { return args.contains(k) && args[k].is_string() ? args[k].get<std::string>() : ""; };
  const std::string id = text_of("session_id"), token = text_of("token");
  if (!text::is_uuid(id) || token.empty() || !args.contains("score") || !is_count(args["score"])) return status_only("invalid");
  const json tel = args.value("telemetry", json());
  if (!tel.is_object()) return status_only("invalid");
  for (const char* k : {"durationMs", "steps", "items", "inputs"})
    if (!tel.contains(k) || !is_count(tel[k])) return status_only("invalid");
  // NaN and other non-comparable values also fail, because the check is written as !(fps >= 0).
  // The rate is capped at 1000.
  if (!tel.contains("fps") || !tel["fps"].is_number() || !(tel["fps"].get<double>() >= 0) || tel["fps"].get<double>() > 1000)
    return status_only("invalid");
  Telemetry t{tel["durationMs"].get<int64_t>(), tel["steps"].get<int64_t>(), tel["items"].get<int64_t>(),
              tel["inputs"].get<int64_t>(), tel["fps"].get<double>()};
  const int64_t points = args["score"].get<int64_t>();

  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  auto st = db.prepare(
      "SELECT token_hash, seed, game_key, week_start, started_at, scored, finished_at FROM game_sessions"
      " WHERE id=?1 AND user_id=?2");
  st.bind(1, id).bind(2, user);
  // An unknown session, a session of another user and a wrong token all give the same "invalid".
  // The digest comparison runs in constant time.
  if (!st.step() || !crypto::equal_constant_time(st.text(0), hash_hex(token))) return status_only("invalid");
  const int64_t seed = st.int64(1);
  const GameInfo* game = game_named(st.text(2));
  const std::string week_start = st.text(3);
  const int64_t started = st.int64(4);
  const bool counts = st.int64(5) == 1;
  const bool finished = !st.is_null(6);
  const int64_t now = clock_.now_ms();
  // A round can be closed only once; a second score() call gets "ended" and changes nothing.
  if (finished) return status_only("ended");
  // An expired round is closed as invalid and its score is not stored, so it can never count or be
  // challenged.
  if (now - started > kSessionLifetimeMs) {
    auto end = db.prepare("UPDATE game_sessions SET finished_at=?2, valid=0 WHERE id=?1");
    end.bind(1, id).bind(2, now);
    end.run();
    return status_only("ended");
  }
  // If the game is no longer known, for example because the test game was cleared, the round is
  // stored as invalid.
  const bool valid = game && plausible(*game, seed, points, t, now - started);
  const bool counted = valid && counts;
  auto up = db.prepare("UPDATE game_sessions SET finished_at=?2, score=?3, valid=?4, counted=?5 WHERE id=?1");
  up.bind(1, id).bind(2, now).bind(3, points).bind(4, static_cast<int64_t>(valid)).bind(5, static_cast<int64_t>(counted));
  up.run();
  return ok({{"status", "ok"}, {"valid", valid}, {"scored", counted}, {"score", points}, {"best", best_of(user, week_start)}});
}

// Writes the user's sessions, their challenge codes and their team membership into out. Timestamps
// are converted to ISO UTC, and NULL columns become JSON null.
void GameService::export_data(const std::string& user, json& out) {
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  auto time_or_null = [](Stmt& st, int col) { return st.is_null(col) ? json() : json(text::iso_utc(st.int64(col))); };
  auto flag_or_null = [](Stmt& st, int col) { return st.is_null(col) ? json() : json(st.int64(col) == 1); };
  json sessions = json::array();
  auto st = db.prepare(
      "SELECT id, game_key, bundle_version, week_start, day, seed, started_at, scored, challenge, finished_at, score,"
      " valid, counted FROM game_sessions WHERE user_id=?1 ORDER BY started_at, id");
  st.bind(1, user);
  while (st.step()) {
    sessions.push_back({{"id", st.text(0)},
                        {"game_key", st.text(1)},
                        {"bundle_version", st.text(2)},
                        {"week_start", st.text(3)},
                        {"day", st.text(4)},
                        {"seed", st.int64(5)},
                        {"started_at", text::iso_utc(st.int64(6))},
                        {"scored", st.int64(7) == 1},
                        {"challenge", st.is_null(8) ? json() : json(st.text(8))},
                        {"finished_at", time_or_null(st, 9)},
                        {"score", st.is_null(10) ? json() : json(st.int64(10))},
                        {"valid", flag_or_null(st, 11)},
                        {"counted", st.int64(12) == 1}});
  }
  out["game_sessions"] = std::move(sessions);
  json challenges = json::array();
  auto ch = db.prepare(
      "SELECT c.code, c.session_id, c.created_at FROM game_challenges c JOIN game_sessions s ON s.id=c.session_id"
      " WHERE s.user_id=?1 ORDER BY c.created_at, c.code");
  ch.bind(1, user);
  while (ch.step())
    challenges.push_back({{"code", ch.text(0)}, {"session_id", ch.text(1)}, {"created_at", text::iso_utc(ch.int64(2))}});
  out["game_challenges"] = std::move(challenges);
  auto team = db.prepare(
      "SELECT t.id, t.name, t.domain, m.joined_at, coalesce(t.created_by=?1, 0) FROM game_team_members m"
      " JOIN game_teams t ON t.id=m.team_id WHERE m.user_id=?1");
  team.bind(1, user);
  out["game_team"] = team.step() ? json{{"id", team.text(0)},
                                       {"name", team.text(1)},
                                       {"by_domain", !team.is_null(2)},
                                       {"joined_at", text::iso_utc(team.int64(3))},
                                       {"created_by_you", team.int64(4) == 1}}
                                 : json();
}

// Malformed ids, other users' rounds and rounds not judged valid all get a null reply rather than
// an error.
Response GameService::challenge_create(const json& args, const std::string& user) {
  if (!args.contains("p_session") || !args["p_session"].is_string()) return rest_error(400, "22023", "p_session must be text");
  const std::string session = args["p_session"].get<std::string>();
  if (!text::is_uuid(session)) return ok(nullptr);
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  // Only a finished round the server judged valid can be challenged.
  auto st = db.prepare("SELECT 1 FROM game_sessions WHERE id=?1 AND user_id=?2 AND valid=1");
  st.bind(1, session).bind(2, user);
  if (!st.step()) return ok(nullptr);
  // Each session has at most one code, because session_id is UNIQUE; asking again returns the
  // existing code instead of making a second one.
  auto known = db.prepare("SELECT code FROM game_challenges WHERE session_id=?1");
  known.bind(1, session);
  if (known.step()) return ok(known.text(0));
  std::string code = crypto::random_token(12);
  auto ins = db.prepare("INSERT INTO game_challenges(code,session_id,created_at) VALUES(?1,?2,?3)");
  ins.bind(1, code).bind(2, session).bind(3, clock_.now_ms());
  ins.run();
  return ok(code);
}

Response GameService::team_create(const json& args, const std::string& user) {
  if (!args.contains("p_name") || !args["p_name"].is_string()) return rest_error(400, "22023", "p_name must be text");
  // The name is trimmed before the check, and the length is counted in characters, not bytes.
  std::string name = trim(args["p_name"].get<std::string>());
  if (name.empty() || chars(name) > kTeamNameMax)
    return rest_error(400, "23514", "the team name must be 1 to 60 characters");
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  // A user already in any team, including a domain team, cannot create another one.
  if (!team_of(user).empty()) return rest_error(409, "23505", "already in a team");
  Transaction tx(db);
  std::string id = crypto::uuid_v4();
  const int64_t now = clock_.now_ms();
  auto ins = db.prepare(
      "INSERT INTO game_teams(id,name,invite_token,domain,created_by,created_at) VALUES(?1,?2,?3,NULL,?4,?5)");
  ins.bind(1, id).bind(2, name).bind(3, crypto::random_token(24)).bind(4, user).bind(5, now);
  ins.run();
  auto m = db.prepare("INSERT INTO game_team_members(user_id,team_id,joined_at) VALUES(?1,?2,?3)");
  m.bind(1, user).bind(2, id).bind(3, now);
  m.run();
  tx.commit();
  return ok(id);
}

// Accepts either a bare token or a pasted link. For example, ".../team/TOKEN/?x=1#y" is cut to
// "TOKEN" and then URL-decoded. The result must be exactly 32 of the token characters; anything
// else returns an empty string.
std::string GameService::invite_token_of(std::string_view pasted) {
  std::string s = trim(pasted);
  // A link: the part after "/team/", without a query, fragment or trailing "/".
  if (auto at = s.rfind("/team/"); at != std::string::npos) {
    s = s.substr(at + 6);
    s = s.substr(0, s.find_first_of("?#"));
    while (!s.empty() && s.back() == '/') s.pop_back();
    auto decoded = text::url_decode(s, false);
    if (!decoded) return "";
    s = *decoded;
  }
  return token_shape(s, 32, 32) ? s : "";
}

Response GameService::team_join(const json& args, const std::string& user) {
  if (!args.contains("p_invite") || !args["p_invite"].is_string()) return rest_error(400, "22023", "p_invite must be text");
  const std::string& pasted = args["p_invite"].get_ref<const std::string&>();
  // Since a UTF-8 character is at most 4 bytes, the byte check bounds the input cheaply before the
  // character count is taken.
  std::string token = pasted.size() <= kInviteMax * 4 && chars(pasted) <= kInviteMax ? invite_token_of(pasted) : "";
  if (token.empty()) return ok(nullptr);
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  auto st = db.prepare("SELECT id, domain FROM game_teams WHERE invite_token=?1");
  st.bind(1, token);
  if (!st.step()) return ok(nullptr);
  const std::string team = st.text(0);
  // The team of a mail domain is for that domain's addresses only (nobody could leave it again).
  if (!st.is_null(1) && st.text(1) != email_domain(user)) return ok(nullptr);
  std::string current = team_of(user);
  // Joining the team the user is already in succeeds and returns the team id, so repeating the
  // request is harmless.
  if (current == team) return ok(team);
  if (!current.empty()) return rest_error(409, "23505", "already in a team");
  auto count = db.prepare("SELECT count(*) FROM game_team_members WHERE team_id=?1");
  count.bind(1, team);
  // A full team answers null, the same as an unknown token, so the reply does not reveal which
  // case applied.
  if (count.step() && count.int64(0) >= static_cast<int64_t>(kTeamMembersMax)) return ok(nullptr);
  auto m = db.prepare("INSERT INTO game_team_members(user_id,team_id,joined_at) VALUES(?1,?2,?3)");
  m.bind(1, user).bind(2, team).bind(3, clock_.now_ms());
  m.run();
  return ok(team);
}

// Leaving removes the membership. Deleting the team happens in the same transaction, so an empty
// team never outlives its last member.
Response GameService::team_leave(const std::string& user) {
  std::lock_guard lock(store_.mutex());
  auto& db = store_.db();
  std::string team = team_of(user);
  if (team.empty()) return ok(nullptr);
  auto st = db.prepare("SELECT domain FROM game_teams WHERE id=?1");
  st.bind(1, team);
  if (st.step() && !st.is_null(0)) return rest_error(403, "42501", "a team formed by the mail domain cannot be left");
  Transaction tx(db);
  auto del = db.prepare("DELETE FROM game_team_members WHERE user_id=?1");
  del.bind(1, user);
  del.run();
  // The last one out closes the team; its invitation stops working.
  auto gone = db.prepare(
      "DELETE FROM game_teams WHERE id=?1 AND NOT EXISTS (SELECT 1 FROM game_team_members WHERE team_id=?1)");
  gone.bind(1, team);
  gone.run();
  tx.commit();
  return ok(nullptr);
}

// A JSON null clears the override, and a valid ISO date sets it; any other value is rejected and
// leaves the current setting unchanged.
Response GameService::set_today(const std::string& body) {
  json args = json::parse(body, nullptr, false);
  if (!args.is_object() || !args.contains("today")) return Response::json_body(400, {{"error", "invalid_request"}});
  std::lock_guard lock(store_.mutex());
  if (args["today"].is_null()) {
    today_.reset();
  } else if (args["today"].is_string() && parse_date(args["today"].get<std::string>())) {
    today_ = args["today"].get<std::string>();
  } else {
    return Response::json_body(400, {{"error", "invalid_request"}});
  }
  return ok({{"today", today_ ? json(*today_) : json()}});
}

// The test game replaces the scheduled game of every week and is served from test_page_ in memory.
// A null key clears both.
Response GameService::set_test_game(const std::string& body) {
  json args = json::parse(body, nullptr, false);
  auto invalid = [] { return Response::json_body(400, {{"error", "invalid_request"}}); };
  if (!args.is_object() || !args.contains("key")) return invalid();
  std::lock_guard lock(store_.mutex());
  if (args["key"].is_null()) {
    test_game_.reset();
    test_page_.clear();
    return ok({{"game", nullptr}});
  }
  constexpr size_t kPageMax = 256 * 1024;
  auto text_of = [&](const char* k) { return args.contains(k) && args[k].is_string() ? args[k].get<std::string>() : ""; };
  const std::string key = text_of("key"), version = text_of("version"), html = text_of("html");
  if (!valid_game_ref(key, version) || html.empty() || html.size() > kPageMax) return invalid();
  // The key is reused as the display name, and the test game uses the same fixed numbers as the
  // listed games' entries.
  test_game_ = GameInfo{key, version, key, 125, 10};
  test_page_ = html;
  return ok({{"game", {{"key", key}, {"version", version}}}});
}

// The lock covers only the test-page check and the bundle lookup. An invalid reference and an
// unknown version both end in the plain 404 page.
Response GameService::game_page(const std::string& key, const std::string& version) {
  std::optional<std::string_view> page;
  if (valid_game_ref(key, version)) {
    std::lock_guard lock(store_.mutex());
    if (test_game_ && test_game_->key == key && test_game_->version == version) {
      // Copied while the lock is held: the test may change its page at any time.
      return bundle_response(std::string(test_page_));
    }
    page = bundle_page(key, version);
  }
  if (!page) {
    Response r = Response::html(404, html_page(false, "404", "<p>Seite nicht gefunden.</p>"));
    return r;
  }
  return bundle_response(std::string(*page));
}

// Shows who set the challenge and their score. Only codes of valid rounds exist, so the score
// column is always filled here.
Response GameService::play_page(bool english, const std::string& code) {
  if (!token_shape(code, 16, 16)) return neutral_page(english);
  std::lock_guard lock(store_.mutex());
  auto st = store_.db().prepare(
      "SELECT s.user_id, s.score, s.game_key FROM game_challenges c JOIN game_sessions s ON s.id=c.session_id"
      " WHERE c.code=?1");
  st.bind(1, code);
  if (!st.step()) return neutral_page(english);
  std::string name = display_name(st.text(0));
  if (name.empty()) name = english ? "Someone" : "Jemand";
  const GameInfo* game = game_named(st.text(2));
  // If the game is no longer known, its stored key is shown as its name.
  const std::string game_name = game ? game->name : st.text(2);
  const std::string score = std::to_string(st.int64(1));
  std::string body =
      english ? "<h1>" + text::html_escape(name) + " challenges you</h1><p>" + score + " points in " +
                    text::html_escape(game_name) +
                    ". Open the game of the week in Tovira and beat the score.</p>"
              : "<h1>" + text::html_escape(name) + " fordert dich heraus</h1><p>" + score + " Punkte in " +
                    text::html_escape(game_name) + ". Öffne das Spiel der Woche in Tovira und schlag die Punktzahl.</p>";
  return private_page(200, html_page(english, english ? "Challenge" : "Herausforderung", body));
}

// Shows only the team name, HTML-escaped. The token itself is not repeated on the page, and the
// page's address is what users paste into "Join team".
Response GameService::team_page(bool english, const std::string& token) {
  if (!token_shape(token, 32, 32)) return neutral_page(english);
  std::lock_guard lock(store_.mutex());
  auto st = store_.db().prepare("SELECT name FROM game_teams WHERE invite_token=?1");
  st.bind(1, token);
  if (!st.step()) return neutral_page(english);
  const std::string name = text::html_escape(st.text(0));
  std::string body =
      english ? "<h1>Join the team " + name +
                    "</h1><p>Open the game in Tovira, choose “Join team” and paste this page's address.</p>"
              : "<h1>Tritt dem Team " + name +
                    " bei</h1><p>Öffne in Tovira das Spiel, wähle „Team beitreten“ und füge die Adresse dieser Seite "
                    "ein.</p>";
  return private_page(200, html_page(english, english ? "Team invitation" : "Team-Einladung", body));
}

}  // namespace tovira::backend::game
