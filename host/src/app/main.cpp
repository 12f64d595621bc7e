// Process entry.
//
//   tovira                      the desktop program (linux platform)
//   tovira --sim --stdio [--data-dir DIR]
//                               the whole host on the simulated platform,
//                               driven by the line protocol on stdin/stdout
//
// Any other arguments are a command line for the running instance (deep
// links); a second start hands them over and ends.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/host.h"
#include "app/line_protocol.h"
#include "platform/sim/sim_platform.h"

#ifdef TOVIRA_HAVE_LINUX_PLATFORM
#include "platform/linux/linux_main.h"
#endif
#ifdef TOVIRA_HAVE_WINDOWS_PLATFORM
#include "platform/windows/windows_main.h"
#endif

namespace {

struct Options {
  bool sim = false;
  bool stdio = false;
  std::string data_dir;
  std::vector<std::string> rest;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sim") {
      o.sim = true;
    } else if (a == "--stdio") {
      o.stdio = true;
    } else if (a == "--data-dir" && i + 1 < argc) {
      o.data_dir = argv[++i];
    } else {
      o.rest.push_back(a);
    }
  }
  return o;
}

// The headless harness: the host on the sim platform, one request per line
// on stdin, answers and events on stdout. Ends at `shell_quit` or at the end
// of input, with the loop's exit code.
int run_sim_stdio(const Options& options) {
  tovira::platform::sim::SimPlatform platform(options.data_dir);
  tovira::Host host(platform, tovira::builtin_config());
  tovira::LineProtocol protocol(
      host,
      [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      },
      [&platform](const tovira::Json& request,
                  const std::function<void(tovira::Outcome)>&) -> std::optional<tovira::Json> {
        auto verb = request.find("sim");
        if (verb == request.end() || !verb->is_string()) return std::nullopt;
        tovira::Json args = request.contains("args") ? request["args"] : tovira::Json::object();
        tovira::Json value = platform.control(verb->get<std::string>(), args);
        platform.drain();
        return value;
      });
  host.context().events.add_observer(
      [&protocol](const std::string& event, const tovira::Json& payload,
                  const std::optional<std::string>& target) {
        protocol.write_event(event, payload, target);
      });
  try {
    host.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Die Anwendung konnte nicht gestartet werden: %s\n", e.what());
    return 1;
  }
  platform.drain();

  // One request at a time: the next line is read only after this one and
  // the work it posted have run, so a sim verb that drains posted tasks never
  // runs a later request ahead of its own answer (answers keep their order;
  // async commands still answer whenever they finish).
  std::thread reader([&platform, &protocol] {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto done = std::make_shared<std::promise<void>>();
      std::future<void> handled = done->get_future();
      platform.post([&platform, &protocol, line, done] {
        protocol.handle_line(line);
        platform.drain();
        done->set_value();
      });
      handled.wait();
    }
    platform.quit(0);
  });
  reader.detach();  // may still be blocked in getline when the host quits
  int code = platform.run();
  // End here: the reader may still hold references into this frame, and
  // nothing is saved at exit anyway.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.sim) {
    if (!options.stdio) {
      std::fprintf(stderr, "--sim needs --stdio\n");
      return 2;
    }
    return run_sim_stdio(options);
  }
#if defined(TOVIRA_HAVE_LINUX_PLATFORM)
  return tovira::platform::linux_desktop::run_desktop(argc, argv);
#elif defined(TOVIRA_HAVE_WINDOWS_PLATFORM)
  return tovira::platform::windows::run_desktop();
#else
  std::fprintf(stderr, "this build has no desktop platform; use --sim --stdio\n");
  return 2;
#endif
}
