// libFuzzer target: the local database's JSON entry points.
//
// The first input byte picks one of the seven local_db_* commands, the rest
// is parsed as its JSON arguments and dispatched through the host's command
// table onto a real SQLCipher file. Properties checked on every input:
//   - an answer always comes, and a failure is a non-empty text;
//   - a write command that fails leaves the stored content unchanged;
//   - load always succeeds (nothing unreadable is ever stored).
// The rest of the input is also fed to the cursor parser, whose accepted
// values must print back to an equivalent text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/config.h"
#include "app/host.h"
#include "platform/sim/sim_platform.h"
#include "store/local_db.h"

namespace {

using tovira::Json;
namespace fs = std::filesystem;

const char* const kCommands[] = {"local_db_load",        "local_db_save_rows",   "local_db_delete_rows",
                                 "local_db_replace_table", "local_db_save_outbox", "local_db_set_cursor",
                                 "local_db_reset"};

struct World {
  fs::path dir;
  tovira::platform::sim::SimPlatform* platform;
  tovira::Host* host;
};

World& world() {
  static World w = [] {
    World made;
    made.dir = fs::temp_directory_path() / ("tovira-fuzz-db-" + std::to_string(::getpid()));
    fs::remove_all(made.dir);
    made.platform = new tovira::platform::sim::SimPlatform(made.dir);
    made.host = new tovira::Host(*made.platform, tovira::builtin_config());
    made.host->start();
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("tovira-fuzz-db-" + std::to_string(::getpid()))); });
    return made;
  }();
  return w;
}

tovira::Outcome call(const std::string& cmd, const Json& args) {
  tovira::HostContext& ctx = world().host->context();
  tovira::Outcome out;
  bool answered = false;
  ctx.commands.dispatch(ctx, "panel", cmd, args, [&](tovira::Outcome o) {
    out = std::move(o);
    answered = true;
  });
  if (!answered) std::abort();
  if (!out.ok && out.error.empty()) std::abort();
  // A serialised answer must be one JSON value: parsing it here turns a
  // broken one into a crash the fuzzer reports.
  return out.materialise();
}

Json load() {
  tovira::Outcome out = call("local_db_load", Json::object());
  if (!out.ok) {
    std::fprintf(stderr, "load failed: %s\n", out.error.c_str());
    std::abort();
  }
  return out.value;
}

void check_cursor_parser(std::string_view text) {
  std::optional<int64_t> v = tovira::store::parse_cursor(text);
  if (!v) return;
  std::optional<int64_t> again = tovira::store::parse_cursor(std::to_string(*v));
  if (again != v) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string cmd = kCommands[data[0] % 7];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  check_cursor_parser(text);

  Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) args = Json(text);  // not JSON: still a (refused) argument value

  const bool writes = cmd != "local_db_load";
  Json before = writes ? load() : Json();
  tovira::Outcome out = call(cmd, args);
  Json after = load();
  if (writes && !out.ok && after != before) {
    std::fprintf(stderr, "%s failed (%s) but changed the stored content\n", cmd.c_str(), out.error.c_str());
    std::abort();
  }
  // Keep the file small so every iteration stays quick.
  if (after["rows"].size() > 4 || after["outbox"].size() > 64) call("local_db_reset", Json{{"userId", nullptr}});
  return 0;
}
