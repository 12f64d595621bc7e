#include "platform/linux/linux_main.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/host.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/test_control.h"
#include "platform/linux/update_install.h"

namespace tovira::platform::linux_desktop {

namespace {

constexpr const char* kStartFailed = "Die Anwendung konnte nicht gestartet werden";

}  // namespace

int run_desktop(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  remember_start_arguments(arguments);

  auto instance = std::make_unique<SingleInstance>(SingleInstance::default_socket_path());
  switch (instance->acquire(arguments)) {
    case SingleInstance::Outcome::Forwarded:
      return 0;
    case SingleInstance::Outcome::Unguarded:
      std::fprintf(stderr, "tovira: running without the single-instance guard: %s\n", instance->error().c_str());
      break;
    case SingleInstance::Outcome::Primary:
      break;
  }

  // Global shortcuts and the foreground probe speak X11; under Wayland the
  // program runs on XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s: keine grafische Anzeige erreichbar (DISPLAY=%s).\n", kStartFailed,
                 display && *display ? display : "nicht gesetzt");
    return 1;
  }

  const Config& config = builtin_config();
  auto platform = std::make_unique<LinuxPlatform>(config);
  auto host = std::make_unique<Host>(*platform, config);

  std::unique_ptr<TestControl> control;
  if (const char* path = std::getenv("TOVIRA_TEST_CONTROL"); path && *path) {
    control = std::make_unique<TestControl>(*host, *platform);
    if (!control->listen(path)) return 1;
  }

  try {
    host->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kStartFailed, e.what());
    return 1;
  }
  instance->listen([p = platform.get()](std::vector<std::string> later_argv) { p->second_instance(later_argv); });
  // Ctrl+C and a polite kill end the loop like a quit, so the sockets are
  // removed on the way out; the code tells how the process was ended.
  for (int signal_number : {SIGINT, SIGTERM}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal_number,
        [](gpointer data) -> gboolean {
          auto* stop = static_cast<std::pair<LinuxPlatform*, int>*>(data);
          stop->first->loop().quit(128 + stop->second);
          return G_SOURCE_CONTINUE;
        },
        new std::pair<LinuxPlatform*, int>(platform.get(), signal_number),
        [](gpointer data) { delete static_cast<std::pair<LinuxPlatform*, int>*>(data); });
  }

  const int code = platform->loop().run();

  // Remove the sockets, then end without tearing down WebKit and GTK: nothing
  // is saved at exit, and the web processes end with their parent.
  control.reset();
  instance.reset();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tovira::platform::linux_desktop
