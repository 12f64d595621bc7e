#pragma once
// The weekly game on the server: the week's game schedule, the unlock rule,
// round sessions with their seeds, score checking, challenges, teams with
// goals and leaderboards, and the game's web site pages.
//
// Rules that hold here whatever a client sends:
// - a round begins only through game-session-start, which draws the seed and
//   a single-use token; a score is taken once per session, by its own user,
//   within an hour of its start;
// - a score is valid only when it fits the game's rules, the session's seed
//   and the round's telemetry, and when the round cannot have lasted longer
//   than the time since the session began;
// - three rounds a day count for the leaderboard: a round counts when its
//   session was one of the first three of the day and its score is valid;
//   a challenge's round (a seed known in advance) never counts;
// - a team formed by the mail domain cannot be left, and only users of that
//   domain join it.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/types.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tovira::backend::game {

// A game the site serves: its key, bundle version, name and the rules the
// score check relies on.
struct GameInfo {
  std::string key;
  std::string version;
  std::string name;
  int64_t step_ms;      // game time of one simulation step
  int64_t item_points;  // points for each item the round counts
};

// Every game bundle, in the order the schedule rotates through them.
const std::vector<GameInfo>& games();
const GameInfo* find_game(std::string_view key);

// The page of a game bundle ("/site/games/<key>/<version>"): the embedded
// HTML for a known key and version, else nullopt.
std::optional<std::string_view> bundle_page(std::string_view key, std::string_view version);

// The telemetry of a finished round, as the game reports it.
struct Telemetry {
  int64_t duration_ms = 0;
  int64_t steps = 0;
  int64_t items = 0;
  int64_t inputs = 0;
  double fps = 0;
};

// Whether a score fits the rules of `game`, the round's seed and its
// telemetry; `elapsed_ms` is the server's time since the session began.
bool plausible(const GameInfo& game, int64_t seed, int64_t score, const Telemetry& t, int64_t elapsed_ms);
// The most items a round of `game` with `seed` can count in `steps` steps.
int64_t max_items(const GameInfo& game, int64_t seed, int64_t steps);

struct GameOptions {
  // The Monday of the first week with a game; weeks before it have none.
  std::string schedule_start = "2026-11-30";
};

class GameService {
 public:
  static constexpr int kTasksToUnlock = 3;
  static constexpr int kScoredRoundsPerDay = 3;
  // All rounds (scored and practice) one user may start in a day.
  static constexpr int kRoundsPerDay = 30;
  static constexpr int64_t kRoundMs = 60 * 1000;
  static constexpr int64_t kSessionLifetimeMs = 60 * 60 * 1000;
  // How much longer a round may claim to have lasted than the server saw.
  static constexpr int64_t kClockSlackMs = 2000;
  static constexpr size_t kTeamNameMax = 60;
  static constexpr size_t kInviteMax = 300;
  static constexpr size_t kTeamMembersMax = 500;
  static constexpr size_t kLeaderboardMax = 50;
  // The team's goal for a week: this many completed tasks per member.
  static constexpr int64_t kGoalPerMember = 15;

  GameService(Store& store, const Clock& clock, GameOptions options = {});

  // POST /rest/v1/rpc/game_state and the team and challenge procedures.
  Response state(const std::string& user);
  Response challenge_create(const nlohmann::json& args, const std::string& user);
  Response team_create(const nlohmann::json& args, const std::string& user);
  Response team_join(const nlohmann::json& args, const std::string& user);
  Response team_leave(const std::string& user);
  // POST /functions/v1/game-session-start and /functions/v1/game-score.
  Response session_start(const std::string& body, const std::string& user);
  Response score(const std::string& body, const std::string& user);

  // The user's game data for their data export: "game_sessions" (every round
  // with its outcome; never its token), "game_challenges" (the codes made
  // for the user's rounds) and "game_team" (the user's own membership, or
  // null; who else is in the team is theirs).
  void export_data(const std::string& user, nlohmann::json& out);

  // Site pages: a game bundle, a challenge ("/play/<code>") and a team
  // invitation ("/team/<token>").
  Response game_page(const std::string& key, const std::string& version);
  Response play_page(bool english, const std::string& code);
  Response team_page(bool english, const std::string& token);

  // Test control: the date every user's "today" is fixed to (nullopt goes
  // back to the clock). Body {"today": "YYYY-MM-DD" | null}.
  Response set_today(const std::string& body);
  // Test control: a game page of the test's own that every week plays in
  // place of the schedule, served under its key and version like a bundle
  // (and scored by Task Snake's rules). Body {"key", "version", "html"};
  // {"key": null} goes back to the schedule.
  Response set_test_game(const std::string& body);

  // The invitation token in a pasted link or token; "" when there is none.
  static std::string invite_token_of(std::string_view pasted);
  // Whether addresses of `domain` belong to a company (not a public mail service).
  static bool company_domain(std::string_view domain);

 private:
  struct Day {
    std::string timezone;
    std::string today;       // "YYYY-MM-DD"
    std::string week_start;  // the Monday of today's week
  };
  Day day_of(const std::string& user);
  // The game of the week beginning `week_start`, or null.
  const GameInfo* game_of_week(const std::string& week_start) const;
  // A game by its key, the test's own included.
  const GameInfo* game_named(std::string_view key) const;
  // The user's own top-level tasks completed on days from `from` up to
  // (not including) `to`, in the user's time zone.
  int64_t done_between(const std::string& user, const std::string& timezone, const std::string& from,
                       const std::string& to);
  std::string team_of(const std::string& user);
  std::string email_domain(const std::string& user);
  // Puts a user without a team into the team of their company's mail domain,
  // forming it once a colleague without a team is there too.
  void join_domain_team(const std::string& user);
  nlohmann::json team_json(const std::string& team, const std::string& week_start);
  nlohmann::json best_of(const std::string& user, const std::string& week_start);
  std::string display_name(const std::string& user);

  Store& store_;
  const Clock& clock_;
  GameOptions options_;
  std::optional<std::string> today_;  // guarded by the store's lock
  // The test's own game and its page, guarded by the store's lock.
  std::optional<GameInfo> test_game_;
  std::string test_page_;
};

}  // namespace tovira::backend::game
