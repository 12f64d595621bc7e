// The headless harness end to end: the real executable on the sim platform.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness_client.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  // The process id and name make a separate folder for each test. Removing it first clears
  // anything left by an earlier run that had the same process id.
  fs::path dir = fs::temp_directory_path() / ("tovira-harness-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Harness, UnknownCommandIsUnavailable) {
  testing::HarnessClient host(fresh_dir("unknown").string());
  Json reply = host.call("no_such_command");
  EXPECT_FALSE(reply["ok"].get<bool>());
  // The full error text is compared, so its wording is part of the contract.
  EXPECT_EQ(reply["error"], "command no_such_command not found");
}

TEST(Harness, MalformedRequestLinesAreAnsweredNotFatal) {
  testing::HarnessClient host(fresh_dir("malformed").string());
  // The line has no usable id, so next_reply takes the first non-event line as its answer.
  host.send_line("this is not json");
  // The start-up events (dock mode, hotkey status) may come first.
  Json reply = host.next_reply();
  EXPECT_FALSE(reply["ok"].get<bool>());
  // Valid JSON that is not an object is refused the same way.
  host.send_line("[1,2,3]");
  EXPECT_FALSE(host.next_reply()["ok"].get<bool>());
  // still serving
  EXPECT_EQ(host.call("no_such_command")["ok"], false);
  EXPECT_EQ(host.sim("now")["ok"], true);
}

TEST(Harness, PlatformEventCommandsReachSubscribedWindows) {
  testing::HarnessClient host(fresh_dir("events").string());
  // Subscribing answers an integer id, which is used later to unsubscribe.
  Json listen = host.call("event_listen", {{"event", "app:theme"}}, "dock");
  ASSERT_TRUE(listen["ok"].get<bool>());
  ASSERT_TRUE(listen["value"].is_number_integer());
  Json emit = host.call("event_emit", {{"event", "app:theme"}, {"payload", "dark"}}, "panel");
  ASSERT_TRUE(emit["ok"].get<bool>());
  // deliveries reports what the simulated platform handed to that window's page.
  Json dock = host.sim("deliveries", {{"label", "dock"}})["value"];
  ASSERT_EQ(dock.size(), 1u);
  EXPECT_EQ(dock[0]["event"], "app:theme");
  EXPECT_EQ(dock[0]["payload"], "dark");
  // The panel never subscribed, so it received nothing.
  EXPECT_TRUE(host.sim("deliveries", {{"label", "panel"}})["value"].empty());
  // After unlisten the dock gets nothing more.
  host.call("event_unlisten", {{"event", "app:theme"}, {"id", listen["value"]}}, "dock");
  host.call("event_emit", {{"event", "app:theme"}, {"payload", "light"}});
  EXPECT_TRUE(host.sim("deliveries", {{"label", "dock"}})["value"].empty());
  // The harness itself sees every event.
  bool seen = false;
  // HarnessClient records every event line it reads while waiting for replies. The emit is
  // expected among them even though the harness never subscribed.
  for (const auto& e : host.events) seen = seen || (e["event"] == "app:theme" && e["payload"] == "dark");
  EXPECT_TRUE(seen);
}

TEST(Harness, PlatformCommandArgumentsAreDecoded) {
  testing::HarnessClient host(fresh_dir("decode").string());
  Json missing = host.call("event_listen", Json::object());
  // The decode errors are compared verbatim: a missing key and a wrong type each get their own
  // wording.
  EXPECT_EQ(missing["error"], "invalid args `event` for command `event_listen`: missing required key event");
  Json wrong = host.call("event_listen", {{"event", 5}});
  EXPECT_EQ(wrong["error"],
            "invalid args `event` for command `event_listen`: invalid type: number, expected a string");
  Json not_object = host.call("event_listen", Json::array());
  EXPECT_FALSE(not_object["ok"].get<bool>());
}

TEST(Harness, UrlOpenerAppliesTheAllowList) {
  testing::HarnessClient host(fresh_dir("urls").string());
  // An allowed link succeeds and the refused one fails. opened_urls then holds only the allowed
  // one, so a refusal opens nothing.
  EXPECT_TRUE(host.call("open_url", {{"url", "https://meet.google.com/abc-defg-hij"}})["ok"].get<bool>());
  Json refused = host.call("open_url", {{"url", "https://evil.example/"}});
  EXPECT_FALSE(refused["ok"].get<bool>());
  Json opened = host.sim("opened_urls")["value"];
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://meet.google.com/abc-defg-hij");
}

TEST(Harness, WindowsAreCreatedFromTheConfiguration) {
  testing::HarnessClient host(fresh_dir("windows").string());
  // The sizes and flags come from the window configuration; only the panel starts hidden.
  Json dock = host.sim("window", {{"label", "dock"}})["value"];
  EXPECT_EQ(dock["width"], 56);
  EXPECT_EQ(dock["height"], 404);
  EXPECT_EQ(dock["visible"], true);
  EXPECT_EQ(dock["focused"], false);
  Json panel = host.sim("window", {{"label", "panel"}})["value"];
  EXPECT_EQ(panel["width"], 420);
  EXPECT_EQ(panel["height"], 720);
  EXPECT_EQ(panel["visible"], false);
}

TEST(Harness, ShellQuitAnswersThenExitsWithCodeZero) {
  testing::HarnessClient host(fresh_dir("quit").string());
  Json reply = host.call("shell_quit");
  EXPECT_TRUE(reply["ok"].get<bool>());
  EXPECT_TRUE(reply["value"].is_null());
  // The reply is read before the exit status, so the host answers first and only then ends.
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(Harness, BridgeMessagesFromAPageGetAnswersInThatWindow) {
  testing::HarnessClient host(fresh_dir("bridge").string());
  Json message{{"id", 7}, {"cmd", "no_such_command"}, {"args", Json::object()}};
  // This simulates a page in the dock posting a bridge message. The answer keeps the page's own id
  // and goes only to that window.
  host.sim("page_message", {{"label", "dock"}, {"message", message}});
  Json delivered = host.sim("deliveries", {{"label", "dock"}})["value"];
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0]["id"], 7);
  EXPECT_EQ(delivered[0]["ok"], false);
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

TEST(Harness, AnswersKeepTheOrderOfRequestsSentAtOnce) {
  testing::HarnessClient host(fresh_dir("order").string());
  // Sim verbs drain the loop; a later request must never be answered first.
  std::string batch;
  // Odd ids are sim advance steps of 50 ms and even ids are dock_mode_get commands, so sim verbs
  // and commands alternate.
  for (int id = 1; id <= 12; ++id) {
    Json request = id % 2 ? Json{{"id", id}, {"sim", "advance"}, {"args", {{"ms", 50}}}}
                          : Json{{"id", id}, {"cmd", "dock_mode_get"}, {"args", Json::object()}};
    batch += request.dump() + "\n";
  }
  // The trailing newline is dropped because send_line adds one. All 12 requests arrive in a single
  // write.
  batch.pop_back();
  host.send_line(batch);
  int expected = 1;
  while (expected <= 12) {
    // read_message is used directly, not wait_reply, because wait_reply would reorder answers by
    // id. Events are skipped and ids must come back strictly as 1 to 12.
    Json message = host.read_message();
    if (message.contains("event")) continue;
    EXPECT_EQ(message["id"], expected);
    EXPECT_EQ(message["ok"], true);
    ++expected;
  }
}

}  // namespace
}  // namespace tovira
