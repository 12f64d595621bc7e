/*
 * Drives one process from command line to exit. SingleInstance first decides whether this process
 * runs at all. The platform and host are built inside one try block, so an exception from any
 * constructor or from start ends with code 1. The instance then listens for later starts, whose
 * work is posted onto the loop. Exit goes through std::_Exit, so static destructors and atexit
 * handlers never run, and the streams are flushed by hand first.
 */
#include "platform/windows/windows_main.h"

#include <windows.h>
// windows.h first.
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/host.h"
#include "platform/windows/monitors.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_platform.h"
#include "updater/setup_run.h"

namespace tovira::platform::windows {

namespace {

constexpr const char* kStartFailed = "Die Anwendung konnte nicht gestartet werden";

std::vector<std::string> command_line() {
  int argc = 0;
  // argv is a single block that the caller must free with LocalFree. Each wide argument is
  // narrowed into a std::string before that block is released.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
  if (argv) LocalFree(argv);
  return out;
}

}  // namespace

int run_desktop() {
  const std::vector<std::string> arguments = command_line();
  auto instance = std::make_unique<SingleInstance>();
  // Unguarded still runs as the primary process, only without protection against a second copy.
  // Forwarded means another process received these arguments, so this one stops with 0.
  switch (instance->acquire(arguments)) {
    case SingleInstance::Outcome::Forwarded:
      return 0;
    case SingleInstance::Outcome::Unguarded:
      std::fprintf(stderr, "tovira: running without the single-instance guard: %s\n", instance->error().c_str());
      break;
    case SingleInstance::Outcome::Primary:
      break;
  }

  make_dpi_aware();
  // COM has to be initialised before the platform is constructed. On failure nothing but the
  // instance guard exists yet, and the guard is released by its unique_ptr.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) {
    std::fprintf(stderr, "%s: COM: HRESULT 0x%08lx\n", kStartFailed, static_cast<unsigned long>(com));
    return 1;
  }

  const Config& config = builtin_config();
  std::unique_ptr<WindowsPlatform> platform;
  std::unique_ptr<Host> host;
  try {
    platform = std::make_unique<WindowsPlatform>(config);
    // An update is the verified setup itself: it starts, then the program
    // ends so that the setup can replace its files and start the new one.
    WindowsPlatform* installing = platform.get();
    // The lambda captures the raw platform pointer. This is sound because the platform owns the
    // installer, so the pointer cannot outlive its target.
    platform->set_update_installer(
        std::make_unique<updater::SetupUpdateInstaller>([installing] { installing->loop().quit(0); }));
    host = std::make_unique<Host>(*platform, config);
    host->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kStartFailed, e.what());
    return 1;
  }
  WindowsPlatform* p = platform.get();
  // listen is called only after host->start succeeded, so a forwarded command line never meets a
  // half-built host. The second lambda lets the listener hand tasks to the loop thread.
  instance->listen([p](std::vector<std::string> later) { p->second_instance(later); },
                   [p](std::function<void()> task) { p->loop().post(std::move(task)); });

  const int code = platform->loop().run();

  // Nothing is saved at exit; the pipe and the mutex go with the process.
  instance.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tovira::platform::windows
