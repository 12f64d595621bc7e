// Deep links: routing of every listed URL, the second start, and the same
// through the headless harness.
#include <gtest/gtest.h>

#include "harness_client.h"
#include "shell/autostart_deeplinks.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

using testing::ShellHost;

// Scheme and host must match exactly and case-sensitively, and only the callback path and invite
// with something after it are routed; near misses such as "callbackx" or a bare "invite" are
// ignored.
TEST(DeepLinks, Routing) {
  struct Case {
    const char* url;
    const char* event;  // nullptr: ignored
  };
  const std::vector<Case> cases = {
      {"qelt-widget://auth/callback", "auth:callback"},
      {"qelt-widget://auth/callback?code=abc&state=1", "auth:callback"},
      {"qelt-widget://auth/callback/", "auth:callback"},
      {"qelt-widget://auth/callbackx", nullptr},
      {"qelt-widget://auth/callbac", nullptr},
      {"QELT-WIDGET://auth/callback", nullptr},  // exact, case-sensitive
      {"qelt-widget://Auth/callback", nullptr},
      {"qelt-widget://invite/abc", "invite:open"},
      {"qelt-widget://invite?t=abc", "invite:open"},
      {"qelt-widget://invite/", "invite:open"},
      {"qelt-widget://invite", nullptr},
      {"qelt-widget://invitex", nullptr},
      {"qelt-widget://other", nullptr},
      {"https://example.com/qelt-widget://invite/abc", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ShellHost h;
    h.start();
    // Events from the start are cleared so only the link's own effects are checked.
    h.events.clear();
    shell::handle_deep_links(h.host.context(), {c.url});
    // drain runs the work posted by handle_deep_links so its events show up.
    h.sim.drain();
    if (c.event) {
      ASSERT_EQ(h.payloads(c.event).size(), 1u);
      // The payload is the whole URL, query included, unchanged.
      EXPECT_EQ(h.payloads(c.event)[0], c.url);
      // The panel is revealed before the link goes out.
      EXPECT_TRUE(h.visible("panel"));
      EXPECT_EQ(h.payloads("panel:show").at(0)["source"], "other");
      // The link event is the last one, after the panel has been shown.
      EXPECT_EQ(h.names().back(), c.event);
    } else {
      // An ignored link sends no event at all and leaves the panel hidden.
      EXPECT_TRUE(h.events.empty());
      EXPECT_FALSE(h.visible("panel"));
    }
  }
}

// Links in one call go out in their given order, and an unknown link between them is skipped.
TEST(DeepLinks, SeveralInOrder) {
  ShellHost h;
  h.start();
  h.events.clear();
  shell::handle_deep_links(h.host.context(),
                           {"qelt-widget://invite/1", "qelt-widget://nothing", "qelt-widget://auth/callback?code=2"});
  std::vector<std::string> links;
  for (const auto& e : h.events) {
    if (e.name == "invite:open" || e.name == "auth:callback") links.push_back(e.payload.get<std::string>());
  }
  EXPECT_EQ(links, (std::vector<std::string>{"qelt-widget://invite/1", "qelt-widget://auth/callback?code=2"}));
}

TEST(DeepLinks, MissingPanelStillSendsTheLink) {
  ShellHost h;
  h.start();
  // The panel is made to fail with a message; the link must still be sent.
  h.sim.sim_window("panel")->fail_text = "Panel weg";
  shell::handle_deep_links(h.host.context(), {"qelt-widget://auth/callback?code=1"});
  EXPECT_EQ(h.payloads("auth:callback").size(), 1u);
}

TEST(SecondInstance, RevealsThePanelAndRoutesItsLinks) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> events;  // deep-link events
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/tovira"}, {}},
      {{"/usr/bin/tovira", "qelt-widget://auth/callback?code=xyz"}, {"auth:callback"}},
      {{"/usr/bin/tovira", "--flag", "qelt-widget://invite/abc", "qelt-widget://auth/callback"},
       {"invite:open", "auth:callback"}},
      {{"/usr/bin/tovira", "https://example.com"}, {}},
  };
  for (const auto& c : cases) {
    ShellHost h;
    h.start();
    h.events.clear();
    // The first argv entry is the program path and arguments that are not links are skipped; the
    // panel is shown even when there is no link.
    h.sim.second_instance(c.argv);
    h.sim.drain();
    EXPECT_TRUE(h.visible("panel"));
    EXPECT_EQ(h.payloads("panel:show").at(0)["source"], "other");
    std::vector<std::string> links;
    for (const auto& n : h.names()) {
      if (n == "invite:open" || n == "auth:callback") links.push_back(n);
    }
    EXPECT_EQ(links, c.events);
  }
}

// The same second start through the headless harness, whose "second_instance" sim command carries
// the arguments.
TEST(SecondInstance, ThroughTheHarness) {
  auto dir = testing::fresh_test_dir();
  tovira::testing::HarnessClient host(dir.string());
  Json r = host.sim("second_instance", {{"args", {"tovira", "qelt-widget://auth/callback?code=42"}}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  host.call("dock_mode_get");  // flushes the posted link
  bool shown = false, callback = false;
  for (const auto& e : host.events) {
    if (e["event"] == "panel:show") shown = shown || e["payload"]["source"] == "other";
    if (e["event"] == "auth:callback") callback = callback || e["payload"] == "qelt-widget://auth/callback?code=42";
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(callback);
  EXPECT_TRUE(host.sim("window", {{"label", "panel"}})["value"]["visible"].get<bool>());
  // The text form of the hotkey verb.
  host.call("panel_hide");
  // After panel_hide, the hotkey given as text must show the panel again with the capture intent
  // and the tasks view.
  host.sim("hotkey", {{"text", "Ctrl+Alt+N"}});
  Json shows = Json::array();
  for (const auto& e : host.events) {
    if (e["event"] == "panel:show") shows.push_back(e["payload"]);
  }
  EXPECT_EQ(shows.back()["intent"], "capture");
  EXPECT_EQ(shows.back()["view"], "tasks");
  // The test folder is removed at the end.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovira
