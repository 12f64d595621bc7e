// Unit tests of the linux platform's pure parts and of the single-instance
// socket. Window, WebKit and X11 behaviour is covered end to end under Xvfb
// (e2e/host).
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/asset_scheme.h"
#include "platform/linux/autostart.h"
#include "platform/linux/bridge_script.h"
#include "platform/linux/embedded_assets.h"
#include "platform/linux/monitors.h"
#include "platform/linux/shortcuts_x11.h"
#include "platform/linux/single_instance.h"

namespace tovira::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// The cases require an exact match of scheme and host, ignoring case. A longer host, a user-info
// part, an explicit port, the app URL nested in another URL, or an empty string all fail.
TEST(AppOrigin, OnlyTheExactSchemeAndHostCount) {
  const std::pair<const char*, bool> cases[] = {
      {"tovira://app/index.html", true},
      {"tovira://app", true},
      {"tovira://app?x=1", true},
      {"TOVIRA://APP/index.html", true},
      {"tovira://app.evil.example/index.html", false},
      {"tovira://apps/index.html", false},
      {"tovira://app@evil.example/", false},
      {"tovira://app:80/", false},
      {"http://tovira://app/", false},
      {"https://app/", false},
      {"", false},
  };
  // Streaming the URI into the failure message names the case that failed, since the loop runs
  // every case in one test.
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_url(uri), expected) << uri;
}

// origin_of is expected to lowercase scheme and host, keep an explicit port, and drop path and
// query. It must give an empty string for user-info, about: URLs and a missing host.
TEST(AppOrigin, OriginsOfUrlsAndOfTheFramePolicy) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:54321/site/game?x=1", "http://127.0.0.1:54321"},
      {"HTTPS://Example.COM", "https://example.com"},
      {"https://user@evil.example/", ""},
      {"about:blank", ""},
      {"https:///path", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
  EXPECT_EQ(frame_origins("default-src 'self'; frame-src 'self' http://127.0.0.1:54321 https://site.example/x;"
                          " img-src https://img.example"),
            (std::vector<std::string>{"http://127.0.0.1:54321", "https://site.example"}));
  // Without a frame-src directive the list is empty, even though default-src is present.
  EXPECT_TRUE(frame_origins("default-src 'self'").empty());
}

// The type follows the extension after a dot. An unknown extension, and a bare name such as "html"
// with no dot, both fall back to application/octet-stream.
TEST(AppOrigin, ContentTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-x.js", "text/javascript; charset=utf-8"},
      {"assets/a.css", "text/css; charset=utf-8"},
      {"fonts/Geist.woff2", "font/woff2"},
      {"icon.svg", "image/svg+xml"},
      {"data.bin", "application/octet-stream"},
      {"html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// The policy's quote, angle brackets and ampersand must come out as entities, so the policy cannot
// close the content attribute or the tag.
TEST(AppOrigin, CspMetaGoesFirstIntoTheHeadAndCannotBreakOutOfItsAttribute) {
  const std::string csp = "default-src 'self'; x \"<>&";
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; x &quot;&lt;&gt;&amp;\">";
  // With a head element, the meta tag goes right after the opening head tag and ahead of the
  // title; without one, it is prepended to the whole document.
  EXPECT_EQ(with_csp_meta("<html><head><title>T</title></head></html>", csp),
            "<html><head>" + meta + "<title>T</title></head></html>");
  EXPECT_EQ(with_csp_meta("<p>no head</p>", csp), meta + "<p>no head</p>");
}

// Lookup is by exact string: a leading slash, a parent-directory prefix or a shortened extension
// all miss.
TEST(AppOrigin, EmbeddedAssetsAreFoundByExactPathOnly) {
  ASSERT_NE(assets::find_asset("index.html"), nullptr);
  EXPECT_EQ(assets::find_asset("/index.html"), nullptr);
  EXPECT_EQ(assets::find_asset("../index.html"), nullptr);
  EXPECT_EQ(assets::find_asset("index.htm"), nullptr);
  const auto& table = assets::embedded_assets();
  // The table must be strictly ascending by path, which also rules out duplicate paths.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(std::string(table[i - 1].path), table[i].path);
}

TEST(Bridge, LabelAndTokenAreEmbeddedAsStringLiterals) {
  const std::string script = bridge_script("pa\"nel</script>");
  // The quote in the label gets a backslash, while "</script>" is expected to stay unchanged
  // inside the JavaScript literal.
  EXPECT_NE(script.find("var label = \"pa\\\"nel</script>\";"), std::string::npos);
  // The token lives in the channel's world only, never in the page's.
  EXPECT_EQ(script.find("token"), std::string::npos);
  // A backslash in the token is doubled, so the token arrives intact inside its literal.
  EXPECT_NE(bridge_channel_script("tok\\en").find("var token = \"tok\\\\en\";"), std::string::npos);
  // The receiver is called only when the global bridge object exists, and the JSON text is passed
  // unchanged as its argument.
  EXPECT_EQ(delivery_script("{\"id\":1}"), "window.__TOVIRA__&&window.__TOVIRA__.__receive({\"id\":1});");
}

// The path is always wrapped in double quotes. A quote, dollar sign, backtick or backslash gets a
// backslash that is itself doubled, so /a"b becomes "/a\\"b", and a percent sign is doubled to %%.
TEST(Autostart, ExecQuotingFollowsTheDesktopEntryRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tovira", "\"/usr/bin/tovira\""},
      {"/opt/My Apps/tovira", "\"/opt/My Apps/tovira\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/100%/x", "\"/100%%/x\""},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(desktop_exec_quote(path), quoted) << path;
}

TEST(Autostart, EnableWritesTheEntryAndHiddenOrMissingMeansOff) {
  // The process id keeps parallel runs apart, and the directory is cleared first in case an
  // earlier run left it behind.
  const fs::path home = fs::temp_directory_path() / ("tovira-autostart-" + std::to_string(::getpid()));
  fs::remove_all(home);
  // Nothing exists under the fresh home yet, so the entry starts out disabled.
  XdgAutostart autostart(home, "/opt/tovira/tovira", "Tovira");
  EXPECT_FALSE(autostart.is_enabled());
  autostart.enable();
  EXPECT_TRUE(autostart.is_enabled());
  std::ifstream in(autostart.entry_path());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"/opt/tovira/tovira\"\n"), std::string::npos) << text;
  // Appending Hidden=true to the existing entry must read as off even though the file is still
  // there.
  std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(autostart.is_enabled());
  autostart.disable();
  EXPECT_FALSE(fs::exists(autostart.entry_path()));
  autostart.disable();  // already off: not an error
  fs::remove_all(home);
}

// Letters map to their lowercase keysym whatever their case, and digits map directly. Function
// keys are accepted only from F1 to F24, Space is matched in either case, and unknown or empty
// names give 0.
TEST(Shortcuts, KeyNamesMapToKeysyms) {
  const std::pair<const char*, unsigned long> cases[] = {
      {"A", XK_a}, {"n", XK_n},          {"0", XK_0},          {"9", XK_9},
      {"F1", XK_F1}, {"F24", XK_F24},    {"F25", 0},           {"F0", 0},
      {"Space", XK_space}, {"space", XK_space}, {"PageUp", XK_Page_Up}, {"Enter", XK_Return},
      {"NoSuchKey", 0}, {"", 0},
  };
  for (const auto& [name, sym] : cases) EXPECT_EQ(keysym_for(name), sym) << name;
}

TEST(Monitors, NearestIsTheLargestOverlapElseTheClosestCentre) {
  // Two monitors side by side, the second starting where the first ends, at x = 1920.
  const std::vector<Monitor> monitors = {
      {"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true},
      {"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.0, false},
  };
  struct Case {
    Rect window;
    const char* expected;
  };
  // At x = 1800 with width 800, the window spans 1800 to 2600: 120 pixels on the left monitor and
  // 680 on the right, so the right wins. At x = 1500 the split is 420 to 380, so the left wins.
  // Windows far off to either side overlap neither monitor and fall to the nearer centre.
  const Case cases[] = {
      {{100, 100, 800, 600}, "left"},
      {{1800, 100, 800, 600}, "right"},    // mostly on the right one
      {{1500, 100, 800, 600}, "left"},     // mostly on the left one
      {{-5000, 0, 100, 100}, "left"},      // on none: closest centre
      {{9000, 200, 100, 100}, "right"},
  };
  for (const auto& c : cases) {
    auto m = nearest_monitor(monitors, c.window);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->key, c.expected) << c.window.x << "," << c.window.y;
  }
  // An empty monitor list yields no value rather than some default.
  EXPECT_FALSE(nearest_monitor({}, Rect{0, 0, 10, 10}).has_value());
}

// --- single instance ---------------------------------------------------------

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name in the directory give each test its own socket path, so no test
    // meets another's leftover socket.
    dir_ = fs::temp_directory_path() / ("tovira-si-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "at.qelt.widget.sock").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the default main context until `done` or a generous limit.
  static void iterate_until(const std::function<bool()>& done) {
    // The 20-second cap keeps a broken test from hanging. The non-blocking iteration lets done be
    // checked between dispatches.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < limit) g_main_context_iteration(nullptr, FALSE);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirCommandLineToTheFirst) {
  SingleInstance first(path_);
  // The first acquire must take the socket and report Primary; error() explains a failure in the
  // assertion message.
  ASSERT_EQ(first.acquire({"tovira"}), SingleInstance::Outcome::Primary) << first.error();
  struct stat st{};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The socket file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<std::vector<std::string>> received;
  first.listen([&](std::vector<std::string> argv) { received.push_back(std::move(argv)); });
  // Non-ASCII text, embedded quotes and a newline check that the forwarded command line arrives
  // unchanged, argument by argument.
  const std::vector<std::string> argv = {"/usr/bin/tovira", "qelt-widget://invite/abc", "ünï \"quoted\"\nline"};
  // -1 means the other thread has not finished yet. The value is atomic because that thread writes
  // it while this one reads it.
  std::atomic<int> outcome{-1};
  // The second instance runs on another thread so that this thread stays free to iterate the main
  // context, where the first instance's listener is served.
  std::thread later([&] {
    SingleInstance second(path_);
    outcome = static_cast<int>(second.acquire(argv));
  });
  // Both conditions are awaited, since the second side may finish before the first has dispatched
  // the message.
  iterate_until([&] { return outcome.load() != -1 && !received.empty(); });
  later.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(SingleInstance::Outcome::Forwarded));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], argv);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedRunIsReplaced) {
  {
    // A bound socket nobody listens on any more.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket is bound but never listened on, then closed, which leaves a socket file that
    // refuses connections, as after a crash.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size minus one bytes keeps the zeroed last byte as the terminator.
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(path_));
  SingleInstance instance(path_);
  // acquire must notice that nobody answers, replace the stale file and become Primary.
  EXPECT_EQ(instance.acquire({"tovira"}), SingleInstance::Outcome::Primary) << instance.error();
}

TEST_F(SingleInstanceTest, SomethingElseAtThePathIsLeftAloneAndTheGuardIsOff) {
  // A regular file at the socket path must survive: acquire reports Unguarded instead of deleting
  // it, and the content is checked afterwards.
  std::ofstream(path_) << "not a socket";
  SingleInstance instance(path_);
  EXPECT_EQ(instance.acquire({"tovira"}), SingleInstance::Outcome::Unguarded);
  std::ifstream in(path_);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a socket");
}

TEST_F(SingleInstanceTest, TheSocketIsRemovedWhenTheInstanceEnds) {
  {
    SingleInstance instance(path_);
    ASSERT_EQ(instance.acquire({"tovira"}), SingleInstance::Outcome::Primary);
    EXPECT_TRUE(fs::exists(path_));
  }
  // Leaving the scope destroys the instance, which must remove the socket file.
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace tovira::platform::linux_desktop
