// Opening the local database when the file is not as the host left it. Only
// a file the engine cannot read as a database under the current passphrase
// is replaced, and then moved aside (never deleted); a busy, unreadable or
// locked file is answered as an error and keeps its bytes, and the next
// command retries. A second host on the same files is refused before it
// touches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/config.h"
#include "app/host.h"
#include "local_db_test_support.h"
#include "platform/sim/sim_platform.h"
#include "store/local_db.h"
#include "store/local_db_state.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::LocalDbFixture;
using testing::RawRow;

const Json kEmptyLoad = Json::parse(R"({"rows":{},"outbox":[],"cursor":null,"userId":null})");
const Json kKeptLoad =
    Json::parse(R"({"rows":{"tasks":[{"id":"keep"}]},"outbox":[{"client_id":"m1"}],"cursor":null,"userId":null})");

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host in this process on the sim platform, over the fixture's data
// directory (the same files the harness host uses), with a short busy
// timeout so a locked file fails fast.
class LocalDbOpen : public LocalDbFixture {
 protected:
  struct InProcess {
    explicit InProcess(const fs::path& dir) : sim(dir), host(sim, builtin_config()) { host.start(); }
    platform::sim::SimPlatform sim;
    Host host;
  };

  void boot() {
    proc_.reset();
    proc_ = std::make_unique<InProcess>(dir_);
    auto slot = proc_->host.context().states.get<store::LocalDbState>().lock();
    slot->options.busy_timeout_ms = 100;
  }
  void shut_down() { proc_.reset(); }

  Outcome run(const std::string& cmd, const Json& args = Json::object()) {
    Outcome out;
    proc_->host.invoke("panel", cmd, args, [&out](const Outcome& o) { out = o; });
    return out.materialise();
  }

  // A database with one row and one mutation, written and closed.
  void seed() {
    boot();
    ASSERT_TRUE(run("local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"keep"}])")}}).ok);
    ASSERT_TRUE(run("local_db_save_outbox", {{"mutations", Json::parse(R"([{"client_id":"m1"}])")}}).ok);
    shut_down();
  }

  std::vector<fs::path> moved_aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(db_dir())) {
      if (e.path().filename().string().rfind(store::kCorruptPrefix, 0) == 0) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<InProcess> proc_;
};

TEST_F(LocalDbOpen, OnlyAFileThatIsNoDatabaseUnderTheKeyIsReplacedAndItIsMovedAside) {
  struct Case {
    const char* name;
    std::function<void(LocalDbOpen&)> damage;
    bool moved;  // replaced by a fresh file (the old one moved aside)
    std::function<void(LocalDbOpen&)> repair;  // for kept files: the cause goes away
  };
  const Case cases[] = {
      {"another passphrase in the vault", [](LocalDbOpen& f) { f.set_vault_key(std::string(64, 'a')); }, true, {}},
      {"vault entry removed", [](LocalDbOpen& f) { f.set_vault_key(std::nullopt); }, true, {}},
      {"text file", [](LocalDbOpen& f) { std::ofstream(f.db_file(), std::ios::trunc) << "not a database\n"; }, true, {}},
      {"unencrypted SQLite database",
       [](LocalDbOpen& f) {
         fs::remove(f.db_file());
         sqlite3* db = nullptr;
         sqlite3_open(f.db_file().c_str(), &db);
         sqlite3_exec(db, "create table rows (x); insert into rows values (1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       true, {}},
      {"header page overwritten",
       [](LocalDbOpen& f) {
         std::fstream io(f.db_file(), std::ios::in | std::ios::out | std::ios::binary);
         io.write(std::string(4096, '\x5a').data(), 4096);
       },
       true, {}},
      // Another connection holds a write transaction past the busy timeout.
      {"locked by another connection's write transaction",
       [](LocalDbOpen& f) {
         f.raw("BEGIN EXCLUSIVE");
         f.raw("insert or replace into meta (key, value) values ('other', 'writer')");
       },
       false,
       [](LocalDbOpen& f) {
         f.raw("ROLLBACK");
         f.raw_close();
       }},
      // The engine cannot read the rollback journal beside the file (a
      // directory stands in its place): an I/O error, as a failing disk or a
      // file the process may not read gives. Root reads files of any mode,
      // so modes cannot make this case.
      {"unreadable rollback journal (I/O error)",
       [](LocalDbOpen& f) {
         fs::create_directories(f.db_dir() / "local.db-journal");
         std::ofstream(f.db_dir() / "local.db-journal" / "x") << "x";
       },
       false, [](LocalDbOpen& f) { fs::remove_all(f.db_dir() / "local.db-journal"); }},
      {"the file cannot be opened (a directory in its place)",
       [](LocalDbOpen& f) {
         fs::rename(f.db_file(), f.db_dir() / "parked");
         fs::create_directories(f.db_file());
         std::ofstream(f.db_file() / "inside") << "kept";
       },
       false,
       [](LocalDbOpen& f) {
         EXPECT_EQ(file_bytes(f.db_file() / "inside"), "kept");
         fs::remove_all(f.db_file());
         fs::rename(f.db_dir() / "parked", f.db_file());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shut_down();
    raw_close();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    seed();
    const std::string vault_before = vault_json().dump();
    c.damage(*this);
    const bool is_file = fs::is_regular_file(db_file());
    const std::string damaged = is_file ? file_bytes(db_file()) : "";
    boot();
    Outcome first = run("local_db_load");
    if (c.moved) {
      ASSERT_TRUE(first.ok) << first.error;
      EXPECT_EQ(first.value, kEmptyLoad);
      // The old bytes are beside the fresh file, untouched.
      std::vector<fs::path> aside = moved_aside();
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(file_bytes(aside[0]), damaged);
      EXPECT_NE(file_bytes(db_file()), damaged);
      ASSERT_TRUE(run("local_db_save_rows", {{"table", "notes"}, {"rows", Json::parse(R"([{"id":"fresh"}])")}}).ok);
      shut_down();
      EXPECT_EQ(raw("select id from rows"), (std::vector<RawRow>{{"fresh"}}));
      raw_close();
      continue;
    }
    // Kept: an error with the engine's or system's text, the same bytes, no
    // file moved aside, and the passphrase unchanged.
    EXPECT_FALSE(first.ok);
    EXPECT_FALSE(first.error.empty());
    EXPECT_EQ(fs::is_regular_file(db_file()), is_file);
    if (is_file) {
      EXPECT_EQ(file_bytes(db_file()), damaged);
    }
    EXPECT_TRUE(moved_aside().empty());
    EXPECT_EQ(vault_json().dump(), vault_before);
    // Still failing while the cause lasts: every command tries again.
    Outcome second = run("local_db_save_rows", {{"table", "notes"}, {"rows", Json::parse(R"([{"id":"n"}])")}});
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error, first.error);
    c.repair(*this);
    // Same process, no restart: the next command opens and finds the data.
    Outcome later = run("local_db_load");
    ASSERT_TRUE(later.ok) << later.error;
    EXPECT_EQ(later.value, kKeptLoad);
    EXPECT_TRUE(moved_aside().empty());
  }
}

TEST_F(LocalDbOpen, TheFileMovedAsideStillOpensWithItsOwnPassphrase) {
  seed();
  const std::string old_key = db_key().value();
  set_vault_key(std::nullopt);  // the vault lost the entry: a new passphrase
  boot();
  ASSERT_EQ(run("local_db_load").value, kEmptyLoad);
  shut_down();
  std::vector<fs::path> aside = moved_aside();
  ASSERT_EQ(aside.size(), 1u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(aside[0].c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string setup = "PRAGMA key = '" + old_key + "';";
  if (cipher_major(db) < 4) setup += "PRAGMA cipher_page_size = 4096; PRAGMA kdf_iter = 256000;";
  ASSERT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  std::string ids;
  sqlite3_exec(
      db, "select id from rows",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0];
        return 0;
      },
      &ids, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(ids, "keep");
}

// Directly on the store: the newest three moved-aside files are kept. A
// leftover journal beside the file never reaches the fresh database (the
// engine discards one that is not a valid journal; a valid one moves along).
TEST_F(LocalDbOpen, KeepsTheNewestThreeMovedAsideFiles) {
  fs::create_directories(db_dir());
  auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1781340000000));
  store::LocalDbOptions options;
  options.now = [&t] { return t; };
  for (int i = 0; i < 5; ++i) {
    std::ofstream(db_file(), std::ios::trunc) << "junk " << i << " that is not a database";
    std::ofstream(db_dir() / "local.db-journal", std::ios::trunc) << "journal " << i;
    auto db = store::LocalDb::open(db_dir(), [] { return std::string(64, 'b'); }, options);
    EXPECT_EQ(db->load(), kEmptyLoad);
    EXPECT_FALSE(fs::exists(db_dir() / "local.db-journal"));
    t += std::chrono::seconds(1);
  }
  std::vector<std::string> names, contents;
  for (const auto& p : moved_aside()) {
    if (p.filename().string().ends_with("-journal")) continue;
    names.push_back(p.filename().string());
    contents.push_back(file_bytes(p));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"local.db.corrupt-20260613T084002.000Z",
                                             "local.db.corrupt-20260613T084003.000Z",
                                             "local.db.corrupt-20260613T084004.000Z"}));
  EXPECT_EQ(contents, (std::vector<std::string>{"junk 2 that is not a database", "junk 3 that is not a database",
                                                "junk 4 that is not a database"}));
  // Two in the same millisecond do not overwrite each other.
  std::ofstream(db_file(), std::ios::trunc) << "junk again";
  t -= std::chrono::seconds(1);
  store::LocalDb::open(db_dir(), [] { return std::string(64, 'c'); }, options);
  EXPECT_TRUE(fs::exists(db_dir() / "local.db.corrupt-20260613T084004.000Z-2"));
  EXPECT_EQ(file_bytes(db_dir() / "local.db.corrupt-20260613T084004.000Z"), "junk 4 that is not a database");
}

// The single-instance guard failed and a second host runs on the same
// files: it is refused before it opens, moves or writes anything, and
// opens once the first one is gone.
TEST_F(LocalDbOpen, ASecondInstanceIsRefusedWhileTheFirstHoldsTheDatabase) {
  seed();
  boot();
  ASSERT_EQ(run("local_db_load").value, kKeptLoad);  // the first host has it open
  const std::string bytes = file_bytes(db_file());
  // Another process: the harness host on the same data directory.
  start();
  Json refused = call("local_db_load");
  EXPECT_FALSE(refused["ok"].get<bool>());
  EXPECT_EQ(refused["error"], store::kLocalDbInUseText);
  // Even with a passphrase under which the file is no database, nothing
  // is moved aside while the lock is held elsewhere.
  stop();
  const std::string vault = vault_json().dump();
  set_vault_key(std::string(64, 'd'));
  start();
  EXPECT_EQ(call("local_db_load")["error"], store::kLocalDbInUseText);
  EXPECT_EQ(call("local_db_reset", {{"userId", nullptr}})["error"], store::kLocalDbInUseText);
  EXPECT_EQ(file_bytes(db_file()), bytes);
  EXPECT_TRUE(moved_aside().empty());
  stop();
  std::ofstream(vault_file(), std::ios::trunc) << vault;
  // The first host goes; the second one's next command opens.
  start();
  EXPECT_FALSE(call("local_db_load")["ok"].get<bool>());
  shut_down();
  Json opened = call("local_db_load");
  ASSERT_TRUE(opened["ok"].get<bool>()) << opened.dump();
  EXPECT_EQ(opened["value"], kKeptLoad);
  // And now the in-process host is the second one.
  boot();
  EXPECT_EQ(run("local_db_load").error, store::kLocalDbInUseText);
}

}  // namespace
}  // namespace tovira
