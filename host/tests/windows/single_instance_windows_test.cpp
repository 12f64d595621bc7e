// One instance per user: a later start, in this process or another, hands
// its command line to the running instance, which receives it on its loop.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include <thread>

#include "platform/windows/loop.h"
#include "platform/windows/registry.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "windows_test_support.h"

namespace tovira::platform::windows {
namespace {

using Outcome = SingleInstance::Outcome;

// The link mixes non-ASCII UTF-8 bytes with a space, so forwarding must keep both the bytes and
// the argument boundaries intact.
const std::string kDeepLink = "qelt-widget://auth/callback?code=J\xC3\xBCrgen-\xE6\x9D\xB1\xE4\xBA\xAC&state=a b";

// A second SingleInstance with the same base, even one in this same process, must find the primary
// and forward to it, and the loop must receive both lines.
TEST(SingleInstance, ALaterStartHandsItsArgumentsOverAndTheInstanceGetsThemOnItsLoop) {
  const std::string base = windows_test::unique_name("tovira-test");
  Win32Loop loop;
  SingleInstance first(base);
  ASSERT_EQ(first.acquire({"tovira.exe"}), Outcome::Primary) << first.error();
  // The pipe name must contain the current user's SID, which is what keeps instances of different
  // users apart.
  EXPECT_NE(first.pipe_name().find(current_user_sid()), std::wstring::npos);
  std::vector<std::vector<std::string>> received;
  // The loop runs on this thread, so every call of the receiver must see this thread's id.
  const auto loop_thread = std::this_thread::get_id();
  bool on_loop = true;
  // The second argument is the poster: the receiver is expected to reach the loop through it,
  // which is why `on_loop` can stay true.
  first.listen(
      [&](std::vector<std::string> argv) {
        on_loop = on_loop && std::this_thread::get_id() == loop_thread;
        received.push_back(std::move(argv));
        // Quitting only after the second line lets run() return 0 once both have arrived.
        if (received.size() == 2) loop.quit(0);
      },
      [&](std::function<void()> task) { loop.post(std::move(task)); });

  std::vector<Outcome> outcomes;
  // Forwarding runs on another thread because this thread must be inside loop.run() to take the
  // messages. Each iteration's SingleInstance is destroyed before the next one is made, and
  // `outcomes` is read only after join.
  std::thread later([&] {
    for (const auto& argv : std::vector<std::vector<std::string>>{{"C:\\Programme\\tovira.exe", kDeepLink}, {"tovira.exe"}}) {
      SingleInstance second(base);
      outcomes.push_back(second.acquire(argv));
    }
  });
  EXPECT_EQ(loop.run(), 0);
  later.join();
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Forwarded, Outcome::Forwarded}));
  ASSERT_EQ(received.size(), 2u);
  // The lines must arrive in the order they were forwarded.
  EXPECT_EQ(received[0], (std::vector<std::string>{"C:\\Programme\\tovira.exe", kDeepLink}));
  EXPECT_EQ(received[1], (std::vector<std::string>{"tovira.exe"}));
  EXPECT_TRUE(on_loop);
}

// Once the primary is destroyed, the next acquire with the same base must become primary again
// rather than forward to an instance that is gone.
TEST(SingleInstance, AnInstanceThatEndedLeavesNothingBehindForTheNextStart) {
  const std::string base = windows_test::unique_name("tovira-test");
  {
    SingleInstance first(base);
    ASSERT_EQ(first.acquire({"tovira.exe"}), Outcome::Primary) << first.error();
  }
  SingleInstance next(base);
  EXPECT_EQ(next.acquire({"tovira.exe"}), Outcome::Primary) << next.error();
}

// The other side of the next test: runs only when started by it.
TEST(SingleInstanceChild, HandsItsCommandLineToTheRunningInstance) {
  // The parent sets this variable only around its CreateProcessW call, so in an ordinary run the
  // child test is skipped.
  const std::wstring base = windows_test::env(L"TOVIRA_TEST_INSTANCE_BASE");
  if (base.empty()) GTEST_SKIP() << "started by SingleInstance.ASecondProcess...";
  int argc = 0;
  // The child splits its own command line as the system gave it, which checks that the quoting
  // made by the parent round-trips. LocalFree releases the array that CommandLineToArgvW
  // allocated.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(narrow(wide[i]));
  LocalFree(wide);
  SingleInstance second(narrow(base));
  EXPECT_EQ(second.acquire(argv), Outcome::Forwarded) << second.error();
}

TEST(SingleInstance, ASecondProcessHandsItsCommandLineWithANonAsciiDeepLinkToTheFirst) {
  const std::string base = windows_test::unique_name("tovira-test");
  Win32Loop loop;
  SingleInstance first(base);
  ASSERT_EQ(first.acquire({"tovira.exe"}), Outcome::Primary) << first.error();
  std::vector<std::string> received;
  bool child_done = false;
  // It starts nonzero, so the final check fails unless the watcher recorded the child's real exit
  // code.
  DWORD child_code = 99;
  first.listen(
      [&](std::vector<std::string> argv) {
        received = std::move(argv);
        // The line and the child's end may arrive in either order, and whichever comes second
        // quits the loop.
        if (child_done) loop.quit(0);
      },
      [&](std::function<void()> task) { loop.post(std::move(task)); });

  // The child inherits this environment because it is started with a null environment block. The
  // variable is cleared straight after the start, so no later test sees it.
  SetEnvironmentVariableW(L"TOVIRA_TEST_INSTANCE_BASE", widen(base).c_str());
  // The child is this same binary filtered to the child test, with the link as one quoted
  // argument, which gives it three arguments: the executable, the filter and the link.
  std::wstring command = quoted(executable_path()) +
                         L" --gtest_filter=SingleInstanceChild.HandsItsCommandLineToTheRunningInstance " +
                         quoted(widen(kDeepLink));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"TOVIRA_TEST_INSTANCE_BASE", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  // Only the process handle is needed, for the wait and the exit code.
  CloseHandle(pi.hThread);
  // The child's end is an event on the loop too; a child that failed ends
  // the wait, one that succeeded has handed its line over before it ended.
  std::thread watcher([&] {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The code is captured by value because the watcher's local is gone when the task runs.
    // Posting the task keeps `child_done` and `received` touched only on the loop thread.
    loop.post([&, code] {
      child_done = true;
      child_code = code;
      // A child that exited 0 before its line arrived leaves the loop running, and the receiver
      // quits it later. A failed child with nothing received quits with 1, which fails the test.
      if (!received.empty()) loop.quit(0);
      else if (code != 0) loop.quit(1);
    });
  });
  const int result = loop.run();
  watcher.join();
  CloseHandle(pi.hProcess);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(child_code, 0u);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(widen(received[0]), executable_path());
  EXPECT_EQ(received[2], kDeepLink);
}

}  // namespace
}  // namespace tovira::platform::windows
