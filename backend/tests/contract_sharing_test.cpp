// Sharing over real HTTP and WebSocket: invitations by mail and their
// acceptance with every error code, the online actions on memberships,
// invitations, links and notifications with the server's role rules, the
// sharing reads, status pages and the realtime messages of memberships.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

#include "test_client.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

// Records mails instead of sending them; can be told to fail.
class RecordingMailer : public Mailer {
 public:
  // The lock covers the whole send, and tests read sent under the same mu. When fail is set, send
  // returns false and records nothing.
  bool send(const Mail& mail) override {
    std::lock_guard lock(mu);
    if (fail) return false;
    sent.push_back(mail);
    return true;
  }
  std::mutex mu;
  std::vector<Mail> sent;
  // When set, send reports failure without recording the mail.
  bool fail = false;
};

// The token of the invitation link in a mail's text.
std::string token_in(const Mail& m) {
  // Captures the 64 lower-case hex characters after the link's token parameter. Returns an empty
  // string when no link is in the text.
  static const std::regex re("qelt-widget://invite\\?token=([0-9a-f]{64})");
  std::smatch match;
  return std::regex_search(m.text, match, re) ? match[1].str() : std::string();
}

// Members initialise in declaration order: the mailer is created before s so the server gets it,
// and the sessions after s. The constructor then creates a's project and one task in it.
struct World {
  std::shared_ptr<RecordingMailer> mailer = std::make_shared<RecordingMailer>();
  TestServer s{ServerOptions{}, mailer};
  Session a = s.sign_in("anna@example.com");
  Session b = s.sign_in("ben@example.com");
  Session c = s.sign_in("carla@example.com");
  std::string project = uuid();
  std::string task = uuid();
  // Counter behind next(). It is pre-incremented, so the first call gives hlc(kStart + 1) and each
  // later mutation is stamped strictly later.
  int64_t tick = 0;

  World() {
    // The project name and task title carry HTML that the status page must escape. The task notes
    // must not appear on that page at all.
    EXPECT_EQ(push(a, mutation(uuid(), "projects", project, "insert", {{"name", "Launch <script>alert(1)</script>"}},
                               next(), "project.create")),
              "applied");
    EXPECT_EQ(push(a, mutation(uuid(), "tasks", task, "insert",
                               {{"title", "Plan <b>it</b>"}, {"project_id", project}, {"notes", "secret note"}},
                               next(), "task.create")),
              "applied");
  }
  std::string next() { return hlc(kStart + (++tick)); }
  // HTTP 200 is expected even for a rejected mutation, because the verdict is per item in res[0].
  // code receives res[0]["code"], or "" when it is absent.
  std::string push(const Session& who, const json& m, std::string* code = nullptr) {
    auto r = s.push(who.access_token, json::array({m}));
    EXPECT_EQ(r.status, 200) << r.body;
    json res = r.json_body();
    if (code) *code = res[0].value("code", "");
    return res[0]["status"];
  }
  // The outcome of a one-operation online action: "applied" or the rejection code.
  std::string online(const Session& who, const std::string& table, const std::string& id, const std::string& kind,
                     const json& values) {
    std::string code;
    // Passes "online" as the mutation's last argument. A rejection without a code returns "",
    // never "applied".
    std::string st = push(who, mutation(uuid(), table, id, kind, values, next(), "online"), &code);
    return st == "applied" ? st : code;
  }
  HttpResult invite(const Session& who, const json& body) {
    return s.api("POST", "/functions/v1/project-invite", who.access_token, body.dump());
  }
  HttpResult accept(const Session& who, const json& body) {
    return s.api("POST", "/functions/v1/invite-accept", who.access_token, body.dump());
  }
  // Invites `email` and returns the token from the mail.
  std::string invite_token(const std::string& email, const std::string& role) {
    // a always invites into w.project with locale de. The token comes from the most recent
    // recorded mail, read under the mailer's mu, and is "" when no mail was sent.
    auto r = invite(a, {{"project_id", project}, {"email", email}, {"role", role}, {"locale", "de"}});
    EXPECT_EQ(r.status, 200) << r.body;
    std::lock_guard lock(mailer->mu);
    return mailer->sent.empty() ? "" : token_in(mailer->sent.back());
  }
  void join_as(const Session& who, const std::string& role) {
    // The session's own sign-in address is invited, then its mailed token is accepted by the same
    // session.
    std::string token = invite_token(who.answer["user"]["email"], role);
    auto r = accept(who, {{"token", token}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  json get(const Session& who, const std::string& target) { return s.api("GET", target, who.access_token).json_body(); }
  std::string role_of(const Session& who) {
    // Memberships are read as the owner a, who sees every member row. Returns "" for a non-member
    // or when the answer is not an array.
    json rows = get(a, "/rest/v1/project_members?select=user_id,role&project_id=eq." + project);
    EXPECT_TRUE(rows.is_array()) << rows.dump();
    if (!rows.is_array()) return "";
    for (const auto& r : rows)
      if (r["user_id"] == who.user_id) return r["role"];
    return "";
  }
  json notifications(const Session& who) {
    // Only unread notifications are returned, newest first, capped at 50.
    return get(who, "/rest/v1/notifications?select=id,kind,payload,read_at,created_at&read_at=is.null"
                    "&order=created_at.desc&limit=50");
  }
};

// Values placed in query strings, such as timestamps, are URL-encoded first.
std::string enc(const std::string& s) { return text::url_encode(s); }

}  // namespace

TEST(Invite, EveryErrorCodeOfTheFunction) {
  World w;
  std::string other_project = uuid();
  // A project owned by b, used to show that a cannot invite into it.
  ASSERT_EQ(w.push(w.b, mutation(uuid(), "projects", other_project, "insert", {{"name", "B's"}}, w.next())), "applied");
  json ok = {{"project_id", w.project}, {"email", "dora@example.com"}, {"role", "editor"}, {"locale", "en"}};
  // Copies ok and sets key k to v. A null v removes the key instead, which is how "no role" and
  // "no target" drop a field.
  auto with = [&](const char* k, json v) {
    json b = ok;
    if (v.is_null()) b.erase(k);
    else b[k] = std::move(v);
    return b;
  };
  struct Case {
    const char* name;
    const Session* who;
    json body;
    int status;
    const char* error;
  } cases[] = {
      {"address without at-sign", &w.a, with("email", "dora.example.com"), 400, "invalid_request"},
      {"address without a dot in the domain", &w.a, with("email", "dora@example"), 400, "invalid_request"},
      {"address with a dot at the domain's end", &w.a, with("email", "dora@example."), 400, "invalid_request"},
      {"address with white space", &w.a, with("email", "do ra@example.com"), 400, "invalid_request"},
      {"address of 255 characters", &w.a, with("email", std::string(243, 'd') + "@example.com"), 400, "invalid_request"},
      {"role owner", &w.a, with("role", "owner"), 400, "invalid_request"},
      {"no role", &w.a, with("role", nullptr), 400, "invalid_request"},
      {"locale fr", &w.a, with("locale", "fr"), 400, "invalid_request"},
      {"no target", &w.a, with("project_id", nullptr), 400, "invalid_request"},
      {"two targets", &w.a, with("client_id", uuid()), 400, "invalid_request"},
      {"target not a uuid", &w.a, with("project_id", "p1"), 400, "invalid_request"},
      {"a stranger", &w.c, ok, 403, "forbidden"},
      {"someone else's project", &w.a, with("project_id", other_project), 403, "forbidden"},
      {"an unknown project", &w.a, with("project_id", uuid()), 403, "forbidden"},
      {"the owner's own address", &w.a, with("email", " Anna@Example.com "), 409, "already_member"},
  };
  for (const auto& c : cases) {
    auto r = w.invite(*c.who, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.json_body().value("error", ""), c.error) << c.name;
  }
  // None of the refused cases sent a mail.
  EXPECT_TRUE(w.mailer->sent.empty());
  auto garbage = w.s.api("POST", "/functions/v1/project-invite", w.a.access_token, "{not json");
  EXPECT_EQ(garbage.json_body()["error"], "invalid_request");
  // An empty access token is refused with 401 before the body is looked at.
  EXPECT_EQ(w.s.api("POST", "/functions/v1/project-invite", "", ok.dump()).status, 401);

  // 254 characters is still an address.
  auto longest = w.invite(w.a, with("email", std::string(242, 'd') + "@example.com"));
  EXPECT_EQ(longest.status, 200) << longest.body;

  // A member (editor) may not invite, and an accepted person is already a member.
  w.join_as(w.b, "editor");
  auto by_editor = w.invite(w.b, ok);
  EXPECT_EQ(by_editor.json_body()["error"], "forbidden");
  // BEN in capitals still matches b's membership after case folding.
  auto again = w.invite(w.a, with("email", "BEN@example.com"));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json_body()["error"], "already_member");

  // A refused delivery leaves no open invitation behind.
  w.mailer->fail = true;
  auto failed = w.invite(w.a, with("email", "erik@example.com"));
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.json_body()["error"], "mail_failed");
  json open = w.get(w.a, "/rest/v1/project_invites?select=id,email,role,expires_at,created_at&project_id=eq." + w.project);
  for (const auto& i : open) EXPECT_NE(i["email"], "erik@example.com");
  w.mailer->fail = false;

  // The day's budget of mails: the 51st invitation of the day is refused, the next day works again.
  int sent_ok = 0;
  std::string last;
  // The loop invites distinct addresses until rate_limited or 60 attempts. sent_ok counts
  // successes, which stay below kInvitesPerDay because the earlier successful invitations of this
  // test drew on the same day's budget.
  for (int i = 0; i < 60 && last != "rate_limited"; ++i) {
    auto r = w.invite(w.a, with("email", "p" + std::to_string(i) + "@example.com"));
    if (r.status == 200) ++sent_ok;
    last = r.json_body().value("error", "");
  }
  EXPECT_EQ(last, "rate_limited");
  EXPECT_LT(sent_ok, static_cast<int>(Sharing::kInvitesPerDay));
  // Moving a day plus 1 ms ahead opens a new day's budget.
  w.s.clock().advance(Sharing::kDayMs + 1);
  w.a = w.s.sign_in("anna@example.com");  // the old access token has expired meanwhile
  EXPECT_EQ(w.invite(w.a, with("email", "later@example.com")).status, 200);

  // Without a mail server configured.
  TestServer bare;
  Session x = bare.sign_in("x@example.com");
  std::string p = uuid();
  ASSERT_EQ(bare.push(x.access_token, json::array({mutation(uuid(), "projects", p, "insert", {{"name", "P"}}, hlc(kStart))}))
                .json_body()[0]["status"],
            "applied");
  auto unconfigured = bare.api("POST", "/functions/v1/project-invite", x.access_token,
                               json({{"project_id", p}, {"email", "y@example.com"}, {"role", "viewer"}, {"locale", "de"}}).dump());
  EXPECT_EQ(unconfigured.status, 503);
  EXPECT_EQ(unconfigured.json_body()["error"], "mail_not_configured");
}

TEST(Invite, MailCarriesTheLinkInTheChosenLanguage) {
  World w;
  // The address is trimmed and lower-cased in the mail's recipient. The English text names the
  // role, and the subject carries the project name.
  ASSERT_EQ(w.invite(w.a, {{"project_id", w.project}, {"email", " Ben@Example.COM "}, {"role", "viewer"}, {"locale", "en"}}).status,
            200);
  ASSERT_EQ(w.mailer->sent.size(), 1u);
  const Mail& m = w.mailer->sent[0];
  EXPECT_EQ(m.to, "ben@example.com");
  EXPECT_EQ(token_in(m).size(), 64u);
  EXPECT_NE(m.text.find("as viewer"), std::string::npos) << m.text;
  EXPECT_NE(m.subject.find("Launch"), std::string::npos);
  ASSERT_EQ(w.invite(w.a, {{"project_id", w.project}, {"email", "dora@example.com"}, {"role", "editor"}, {"locale", "de"}}).status,
            200);
  // The German mail names the editor role in German.
  EXPECT_NE(w.mailer->sent[1].text.find("als Editor:in"), std::string::npos) << w.mailer->sent[1].text;
  // The token is not readable through the table.
  auto r = w.s.api("GET", "/rest/v1/project_invites?select=token", w.a.access_token);
  EXPECT_EQ(r.status, 400);

  // The address of the header cannot be bent into more headers.
  SmtpMailer smtp("smtp://127.0.0.1:1", "Tovira <noreply@tovira.local>");
  // The second field holds CR LF plus a header line, which must not reach the message as a header.
  // A bare LF in the third field comes out as CR LF.
  std::string msg = smtp.message({"x@example.com", "Hi\r\nBcc: evil@example.com", "Line\nLine"}, 0);
  EXPECT_EQ(msg.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(msg.find("Line\r\nLine"), std::string::npos);
}

TEST(Accept, EveryErrorCodeAndTheBindingToTheInvitedAddress) {
  World w;
  std::string token = w.invite_token("ben@example.com", "editor");
  ASSERT_EQ(token.size(), 64u);
  // An upper-case copy of the token. Matching is exact, so it is refused as invalid.
  std::string upper = token;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    const Session* who;
    json body;
    int status;
    const char* error;
  } before[] = {
      {"neither token nor id", &w.b, json::object(), 400, "invalid_request"},
      {"both token and id", &w.b, {{"token", token}, {"invite_id", uuid()}}, 400, "invalid_request"},
      {"upper-case token", &w.b, {{"token", upper}}, 404, "invalid"},
      {"short token", &w.b, {{"token", token.substr(1)}}, 404, "invalid"},
      {"unknown token", &w.b, {{"token", std::string(64, 'a')}}, 404, "invalid"},
      {"unknown invitation id", &w.b, {{"invite_id", uuid()}}, 404, "invalid"},
      {"forwarded link used by someone else", &w.c, {{"token", token}}, 404, "invalid"},
      {"forwarded link used by the inviter", &w.a, {{"token", token}}, 404, "invalid"},
  };
  for (const auto& c : before) {
    auto r = w.accept(*c.who, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.json_body().value("error", ""), c.error) << c.name;
  }
  // c's refused attempt gave no access, since c still sees no projects.
  EXPECT_EQ(w.get(w.c, "/rest/v1/projects?select=id").size(), 0u);

  auto ok = w.accept(w.b, {{"token", token}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  // A project invitation answers with its project_id and a null client_id.
  EXPECT_EQ(ok.json_body(), json({{"project_id", w.project}, {"client_id", nullptr}}));
  EXPECT_EQ(w.role_of(w.b), "editor");

  // A second use by b gives 409 used. For anyone else the token stays invalid.
  auto used = w.accept(w.b, {{"token", token}});
  EXPECT_EQ(used.status, 409);
  EXPECT_EQ(used.json_body()["error"], "used");
  // After use the link is still nothing to anyone else.
  EXPECT_EQ(w.accept(w.c, {{"token", token}}).json_body()["error"], "invalid");

  std::string late = w.invite_token("carla@example.com", "viewer");
  // Advancing by exactly kInviteLifetimeMs already counts as expired, giving 410. a and c sign in
  // again to hold tokens valid at the new time.
  w.s.clock().advance(Sharing::kInviteLifetimeMs);
  w.a = w.s.sign_in("anna@example.com");
  w.c = w.s.sign_in("carla@example.com");
  auto expired = w.accept(w.c, {{"token", late}});
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(expired.json_body()["error"], "expired");
  EXPECT_EQ(w.role_of(w.c), "");
}

TEST(Accept, ByNotificationGivesTheProjectAndItsRowsAndTellsTheInviter) {
  World w;
  ASSERT_EQ(w.invite(w.a, {{"project_id", w.project}, {"email", "ben@example.com"}, {"role", "viewer"}, {"locale", "de"}}).status,
            200);
  // Inviting a registered address also notifies that user. The payload keeps the name unescaped,
  // and c gets nothing.
  json mine = w.notifications(w.b);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["kind"], "invite");
  const json& p = mine[0]["payload"];
  EXPECT_EQ(p["project_id"], w.project);
  EXPECT_EQ(p["name"], "Launch <script>alert(1)</script>");
  EXPECT_EQ(p["role"], "viewer");
  EXPECT_EQ(p["by"], w.a.user_id);
  EXPECT_EQ(p["by_name"], "anna");
  EXPECT_TRUE(p["invite_id"].is_string());
  EXPECT_EQ(w.notifications(w.c).size(), 0u);

  // Accepting by invite_id instead of a token also marks the invitation's notification as read.
  auto ok = w.accept(w.b, {{"invite_id", p["invite_id"]}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(w.notifications(w.b).size(), 0u) << "the invitation's notification is read";
  json tasks = w.get(w.b, "/rest/v1/tasks?select=id,title&project_id=eq." + w.project);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["id"], w.task);
  // After joining, b can read the public profiles of both a and b.
  json names = w.get(w.b, "/rest/v1/public_profiles?select=id,display_name&id=in.(" + w.a.user_id + "," + w.b.user_id + ")");
  EXPECT_EQ(names.size(), 2u);

  // a is told of the acceptance with one unread invite_accepted notification.
  json theirs = w.notifications(w.a);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0]["kind"], "invite_accepted");
  EXPECT_EQ(theirs[0]["payload"]["by_name"], "ben");
  EXPECT_EQ(theirs[0]["payload"]["project_id"], w.project);

  // A viewer reads but does not write.
  EXPECT_EQ(w.online(w.b, "tasks", w.task, "update", {{"title", "by viewer"}}), "42501");
}

TEST(OnlineActions, RightsOfOwnerEditorViewerAndStranger) {
  World w;
  Session d = w.s.sign_in("dora@example.com");
  w.join_as(w.b, "editor");
  w.join_as(w.c, "viewer");
  w.join_as(d, "viewer");
  const std::string invite_of = "ed@example.com";
  // Invites a fixed address as viewer, then looks up that address's id among a's unaccepted
  // invitations. Returns "" when it is not found.
  auto open_invite = [&] {
    w.invite_token(invite_of, "viewer");
    json rows = w.get(w.a, "/rest/v1/project_invites?select=id,email&project_id=eq." + w.project + "&accepted_at=is.null");
    for (const auto& r : rows)
      if (r["email"] == invite_of) return r["id"].get<std::string>();
    return std::string();
  };
  Session stranger = w.s.sign_in("zoe@example.com");
  const Session* people[] = {&w.b, &w.c, &stranger};  // editor, viewer, stranger

  // Everybody but the owner is refused every management action, also on themselves.
  for (const Session* who : people) {
    SCOPED_TRACE(who->answer["user"]["email"].get<std::string>());
    EXPECT_EQ(w.online(*who, "project_members", w.project, "update", {{"user_id", d.user_id}, {"role", "editor"}}), "42501");
    EXPECT_EQ(w.online(*who, "project_members", w.project, "update", {{"user_id", who->user_id}, {"role", "editor"}}),
              "42501");
    EXPECT_EQ(w.online(*who, "project_members", w.project, "update", {{"user_id", w.a.user_id}, {"role", "viewer"}}),
              "42501");
    EXPECT_EQ(w.online(*who, "project_members", w.project, "delete", {{"user_id", d.user_id}}), "42501");
    // Each iteration opens a fresh invitation to try deleting.
    EXPECT_EQ(w.online(*who, "project_invites", open_invite(), "delete", json::object()), "42501");
    EXPECT_EQ(w.online(*who, "project_members", w.project, "insert", {{"user_id", who->user_id}, {"role", "owner"}}),
              "42501");
  }
  EXPECT_EQ(w.role_of(w.b), "editor");
  EXPECT_EQ(w.role_of(w.c), "viewer");
  EXPECT_EQ(w.role_of(w.a), "owner");

  // The owner never changes or removes their own entry, and roles are editor or viewer.
  EXPECT_EQ(w.online(w.a, "project_members", w.project, "update", {{"user_id", w.a.user_id}, {"role", "viewer"}}), "42501");
  EXPECT_EQ(w.online(w.a, "project_members", w.project, "delete", {{"user_id", w.a.user_id}}), "42501");
  // Giving someone the owner role fails with a different code, 23514, than the rights refusals.
  EXPECT_EQ(w.online(w.a, "project_members", w.project, "update", {{"user_id", d.user_id}, {"role", "owner"}}), "23514");
  EXPECT_EQ(w.online(w.a, "project_members", w.project, "update", {{"user_id", stranger.user_id}, {"role", "editor"}}),
            "42501");
  // Inviting through an online insert is refused even for the owner, while the function route
  // stays open.
  EXPECT_EQ(w.online(w.a, "project_invites", uuid(), "insert", {{"project_id", w.project}, {"email", "x@example.com"}, {"role", "editor"}}),
            "42501");

  // The owner manages.
  EXPECT_EQ(w.online(w.a, "project_members", w.project, "update", {{"user_id", d.user_id}, {"role", "editor"}}), "applied");
  EXPECT_EQ(w.role_of(d), "editor");
  std::string inv = open_invite();
  EXPECT_EQ(w.online(w.a, "project_invites", inv, "delete", json::object()), "applied");
  EXPECT_EQ(w.get(w.a, "/rest/v1/project_invites?select=id&id=eq." + inv).size(), 0u);
  EXPECT_EQ(w.online(w.a, "project_members", w.project, "delete", {{"user_id", d.user_id}}), "applied");
  EXPECT_EQ(w.role_of(d), "");
  // A removed member no longer sees the project.
  EXPECT_EQ(w.get(d, "/rest/v1/projects?select=id").size(), 0u);

  // Invitations are visible to the owner alone.
  open_invite();
  // After one more open invitation, only the owner's query returns invitation rows.
  EXPECT_GE(w.get(w.a, "/rest/v1/project_invites?select=id").size(), 1u);
  EXPECT_EQ(w.get(w.b, "/rest/v1/project_invites?select=id").size(), 0u);
  EXPECT_EQ(w.get(w.c, "/rest/v1/project_invites?select=id").size(), 0u);
}

TEST(OnlineActions, RemovingAMemberDropsTheirAssignmentsAndTheirView) {
  World w;
  w.join_as(w.b, "editor");
  // Assigning b notifies b with the task id and the assigner's name.
  ASSERT_EQ(w.online(w.a, "tasks", w.task, "update", {{"assignee_id", w.b.user_id}}), "applied");
  json assigned = w.notifications(w.b);
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0]["kind"], "task_assigned");
  EXPECT_EQ(assigned[0]["payload"]["task_id"], w.task);
  EXPECT_EQ(assigned[0]["payload"]["by_name"], "anna");
  // Assigning oneself tells nobody.
  ASSERT_EQ(w.online(w.b, "tasks", w.task, "update", {{"assignee_id", w.a.user_id}}), "applied");
  EXPECT_EQ(w.notifications(w.a).size(), 2u);  // invite_accepted, task_assigned
  // b is assigned again so that the removal has an assignment to clear.
  ASSERT_EQ(w.online(w.a, "tasks", w.task, "update", {{"assignee_id", w.b.user_id}}), "applied");

  // Removing b clears the task's assignee_id, and b loses both read and write access.
  ASSERT_EQ(w.online(w.a, "project_members", w.project, "delete", {{"user_id", w.b.user_id}}), "applied");
  json t = w.get(w.a, "/rest/v1/tasks?select=assignee_id,field_clock&id=eq." + w.task);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0]["assignee_id"].is_null()) << t.dump();
  EXPECT_EQ(w.get(w.b, "/rest/v1/tasks?select=id").size(), 0u);
  EXPECT_EQ(w.online(w.b, "tasks", w.task, "update", {{"title", "after removal"}}), "42501");
}

TEST(ShareLinks, TokenExpiryRightsAndTheStatusPage) {
  World w;
  w.join_as(w.b, "editor");
  w.join_as(w.c, "viewer");
  Session stranger = w.s.sign_in("zoe@example.com");
  std::string milestone = uuid();
  // The milestone title mixes & and HTML to test escaping on the status page.
  ASSERT_EQ(w.push(w.a, mutation(uuid(), "milestones", milestone, "insert",
                                 {{"project_id", w.project}, {"title", "Beta & <i>more</i>"}, {"due_date", "2027-01-10"}},
                                 w.next())),
            "applied");
  json link_values = {{"entity_type", "project_status"}, {"entity_id", w.project}};
  // Viewers, strangers and crafted values are refused.
  EXPECT_EQ(w.online(w.c, "share_links", uuid(), "insert", link_values), "42501");
  EXPECT_EQ(w.online(stranger, "share_links", uuid(), "insert", link_values), "42501");
  json crafted = link_values;
  crafted["token"] = std::string(64, '0');
  // A token chosen by the client is refused even from the owner, and so is a created_by naming
  // another user.
  EXPECT_EQ(w.online(w.a, "share_links", uuid(), "insert", crafted), "42501");
  json other_creator = link_values;
  other_creator["created_by"] = w.b.user_id;
  EXPECT_EQ(w.online(w.a, "share_links", uuid(), "insert", other_creator), "42501");

  // An editor may publish the status page; the server draws token and expiry.
  std::string link = uuid();
  // The editor's insert is accepted, and the server fills in token and expiry.
  EXPECT_EQ(w.online(w.b, "share_links", link, "insert", link_values), "applied");
  const std::string q = "/rest/v1/share_links?select=id,entity_id,token,expires_at,revoked_at,created_at&entity_id=eq." +
                        w.project + "&order=created_at.desc&limit=20";
  json links = w.get(w.a, q);
  ASSERT_EQ(links.size(), 1u);
  std::string token = links[0]["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
  // expires_at equals the server's now plus 14 days, formatted by iso_utc.
  EXPECT_EQ(links[0]["expires_at"], text::iso_utc(w.s.clock().now_ms() + 14 * Sharing::kDayMs));
  EXPECT_TRUE(links[0]["revoked_at"].is_null());
  EXPECT_EQ(w.get(w.c, q).size(), 0u) << "viewers do not see links";
  EXPECT_EQ(w.get(stranger, q).size(), 0u);

  // The status page is fetched without a session. It escapes the name, title and milestone, and it
  // omits the task notes and a's display name.
  auto page = w.s.api("GET", "/site/status/" + token);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Launch &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_NE(page.body.find("Plan &lt;b&gt;it&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(page.body.find("Beta &amp; &lt;i&gt;more&lt;/i&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("secret note"), std::string::npos);
  EXPECT_EQ(page.body.find("anna"), std::string::npos);
  EXPECT_EQ(page.headers["cache-control"], "no-store");
  auto english = w.s.api("GET", "/site/en/status/" + token);
  EXPECT_EQ(english.status, 200);
  EXPECT_NE(english.body.find("Open tasks"), std::string::npos);

  // The 404 page for an unknown token is the reference. Unknown, short and truncated tokens must
  // return the identical body.
  auto neutral = w.s.api("GET", "/site/status/" + std::string(64, 'a'));
  EXPECT_EQ(neutral.status, 404);
  for (const std::string& t : {std::string("nope"), token.substr(2), std::string(64, 'a')})
    EXPECT_EQ(w.s.api("GET", "/site/status/" + t).body, neutral.body) << t;

  // Revoking: viewers and strangers may not; a revoked link shows the neutral page.
  EXPECT_EQ(w.online(w.c, "share_links", link, "update", {{"revoked_at", "2027-01-01T00:00:00.000Z"}}), "42501");
  EXPECT_EQ(w.online(stranger, "share_links", link, "update", {{"revoked_at", "2027-01-01T00:00:00.000Z"}}), "42501");
  EXPECT_EQ(w.online(w.a, "share_links", link, "update", {{"token", std::string(64, '1')}}), "42501");
  EXPECT_EQ(w.online(w.a, "share_links", link, "delete", json::object()), "42501");
  // Only the owner's revocation succeeds, and the stored revoked_at is the server's now, not the
  // value sent.
  EXPECT_EQ(w.online(w.a, "share_links", link, "update", {{"revoked_at", "2027-01-01T00:00:00.000Z"}}), "applied");
  EXPECT_EQ(w.get(w.a, q)[0]["revoked_at"], text::iso_utc(w.s.clock().now_ms()));
  EXPECT_EQ(w.s.api("GET", "/site/status/" + token).body, neutral.body);

  // An expired link also shows the neutral page.
  w.s.clock().advance(1000);
  std::string second = uuid();
  ASSERT_EQ(w.online(w.a, "share_links", second, "insert", link_values), "applied");
  std::string t2 = w.get(w.a, q)[0]["token"];
  EXPECT_EQ(w.s.api("GET", "/site/status/" + t2).status, 200);
  // Reaching expires_at exactly makes the page the neutral 404.
  w.s.clock().advance(14 * Sharing::kDayMs);
  EXPECT_EQ(w.s.api("GET", "/site/status/" + t2).status, 404);
  EXPECT_EQ(w.s.api("GET", "/site/status/" + t2).body, neutral.body);
}

TEST(Notifications, ReadOnlyByTheirOwnUser) {
  World w;
  ASSERT_EQ(w.invite(w.a, {{"project_id", w.project}, {"email", "ben@example.com"}, {"role", "editor"}, {"locale", "de"}}).status,
            200);
  std::string id = w.notifications(w.b)[0]["id"];
  // c may not mark b's notification. b may not change its kind, delete it or insert one; only
  // setting read_at is accepted.
  EXPECT_EQ(w.online(w.c, "notifications", id, "update", {{"read_at", "2027-01-01T00:00:00.000Z"}}), "42501");
  EXPECT_EQ(w.online(w.b, "notifications", id, "update", {{"kind", "invite_accepted"}}), "42501");
  EXPECT_EQ(w.online(w.b, "notifications", id, "delete", json::object()), "42501");
  EXPECT_EQ(w.online(w.b, "notifications", uuid(), "insert", {{"kind", "invite"}}), "42501");
  EXPECT_EQ(w.notifications(w.b).size(), 1u);
  EXPECT_EQ(w.online(w.b, "notifications", id, "update", {{"read_at", "2027-01-01T00:00:00.000Z"}}), "applied");
  EXPECT_EQ(w.notifications(w.b).size(), 0u);
  EXPECT_EQ(w.get(w.c, "/rest/v1/notifications?select=id").size(), 0u);
}

TEST(Reads, TheQueriesOfThePanels) {
  World w;
  w.invite_token("ben@example.com", "editor");
  // The two invitations are one second apart, so order=created_at lists ben before dora.
  w.s.clock().advance(1000);
  w.invite_token("dora@example.com", "viewer");
  std::string now = enc(text::iso_utc(w.s.clock().now_ms()));
  json open = w.get(w.a, "/rest/v1/project_invites?select=id,email,role,expires_at,created_at&project_id=eq." + w.project +
                             "&accepted_at=is.null&expires_at=gt." + now + "&order=created_at");
  ASSERT_EQ(open.size(), 2u) << open.dump();
  EXPECT_EQ(open[0]["email"], "ben@example.com");
  EXPECT_EQ(open[1]["email"], "dora@example.com");
  EXPECT_EQ(open[1]["role"], "viewer");
  // Expired invitations drop out of the query.
  std::string later = enc(text::iso_utc(w.s.clock().now_ms() + Sharing::kInviteLifetimeMs));
  EXPECT_EQ(w.get(w.a, "/rest/v1/project_invites?select=id&project_id=eq." + w.project + "&accepted_at=is.null&expires_at=gt." + later)
                .size(),
            0u);
  // A new invitation for the same address replaces the open one.
  w.invite_token("ben@example.com", "viewer");
  EXPECT_EQ(w.get(w.a, "/rest/v1/project_invites?select=id&project_id=eq." + w.project + "&accepted_at=is.null").size(), 2u);
}

namespace {
std::string rt_target() { return std::string("/realtime/v1/websocket?apikey=") + kKey + "&vsn=2.0.0"; }
void rt_join(WsClient& ws, const std::string& token) {
  json pc = json::array();
  for (const char* t : {"tasks", "projects", "milestones", "lists", "clients", "project_members", "client_members",
                        "notifications", "time_entries", "notes"})
    pc.push_back({{"event", "*"}, {"schema", "public"}, {"table", t}});
  ws.send(json::array({"1", "1", "realtime:sync", "phx_join",
                       {{"config", {{"broadcast", {{"ack", false}, {"self", false}}},
                                    {"presence", {{"key", ""}, {"enabled", false}}},
                                    {"postgres_changes", pc},
                                    {"private", false}}},
                        {"access_token", token}}}));
  // The join must be accepted. The following system frame is consumed so that later reads start at
  // change messages.
  ASSERT_EQ(ws.recv_event("phx_reply")[4]["status"], "ok");
  ws.recv();  // system "Subscribed"
}
// The table of the next change message.
std::string next_change(WsClient& ws) { return ws.recv_event("postgres_changes")[4]["data"]["table"]; }
// Reads with plain recv, so any queued change arrives in place of the heartbeat reply and fails
// the check.
void expect_quiet(WsClient& ws) {
  ws.send(json::array({nullptr, "hb", "phoenix", "heartbeat", json::object()}));
  json f = ws.recv();
  EXPECT_EQ(f[3], "phx_reply") << f.dump();
}
}  // namespace

TEST(Realtime, MembershipReachesTheInviteeAndNothingReachesAStranger) {
  World w;
  WsClient wb(w.s.port(), rt_target()), wc(w.s.port(), rt_target());
  rt_join(wb, w.b.access_token);
  rt_join(wc, w.c.access_token);
  std::string token = w.invite_token("ben@example.com", "editor");
  // The invitation's notification row reaches b's socket before the acceptance.
  EXPECT_EQ(next_change(wb), "notifications");
  ASSERT_EQ(w.accept(w.b, {{"token", token}}).status, 200);
  EXPECT_EQ(next_change(wb), "project_members");
  ASSERT_EQ(w.online(w.a, "project_members", w.project, "delete", {{"user_id", w.b.user_id}}), "applied");
  json removed = wb.recv_event("postgres_changes");
  EXPECT_EQ(removed[4]["data"]["table"], "project_members");
  // The membership removal arrives as a DELETE, while c, who is not involved, receives nothing.
  EXPECT_EQ(removed[4]["data"]["type"], "DELETE");
  expect_quiet(wc);
}

namespace {
// The local SMTP mailbox (aiosmtpd) as a child process on a free loopback port.
class SmtpSink {
 public:
  SmtpSink() {
    // mkdtemp turns the template into a unique directory, where the sink stores each mail as a
    // .eml file.
    char tmpl[] = "/tmp/tovira-mail-XXXXXX";
    dir = mkdtemp(tmpl);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = fork();
    // The child points stdout at the pipe's write end and runs the sink script. _exit(127) ends it
    // if exec fails.
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl("/usr/bin/python3", "python3", TOVIRA_SOURCE_DIR "/e2e/mail/smtp_sink.py", dir.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(fds[0]);
    // The line is parsed as JSON without throwing. A dead child or a non-JSON line leaves url
    // empty, which the test asserts against.
    url = json::parse(line, nullptr, false).value("smtp", "");
  }
  ~SmtpSink() {
    // Stops and reaps the child before the directory is removed.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
  }
  std::vector<std::string> mails() const {
    std::vector<std::string> out;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".eml") files.push_back(e.path());
    // Mails are returned in file-name order, each read whole in binary.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }
  std::string dir, url;
  pid_t pid = -1;
};
}  // namespace

TEST(Smtp, TheInvitationReachesARealMailboxWithItsLink) {
  SmtpSink sink;
  ASSERT_FALSE(sink.url.empty());
  auto mailer = std::make_shared<SmtpMailer>(sink.url, "Tovira <noreply@tovira.local>");
  TestServer s(ServerOptions{}, mailer);
  Session a = s.sign_in("anna@example.com");
  Session b = s.sign_in("ben@example.com");
  std::string p = uuid();
  // A non-ASCII project name checks that the mail keeps it in UTF-8.
  ASSERT_EQ(s.push(a.access_token, json::array({mutation(uuid(), "projects", p, "insert", {{"name", "Straße"}}, hlc(kStart))}))
                .json_body()[0]["status"],
            "applied");
  auto r = s.api("POST", "/functions/v1/project-invite", a.access_token,
                 json({{"project_id", p}, {"email", "Ben@Example.com"}, {"role", "editor"}, {"locale", "de"}}).dump());
  ASSERT_EQ(r.status, 200) << r.body;
  // The sink writes the file before it answers the end of the data.
  auto mails = sink.mails();
  ASSERT_EQ(mails.size(), 1u);
  // The recorded envelope recipient is the lower-cased invited address.
  EXPECT_NE(mails[0].find("X-Envelope-To: ben@example.com"), std::string::npos);
  EXPECT_NE(mails[0].find("Stra\xc3\x9f" "e"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(mails[0], m, std::regex("qelt-widget://invite\\?token=([0-9a-f]{64})")));
  // The token taken from the delivered mail is accepted by the invited user.
  auto ok = s.api("POST", "/functions/v1/invite-accept", b.access_token, json({{"token", m[1].str()}}).dump());
  EXPECT_EQ(ok.status, 200) << ok.body;

  // A mail server that is not there: the delivery fails.
  SmtpMailer gone("smtp://127.0.0.1:1", "Tovira <noreply@tovira.local>");
  // Nothing listens on loopback port 1, so send returns false.
  EXPECT_FALSE(gone.send({"x@example.com", "s", "t"}));
}
