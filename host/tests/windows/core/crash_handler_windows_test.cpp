// The crash handler of Windows: a child process (a death test) installs it
// and dies; the parent reads the crash file it left and turns it into an
// event as the next start would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "app/json.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/crash_reports.h"
#include "platform/os_text.h"

namespace {

namespace fs = std::filesystem;
using tovira::Json;
namespace diagnostics = tovira::diagnostics;

fs::path test_dir(const char* name) {
  // A folder name outside the ANSI code page: the handler keeps the path wide.
  fs::path dir = fs::temp_directory_path() / tovira::platform::utf8_to_path(std::string("tovira-crash-東京-") + name);
  fs::remove_all(dir);
  return dir;
}

Json read_report(const fs::path& dir) {
  std::ifstream in(diagnostics::pending_report_path(dir), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Json::parse(text, nullptr, false);
}

bool inside_this_program(uintptr_t address) {
  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  return address >= start && address < start + nt->OptionalHeader.SizeOfImage;
}

uintptr_t hex(const Json& frame) { return uintptr_t(std::stoull(frame.get<std::string>().substr(2), nullptr, 16)); }

// Not inlined, so the faulting instruction is in a frame of its own.
__attribute__((noinline)) void write_through(volatile int* p) { *p = 1; }
std::atomic<volatile int*> g_nowhere{nullptr};

// No error dialog and no debugger in the dying child: the filter still runs.
void quiet_child() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

TEST(CrashHandlerWindows, AccessViolationLeavesAReport) {
  const fs::path dir = test_dir("av");
  EXPECT_EXIT(
      {
        quiet_child();
        diagnostics::install_crash_handler(dir);
        write_through(g_nowhere.load());
      },
      [](int code) { return code != 0; }, "");

  Json report = read_report(dir);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["kind"], "seh");
  EXPECT_EQ(report["name"], "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(report["signal"], 0xC0000005ULL);
  EXPECT_GT(report["time"].get<long long>(), 1600000000LL);
  ASSERT_TRUE(report["frames"].is_array());
  ASSERT_GE(report["frames"].size(), 3u) << report.dump();
  // The walk starts at the faulting instruction and goes outwards through
  // this program's frames (the test body, GoogleTest).
  EXPECT_TRUE(inside_this_program(hex(report["frames"][0]))) << report.dump();
  EXPECT_TRUE(inside_this_program(hex(report["frames"][1]))) << report.dump();

  diagnostics::ReportSettings settings{"qelt-task-desktop@0.1.15", "beta", "C:\\Program\\tovira.exe"};
  auto event = diagnostics::crash_event(report.dump(), settings, std::string(32, 'a'));
  ASSERT_TRUE(event);
  const Json& exception = (*event)["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(exception["value"], "fatal exception 0xC0000005");
  EXPECT_EQ(exception["mechanism"]["type"], "UnhandledExceptionFilter");
  EXPECT_EQ((*event)["debug_meta"]["images"][0]["type"], "pe");
  // Outermost first for the service.
  EXPECT_EQ(exception["stacktrace"]["frames"].back()["instruction_addr"], report["frames"][0]);
  fs::remove_all(dir);
}

// One death test per test: the child process runs the test body up to its
// death test, so nothing of another case may run before it.
void expect_report_after(const char* name, void (*die)(), const char* kind, const char* report_name) {
  const fs::path dir = test_dir(name);
  EXPECT_EXIT(
      {
        quiet_child();
        diagnostics::install_crash_handler(dir);
        die();
      },
      [](int code) { return code != 0; }, "");
  Json report = read_report(dir);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["kind"], kind);
  EXPECT_EQ(report["name"], report_name);
  EXPECT_EQ(report["signal"], SIGABRT);
  EXPECT_FALSE(report["frames"].empty());
  EXPECT_EQ(report.dump().find("task title"), std::string::npos);
  fs::remove_all(dir);
}

TEST(CrashHandlerWindows, UncaughtExceptionLeavesAReport) {
  // On a thread of its own, where nothing catches it (GoogleTest would in
  // the test body). Its text stays out of the report.
  expect_report_after(
      "uncaught",
      [] { std::thread([] { throw std::runtime_error("a task title that must not leave the machine"); }).join(); },
      "exception", "uncaught exception");
}

TEST(CrashHandlerWindows, AbortLeavesAReport) {
  expect_report_after("abort", [] { std::abort(); }, "signal", "SIGABRT");
}

TEST(CrashHandlerWindows, RefusesAnEmptyFolder) { EXPECT_FALSE(diagnostics::install_crash_handler({})); }

}  // namespace
