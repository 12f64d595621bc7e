// Test support for the local database: a fresh data directory per test, the
// host under the harness, and an independent raw SQLCipher view of the file
// (opened with the passphrase read from the sim vault file) to check what is
// really stored.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/json.h"
#include "harness_client.h"
#include "store/utf16.h"

namespace tovira::testing {

namespace fs = std::filesystem;

using RawRow = std::vector<std::optional<std::string>>;

class LocalDbFixture : public ::testing::Test {
 public:
  LocalDbFixture() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("tovira-localdb-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~LocalDbFixture() override {
    raw_close();
    host_.reset();
    fs::remove_all(dir_);
  }

  fs::path db_dir() const { return dir_ / "local" / "at.qelt.widget"; }
  fs::path db_file() const { return db_dir() / "local.db"; }
  fs::path vault_file() const { return dir_ / "sim-vault.json"; }

  // (Re)starts the host; the previous process, if any, is killed first.
  HarnessClient& start() {
    raw_close();
    host_.reset();
    host_ = std::make_unique<HarnessClient>(dir_.string());
    return *host_;
  }
  void stop() {
    raw_close();
    host_.reset();
  }
  HarnessClient& host() { return *host_; }

  Json call(const std::string& cmd, const Json& args = Json::object()) { return host_->call(cmd, args); }
  Json load() {
    Json r = call("local_db_load");
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    return r["value"];
  }

  Json vault_json() const {
    std::ifstream in(vault_file());
    if (!in) return Json::object();
    return Json::parse(in);
  }

  // The passphrase in the sim vault file, decoded from its UTF-16LE blob.
  std::optional<std::string> db_key() const {
    Json v = vault_json();
    if (!v.contains("local-db-key.at.qelt.widget")) return std::nullopt;
    std::string hex = v["local-db-key.at.qelt.widget"]["blob"];
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return store::utf16le_to_utf8(bytes);
  }

  void set_vault_key(const std::optional<std::string>& key) {
    Json v = vault_json();
    if (!key) {
      v.erase("local-db-key.at.qelt.widget");
    } else {
      auto blob = *store::utf8_to_utf16le(*key);
      std::string hex;
      char buf[3];
      for (uint8_t b : blob) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
      }
      v["local-db-key.at.qelt.widget"]["blob"] = hex;
    }
    std::ofstream(vault_file(), std::ios::trunc) << v.dump(2);
  }

  // Runs `sql` on the file with the vault's passphrase; answers all rows,
  // every column as text or nothing for NULL. Fails the test on errors.
  // The connection is kept until the next start, stop or raw_close (the key
  // derivation is slow by design); it may run beside the host's own.
  std::vector<RawRow> raw(const std::string& sql, const std::vector<std::optional<std::string>>& params = {}) {
    std::vector<RawRow> rows;
    if (!raw_db_) {
      EXPECT_EQ(sqlite3_open_v2(db_file().c_str(), &raw_db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      sqlite3_busy_timeout(raw_db_, 5000);
      std::string key = db_key().value_or("");
      std::string setup = "PRAGMA key = '" + key + "';";
      if (cipher_major(raw_db_) < 4) setup += "PRAGMA cipher_page_size = 4096; PRAGMA kdf_iter = 256000;";
      EXPECT_EQ(sqlite3_exec(raw_db_, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3* db = raw_db_;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "raw query failed: " << sqlite3_errmsg(db) << " in " << sql;
      return rows;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i]) {
        sqlite3_bind_text(st, int(i + 1), params[i]->c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(st, int(i + 1));
      }
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      RawRow row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.push_back(std::nullopt);
        } else {
          row.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                    size_t(sqlite3_column_bytes(st, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rows;
  }

  void raw_close() {
    if (raw_db_) sqlite3_close(raw_db_);
    raw_db_ = nullptr;
  }

  std::string file_head(size_t n) const {
    std::ifstream in(db_file(), std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), std::streamsize(n));
    head.resize(size_t(in.gcount()));
    return head;
  }

  static int cipher_major(sqlite3* db) {
    int major = 0;
    sqlite3_exec(
        db, "PRAGMA cipher_version",
        [](void* out, int, char** values, char**) {
          if (values[0]) *static_cast<int*>(out) = std::atoi(values[0]);
          return 0;
        },
        &major, nullptr);
    return major;
  }

  fs::path dir_;
  std::unique_ptr<HarnessClient> host_;
  sqlite3* raw_db_ = nullptr;
};

}  // namespace tovira::testing
