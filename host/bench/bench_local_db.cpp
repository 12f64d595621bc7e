// Benchmark of the local database's command layer against raw SQLCipher.
//
// For 1,000 and 20,000 rows of realistic task JSON it measures
// local_db_save_rows, local_db_load and local_db_save_outbox through the
// host's dispatcher (argument checks, lock, JSON serialisation and parsing
// included) and, in the same run and alternating with it, raw SQLCipher
// executing the same statements on a second file keyed the same way (texts
// serialised beforehand, columns read without parsing). Prints one line per
// figure:
//   BENCH local_db.save_rows_1000 median=12.3ms baseline=10.1ms ratio=1.22
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/host.h"
#include "platform/sim/sim_platform.h"

namespace {

namespace fs = std::filesystem;
using tovira::Json;

// A task row as the UI stores it: the backend's columns plus field_clock.
Json task_row(std::mt19937_64& rng, int i) {
  // The id groups come from i and rng. Within one set, i stays below 65536, so the i & 0xffff
  // group alone keeps the ids distinct.
  char id[40];
  std::snprintf(id, sizeof id, "0193f1c2-%04x-7%03x-8%03x-%012llx", i & 0xffff, unsigned(rng() % 4096),
                unsigned(rng() % 4096), static_cast<unsigned long long>(rng() % 0xffffffffffffULL));
  // One HLC string is shared by every clocked field of the row, so field_clock costs the same per
  // row.
  const std::string hlc = "1765500000" + std::to_string(100 + i % 900) + ":0000:desk" + std::to_string(i % 7);
  Json clock = Json::object();
  for (const char* field : {"title", "notes", "due_date", "status", "priority", "project_id", "sort_key"}) {
    clock[field] = hlc;
  }
  // notes gets 0 to 119 padding characters from rng, so row sizes vary the way real text would.
  return Json{{"id", id},
              {"owner_id", "0193f1c2-0000-7000-8000-00000000a11c"},
              {"title", "Angebot für Kunde " + std::to_string(i) + " überarbeiten und abschicken"},
              {"notes", "Zahlen aus dem Q3-Bericht übernehmen; Rückfrage bei Anna wegen Rabatt. " +
                            std::string(rng() % 120, 'x')},
              {"status", i % 5 == 0 ? "done" : "open"},
              {"priority", int(rng() % 4)},
              {"due_date", "2026-12-" + std::to_string(10 + i % 18)},
              {"due_time", i % 3 == 0 ? Json("09:30") : Json(nullptr)},
              {"project_id", "0193f1c2-0000-7000-8000-0000000000p" + std::to_string(i % 9)},
              {"list_id", nullptr},
              {"milestone_id", nullptr},
              {"sort_key", "a" + std::to_string(i)},
              {"tags", Json::array({"büro", "q4"})},
              {"estimate_minutes", 30 + i % 90},
              {"completed_at", nullptr},
              {"created_at", "2026-12-01T08:15:00.000Z"},
              {"updated_at", "2026-12-11T16:42:07.123Z"},
              {"deleted_at", nullptr},
              {"server_seq", 100000 + i},
              {"field_clock", clock}};
}

Json mutation(std::mt19937_64& rng, int i) {
  // A fresh task_row call draws new random groups, so a mutation's id generally differs from the
  // id of the saved row with the same i.
  Json row = task_row(rng, i);
  return Json{{"client_id", row["id"]},
              {"action", "task.update"},
              {"actor", "0193f1c2-0000-7000-8000-00000000a11c"},
              {"payload", {{"id", row["id"]}, {"title", row["title"]}}},
              {"inverse", {{"action", "task.update"}, {"payload", {{"id", row["id"]}, {"title", "vorher"}}}}},
              {"entity_ids", Json::array({row["id"]})},
              {"ops", Json::array({Json{{"table", "tasks"}, {"id", row["id"]}, {"kind", "update"},
                                        {"values", {{"title", row["title"]}, {"notes", row["notes"]}}},
                                        {"hlc", row["field_clock"]["title"]}}})}};
}

double ms_since(std::chrono::steady_clock::time_point begin) {
  // Measured on steady_clock as fractional milliseconds, so wall-clock adjustments cannot skew a
  // figure.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> v) {
  // Takes a copy so that sorting leaves the caller's samples alone. With 15 or 5 reps the vector
  // is odd-sized and never empty, so v[size / 2] is the true middle.
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_local_db: %s\n", what.c_str());
  // std::exit does not unwind, so the temporary directory is left behind after a failure.
  std::exit(1);
}

// Raw SQLCipher: the same file settings and statements as the host.
class RawDb {
 public:
  RawDb(const fs::path& file, const std::string& key) {
    // NOMUTEX drops SQLite's per-connection locking; this connection is only used from the main
    // thread.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      die("open baseline");
    }
    sqlite3_busy_timeout(db_, 5000);
    // The key must be set before anything else touches the file, or SQLCipher cannot read the
    // pages.
    exec("PRAGMA key = '" + key + "'");
    std::string version;
    sqlite3_exec(
        db_, "PRAGMA cipher_version",
        [](void* out, int, char** v, char**) {
          if (v[0]) *static_cast<std::string*>(out) = v[0];
          return 0;
        },
        &version, nullptr);
    if (std::atoi(version.c_str()) < 4) exec("PRAGMA cipher_page_size = 4096; PRAGMA kdf_iter = 256000");
    // The first real read applies the key, so a wrong key or a failed derivation stops here
    // instead of inside a timing.
    exec("select count(*) from sqlite_master");
    exec("create table if not exists rows (tbl text not null, id text not null, data text not null, "
         "primary key (tbl, id));"
         "create table if not exists outbox (pos integer primary key, mutation text not null);"
         "create table if not exists meta (key text primary key, value text);");
    // Statements are prepared once and then reused through bind and reset, so the timings leave
    // out parsing SQL.
    upsert_ = prepare("insert or replace into rows (tbl, id, data) values (?1, ?2, ?3)");
    outbox_ = prepare("insert into outbox (pos, mutation) values (?1, ?2)");
    select_rows_ = prepare("select tbl, data from rows order by tbl, id");
    select_outbox_ = prepare("select mutation from outbox order by pos");
    meta_get_ = prepare("select value from meta where key = ?1");
  }
  ~RawDb() {
    for (auto* s : {upsert_, outbox_, select_rows_, select_outbox_, meta_get_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void save_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    // One transaction per batch makes the cost a single commit instead of one commit per row.
    exec("BEGIN DEFERRED");
    for (const auto& [id, text] : rows) {
      // SQLITE_STATIC means SQLite does not copy the text; the caller's strings stay alive until
      // the reset below.
      sqlite3_bind_text(upsert_, 1, "tasks", 5, SQLITE_STATIC);
      sqlite3_bind_text(upsert_, 2, id.data(), int(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(upsert_, 3, text.data(), int(text.size()), SQLITE_STATIC);
      if (sqlite3_step(upsert_) != SQLITE_DONE) die(sqlite3_errmsg(db_));
      // The reset lets the statement run again, and each parameter is rebound on the next pass.
      sqlite3_reset(upsert_);
    }
    exec("COMMIT");
  }

  void save_outbox(const std::vector<std::string>& mutations) {
    exec("BEGIN DEFERRED");
    // The outbox is replaced whole on each call, with positions 0 to n-1.
    exec("delete from outbox");
    for (size_t i = 0; i < mutations.size(); ++i) {
      sqlite3_bind_int64(outbox_, 1, int64_t(i));
      sqlite3_bind_text(outbox_, 2, mutations[i].data(), int(mutations[i].size()), SQLITE_STATIC);
      if (sqlite3_step(outbox_) != SQLITE_DONE) die(sqlite3_errmsg(db_));
      sqlite3_reset(outbox_);
    }
    exec("COMMIT");
  }

  // Reads every column the load reads; answers the bytes seen so the reads
  // cannot be optimised away.
  size_t load() {
    size_t bytes = 0;
    while (sqlite3_step(select_rows_) == SQLITE_ROW) {
      // The text is fetched before its byte count, so the count measures the text form of the
      // column.
      sqlite3_column_text(select_rows_, 0);
      sqlite3_column_text(select_rows_, 1);
      bytes += size_t(sqlite3_column_bytes(select_rows_, 0)) + size_t(sqlite3_column_bytes(select_rows_, 1));
    }
    sqlite3_reset(select_rows_);
    while (sqlite3_step(select_outbox_) == SQLITE_ROW) {
      sqlite3_column_text(select_outbox_, 0);
      bytes += size_t(sqlite3_column_bytes(select_outbox_, 0));
    }
    sqlite3_reset(select_outbox_);
    // The meta table is emptied before the timed loop, so these lookups find no row there.
    for (const char* key : {"cursor", "user_id"}) {
      sqlite3_bind_text(meta_get_, 1, key, -1, SQLITE_STATIC);
      if (sqlite3_step(meta_get_) == SQLITE_ROW) bytes += size_t(sqlite3_column_bytes(meta_get_, 0));
      sqlite3_reset(meta_get_);
    }
    return bytes;
  }

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(err ? err : "exec");
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db_));
    return s;
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *upsert_ = nullptr, *outbox_ = nullptr, *select_rows_ = nullptr, *select_outbox_ = nullptr,
               *meta_get_ = nullptr;
};

void report(const std::string& name, const std::vector<double>& command, const std::vector<double>& baseline) {
  double m = median(command), b = median(baseline);
  // A ratio above 1 means the command path is slower than raw SQLCipher.
  std::printf("BENCH local_db.%s median=%.1fms baseline=%.1fms ratio=%.2f\n", name.c_str(), m, b, m / b);
  // Flushing makes each line appear at once even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The default directory is named per process; argv[1] replaces it, and any old contents are
  // removed first.
  fs::path root = fs::temp_directory_path() / ("tovira-bench-" + std::to_string(::getpid()));
  if (argc > 1) root = argv[1];
  fs::remove_all(root);
  fs::create_directories(root);

  tovira::platform::sim::SimPlatform platform(root / "host");
  tovira::Host host(platform, tovira::builtin_config());
  host.start();
  // Straight through the command table, as the bridge dispatches, up to the
  // answer line the bridge sends to the page (JSON serialisation included).
  tovira::HostContext& ctx = host.context();
  // The outcome captured by the callback is checked after dispatch returns. Host::answer then
  // turns it into an answer line with id 1, so each timing includes serialising the result.
  auto invoke = [&ctx](const std::string& cmd, const Json& args) {
    tovira::Outcome out;
    ctx.commands.dispatch(ctx, "panel", cmd, args, [&out](tovira::Outcome o) { out = std::move(o); });
    if (!out.ok) die(cmd + ": " + out.error);
    return tovira::Host::answer(1, out);
  };
  invoke("local_db_load", Json::object());  // opens the database (key derivation) outside the timings

  std::string key = "b7e2c0ffee0123456789abcdef0123456789abcdef0123456789abcdef012345";
  RawDb raw(root / "baseline.db", key);

  // A fixed seed gives the same rows and mutations on every run, so runs can be compared.
  std::mt19937_64 rng(7);
  for (int n : {1000, 20000}) {
    // 20,000 rows get fewer repetitions (5 against 15) to keep the run short.
    const int reps = n <= 1000 ? 15 : 5;
    Json rows = Json::array();
    Json mutations = Json::array();
    for (int i = 0; i < n; ++i) rows.push_back(task_row(rng, i));
    for (int i = 0; i < n; ++i) mutations.push_back(mutation(rng, i));
    std::vector<std::pair<std::string, std::string>> raw_rows;
    std::vector<std::string> raw_mutations;
    // The raw side's texts are serialised here, outside every timing.
    for (const auto& r : rows) raw_rows.emplace_back(r["id"].get<std::string>(), r.dump());
    for (const auto& m : mutations) raw_mutations.push_back(m.dump());
    const Json save_args{{"table", "tasks"}, {"rows", rows}};
    const Json outbox_args{{"mutations", mutations}};

    // Same starting content on both sides.
    invoke("local_db_reset", {{"userId", "u1"}});
    raw.exec("delete from rows; delete from outbox; delete from meta;");

    std::vector<double> cmd_save, raw_save, cmd_outbox, raw_outbox, cmd_load, raw_load;
    // Each repetition times the command and then the raw path back to back, so drift over the run
    // affects both alike. From the second pass on, save_rows overwrites the same ids.
    for (int r = 0; r < reps; ++r) {
      auto t = std::chrono::steady_clock::now();
      invoke("local_db_save_rows", save_args);
      cmd_save.push_back(ms_since(t));
      t = std::chrono::steady_clock::now();
      raw.save_rows(raw_rows);
      raw_save.push_back(ms_since(t));

      t = std::chrono::steady_clock::now();
      invoke("local_db_save_outbox", outbox_args);
      cmd_outbox.push_back(ms_since(t));
      t = std::chrono::steady_clock::now();
      raw.save_outbox(raw_mutations);
      raw_outbox.push_back(ms_since(t));

      t = std::chrono::steady_clock::now();
      std::string line = invoke("local_db_load", Json::object());
      cmd_load.push_back(ms_since(t));
      // The row count is checked only after the timing stops, so the extra parse is not measured.
      if (Json::parse(line)["value"]["rows"]["tasks"].size() != size_t(n)) die("load answered the wrong number of rows");
      t = std::chrono::steady_clock::now();
      // The bytes read are only compared to zero, to prove the baseline really read something.
      if (raw.load() == 0) die("baseline read nothing");
      raw_load.push_back(ms_since(t));
    }
    const std::string suffix = "_" + std::to_string(n);
    report("save_rows" + suffix, cmd_save, raw_save);
    report("load" + suffix, cmd_load, raw_load);
    report("save_outbox" + suffix, cmd_outbox, raw_outbox);
  }
  // Removes everything this run created, including both database files.
  fs::remove_all(root);
  return 0;
}
