// The encrypted local database through the command surface: the real
// executable on the sim platform (restarts included), checked against an
// independent raw SQLCipher view of the file.
#include <gtest/gtest.h>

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

// The answer a load gives for a fresh or reset database with no user. Tests compare its dump, so
// the member order rows, outbox, cursor, userId is checked as well as the content.
const Json kEmptyLoad = Json::parse(R"({"rows":{},"outbox":[],"cursor":null,"userId":null})");
// The first 15 bytes of the plain SQLite header, without its terminating NUL. Comparing
// file_head(15) against it tells an unencrypted file from an encrypted one.
const char* kSqliteHeader = "SQLite format 3";

// An empty subclass so the tests run under the suite name LocalDb. The fixture builds each test's
// temporary directory from the suite and test names.
class LocalDb : public LocalDbFixture {};

TEST_F(LocalDb, FirstStartCreatesKeyDirectoryAndEncryptedFile) {
  // Both checks confirm a clean directory before the first start, so the vault entry and database
  // directory found afterwards can only have been made by start().
  ASSERT_FALSE(fs::exists(vault_file()));
  ASSERT_FALSE(fs::exists(db_dir()));
  start();
  EXPECT_EQ(load().dump(), kEmptyLoad.dump());  // members in their fixed order too
  std::optional<std::string> key = db_key();
  ASSERT_TRUE(key.has_value());
  // The key must be 64 characters long. The next check, where find_first_not_of returns npos,
  // shows that every character is a lowercase hex digit.
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(vault_json()["local-db-key.at.qelt.widget"]["user"], "local-db-key");
  ASSERT_TRUE(fs::exists(db_file()));
  // Encrypted: the file does not start with the SQLite header.
  EXPECT_NE(file_head(15), kSqliteHeader);
  // The size check keeps the previous comparison meaningful: a file shorter than 15 bytes would
  // also differ from the header without being encrypted.
  EXPECT_EQ(file_head(15).size(), 15u);
}

TEST_F(LocalDb, DataAndKeySurviveARestart) {
  start();
  ASSERT_TRUE(call("local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"t1","title":"Milch"}])")}})["ok"]);
  ASSERT_TRUE(call("local_db_save_outbox", {{"mutations", Json::parse(R"([{"client_id":"m1"}])")}})["ok"]);
  ASSERT_TRUE(call("local_db_set_cursor", {{"cursor", 42}})["ok"]);
  stop();
  // The vault is captured after the first run, so the second start can be shown to reuse the
  // stored key rather than generate a new one.
  std::string vault_before = vault_json().dump();
  start();
  EXPECT_EQ(load().dump(),
            R"({"rows":{"tasks":[{"id":"t1","title":"Milch"}]},"outbox":[{"client_id":"m1"}],"cursor":42,"userId":null})");
  stop();
  // The whole vault text is unchanged after the second run, so the key was read back and not
  // rewritten.
  EXPECT_EQ(vault_json().dump(), vault_before);  // read back, not rewritten
  EXPECT_NE(file_head(15), kSqliteHeader);
  // And the file opens with the vault's passphrase outside the host.
  EXPECT_EQ(raw("select tbl, id, data from rows"),
            (std::vector<RawRow>{{"tasks", "t1", R"({"id":"t1","title":"Milch"})"}}));
}

// Each case builds a valid database holding a row and a user, damages the file or its key while
// the host is stopped, and then expects the next start to come up empty but writable.
TEST_F(LocalDb, UnopenableFileIsReplacedByAFreshDatabase) {
  struct Case {
    const char* name;
    std::function<void(LocalDbFixture&)> damage;
  };
  const Case cases[] = {
      {"another passphrase in the vault", [](LocalDbFixture& f) { f.set_vault_key(std::string(64, 'a')); }},
      {"vault entry removed", [](LocalDbFixture& f) { f.set_vault_key(std::nullopt); }},
      {"empty text file", [](LocalDbFixture& f) { std::ofstream(f.db_file(), std::ios::trunc); }},
      {"text file", [](LocalDbFixture& f) { std::ofstream(f.db_file(), std::ios::trunc) << "not a database\n"; }},
      {"unencrypted SQLite database",
       [](LocalDbFixture& f) {
         // Removes the encrypted file and writes a plain SQLite database at the same path, with a
         // table named rows. The file is a valid database, just not an encrypted one with the
         // vault key.
         fs::remove(f.db_file());
         sqlite3* db = nullptr;
         sqlite3_open(f.db_file().c_str(), &db);
         sqlite3_exec(db, "create table rows (x); insert into rows values (1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"first page overwritten", [](LocalDbFixture& f) {
         // Opening with in|out and without trunc overwrites the first 4096 bytes in place and
         // keeps the length and everything after them.
         std::fstream io(f.db_file(), std::ios::in | std::ios::out | std::ios::binary);
         io.write(std::string(4096, '\x5a').data(), 4096);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // stop() closes the host and the fixture's raw connection before the directory is deleted.
    // Each case then starts from an empty directory with a new vault.
    stop();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    start();
    ASSERT_TRUE(call("local_db_save_rows", {{"table", "notes"}, {"rows", Json::parse(R"([{"id":"n"}])")}})["ok"]);
    // Storing user u1 before the damage lets the later comparison with kEmptyLoad, whose userId is
    // null, show that the replacement dropped the meta data too, not only the rows.
    ASSERT_TRUE(call("local_db_reset", {{"userId", "u1"}})["ok"]);
    stop();
    c.damage(*this);
    start();
    EXPECT_EQ(load(), kEmptyLoad);
    ASSERT_TRUE(call("local_db_save_rows", {{"table", "notes"}, {"rows", Json::parse(R"([{"id":"fresh"}])")}})["ok"]);
    stop();
    // After the fresh write the file is encrypted again. raw() opens a new connection (stop closed
    // the old one) with whatever key is in the vault now, so the fresh file must match the key the
    // host used.
    EXPECT_NE(file_head(15), kSqliteHeader);
    EXPECT_EQ(raw("select id from rows"), (std::vector<RawRow>{{"fresh"}}));
  }
}

TEST_F(LocalDb, FileUsesPageSize4096AndTheVersion4Iterations) {
  start();
  ASSERT_TRUE(call("local_db_set_cursor", {{"cursor", 1}})["ok"]);
  stop();
  // A whole number of 4096-byte pages; for example a three-page file is 12288 bytes.
  EXPECT_EQ(fs::file_size(db_file()) % 4096, 0u);
  // Keyed with the engine's own defaults only, the file must not open when
  // those defaults differ from the settings the host applies (SQLCipher 3.x).
  sqlite3* db = nullptr;
  // Opened read-only so the probe cannot change the file the host wrote.
  ASSERT_EQ(sqlite3_open_v2(db_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Only the key is given here. Unlike raw() in the fixture, no cipher_page_size or kdf_iter is
  // set, so the engine's defaults apply.
  std::string key = "PRAGMA key = '" + db_key().value() + "'";
  sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
  int rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  if (cipher_major(db) < 4) {
    EXPECT_NE(rc, SQLITE_OK);
  } else {
    EXPECT_EQ(rc, SQLITE_OK);  // 4.x: the host changes nothing, defaults open it
  }
  sqlite3_close(db);
}

TEST_F(LocalDb, StoredTextThatIsNotJsonFailsTheWholeLoad) {
  start();
  // Two rows, ok and bad. Each case damages only bad, and its repair removes or clears it, so ok
  // is the only row left at the end.
  ASSERT_TRUE(call("local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"ok"},{"id":"bad"}])")}})["ok"]);
  struct Case {
    const char* name;
    const char* damage;
    const char* repair;
  };
  const Case cases[] = {
      {"row", "update rows set data = '{\"id\":\"bad\",' where id = 'bad'", "delete from rows where id = 'bad'"},
      {"mutation", "insert into outbox (pos, mutation) values (0, 'not json')", "delete from outbox"},
      // The answer splices stored texts in as they stand: a text that is
      // more than one value must not add rows or break out of its array.
      {"row with a second value",
       "insert or replace into rows (tbl, id, data) values ('tasks', 'bad', '{\"id\":\"bad\"},{\"id\":\"injected\"}')",
       "delete from rows where id = 'bad'"},
      {"row closing its array", "insert or replace into rows (tbl, id, data) values ('tasks', 'bad', '{\"id\":\"bad\"}]')",
       "delete from rows where id = 'bad'"},
      {"empty row", "insert or replace into rows (tbl, id, data) values ('tasks', 'bad', '')", "delete from rows where id = 'bad'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage is written through the fixture's own connection while the host keeps its
    // connection open.
    raw(c.damage);
    Json reply = call("local_db_load");
    EXPECT_FALSE(reply["ok"].get<bool>());
    // Any unparsable stored text fails the whole load with a parse error, instead of the bad row
    // being skipped.
    EXPECT_NE(reply["error"].get<std::string>().find("parse error"), std::string::npos) << reply.dump();
    // A failed load carries no partial content: value is absent or null.
    EXPECT_FALSE(reply.contains("value") && !reply["value"].is_null());
    // The connection and the lock are fine: the next command works.
    raw(c.repair);
    // After the repair the same command succeeds, so the failure left neither the connection nor
    // the state lock broken.
    Json again = call("local_db_load");
    EXPECT_TRUE(again["ok"].get<bool>()) << again.dump();
  }
  // Only the ok row remains. Nothing from the injected texts, such as the extra injected object,
  // survived into a later load.
  EXPECT_EQ(load()["rows"].dump(), R"({"tasks":[{"id":"ok"}]})");
}

TEST_F(LocalDb, StoredNumbersBeyondSixtyFourBitsStillLoad) {
  start();
  ASSERT_TRUE(call("local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"big"}])")}})["ok"]);
  // The stored number has 30 digits, beyond the 20 digits of the largest unsigned 64-bit value, so
  // it can't load as a 64-bit integer.
  raw("update rows set data = '{\"id\":\"big\",\"n\":123456789012345678901234567890}' where id = 'big'");
  Json rows = load()["rows"]["tasks"];
  ASSERT_EQ(rows.size(), 1u);
  // is_number accepts integer, unsigned and floating values, so the test only requires that the
  // value loads as some number.
  EXPECT_TRUE(rows[0]["n"].is_number()) << rows.dump();
}

// One host, one sequence of commands; after each step the whole stored
// content is compared. A failed step must leave it exactly as before.
struct Step {
  const char* name;
  const char* cmd;
  // Arguments sent as they stand, including wrongly typed ones, to reach the argument checks.
  Json args;
  // Compared exactly with the reply's error text.
  const char* error;     // nullptr: must succeed
  // Expected values build up across steps: nullptr keeps the previous expectation, which is how a
  // refused step is shown to change nothing.
  const char* rows_after;  // the "rows" member of a load afterwards, or nullptr: unchanged
};

TEST_F(LocalDb, RowCommands) {
  // An id of 100000 characters. Its step is checked on its own below, so the expected dumps need
  // not spell it out.
  const std::string huge_id(100000, 'h');
  // Steps run in order on one host, and each one's expectation includes the effects of earlier
  // steps. For example, rows sent as b then a load as a then b, tables load in name order (lists,
  // notes, tasks), and a refused batch such as "one row without id" leaves even its valid row c
  // unstored.
  const Step steps[] = {
      {"empty batch", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::array()}}, nullptr, "{}"},
      {"two rows", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"b","n":1},{"id":"a","t":"A"}])")}},
       nullptr, R"({"tasks":[{"id":"a","t":"A"},{"id":"b","n":1}]})"},
      {"one row without id", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},{"t":"no id"}])")}},
       "row_without_id", nullptr},
      {"number id", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},{"id":5}])")}},
       "row_without_id", nullptr},
      {"huge number id", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},{"id":1e308}])")}},
       "row_without_id", nullptr},
      {"null id", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},{"id":null}])")}},
       "row_without_id", nullptr},
      {"object id", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},{"id":{"id":"x"}}])")}},
       "row_without_id", nullptr},
      {"element not an object", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},"c"])")}},
       "row_without_id", nullptr},
      {"element null", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"c"},null])")}},
       "row_without_id", nullptr},
      {"table in other case", "local_db_save_rows", {{"table", "Tasks"}, {"rows", Json::parse(R"([{"id":"c"}])")}},
       "unknown_table", nullptr},
      {"table with space", "local_db_save_rows", {{"table", "tasks "}, {"rows", Json::parse(R"([{"id":"c"}])")}},
       "unknown_table", nullptr},
      {"internal table name", "local_db_save_rows", {{"table", "rows"}, {"rows", Json::parse(R"([{"id":"c"}])")}},
       "unknown_table", nullptr},
      {"empty table name", "local_db_save_rows", {{"table", ""}, {"rows", Json::array()}}, "unknown_table", nullptr},
      {"SQL in table name", "local_db_save_rows", {{"table", "tasks'; drop table rows; --"}, {"rows", Json::array()}},
       "unknown_table", nullptr},
      {"rows not an array", "local_db_save_rows", {{"table", "tasks"}, {"rows", Json::object()}},
       "invalid args `rows` for command `local_db_save_rows`: invalid type: object, expected an array", nullptr},
      {"table not a string", "local_db_save_rows", {{"table", 7}, {"rows", Json::array()}},
       "invalid args `table` for command `local_db_save_rows`: invalid type: number, expected a string", nullptr},
      {"rows missing", "local_db_save_rows", {{"table", "tasks"}},
       "invalid args `rows` for command `local_db_save_rows`: missing required key rows", nullptr},
      {"existing row replaced, member order kept", "local_db_save_rows",
       {{"table", "tasks"}, {"rows", Json::parse(R"([{"z":1,"id":"a","a":[1,{"b":null}]}])")}}, nullptr,
       R"({"tasks":[{"z":1,"id":"a","a":[1,{"b":null}]},{"id":"b","n":1}]})"},
      {"same id twice: the later wins", "local_db_save_rows",
       {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"d","v":1},{"id":"d","v":2}])")}}, nullptr,
       R"({"tasks":[{"z":1,"id":"a","a":[1,{"b":null}]},{"id":"b","n":1},{"id":"d","v":2}]})"},
      {"other tables", "local_db_save_rows", {{"table", "notes"}, {"rows", Json::parse(R"([{"id":"n1"}])")}}, nullptr,
       R"({"notes":[{"id":"n1"}],"tasks":[{"z":1,"id":"a","a":[1,{"b":null}]},{"id":"b","n":1},{"id":"d","v":2}]})"},
      {"lists", "local_db_save_rows", {{"table", "lists"}, {"rows", Json::parse(R"([{"id":"l1"}])")}}, nullptr,
       R"({"lists":[{"id":"l1"}],"notes":[{"id":"n1"}],"tasks":[{"z":1,"id":"a","a":[1,{"b":null}]},{"id":"b","n":1},{"id":"d","v":2}]})"},
      {"delete: absent id is no error", "local_db_delete_rows", {{"table", "tasks"}, {"ids", {"b", "missing", "d"}}}, nullptr,
       R"({"lists":[{"id":"l1"}],"notes":[{"id":"n1"}],"tasks":[{"z":1,"id":"a","a":[1,{"b":null}]}]})"},
      {"delete: other table untouched", "local_db_delete_rows", {{"table", "projects"}, {"ids", {"n1", "l1"}}}, nullptr, nullptr},
      {"delete: unknown table", "local_db_delete_rows", {{"table", "Notes"}, {"ids", {"n1"}}}, "unknown_table", nullptr},
      {"delete: non-string id", "local_db_delete_rows", {{"table", "notes"}, {"ids", {"n1", 5}}},
       "invalid args `ids` for command `local_db_delete_rows`: invalid type: array, expected an array of strings", nullptr},
      {"replace: refused row keeps the table", "local_db_replace_table",
       {{"table", "lists"}, {"rows", Json::parse(R"([{"id":"l2"},{"x":1}])")}}, "row_without_id", nullptr},
      {"replace: unknown table", "local_db_replace_table", {{"table", "list"}, {"rows", Json::array()}}, "unknown_table", nullptr},
      {"replace: new content", "local_db_replace_table", {{"table", "lists"}, {"rows", Json::parse(R"([{"id":"l3"},{"id":"l2"}])")}},
       nullptr, R"({"lists":[{"id":"l2"},{"id":"l3"}],"notes":[{"id":"n1"}],"tasks":[{"z":1,"id":"a","a":[1,{"b":null}]}]})"},
      {"replace: empty array empties that table only", "local_db_replace_table", {{"table", "tasks"}, {"rows", Json::array()}},
       nullptr, R"({"lists":[{"id":"l2"},{"id":"l3"}],"notes":[{"id":"n1"}]})"},
      {"huge id", "local_db_save_rows", {{"table", "clients"}, {"rows", Json::array({Json{{"id", huge_id}}})}}, nullptr, nullptr},
  };
  start();
  // Starts as an empty object, matching the "{}" expected after the first, empty batch.
  Json rows = Json::object();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    Json reply = call(s.cmd, s.args);
    if (s.error) {
      EXPECT_FALSE(reply["ok"].get<bool>());
      EXPECT_EQ(reply["error"], s.error);
    } else {
      EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump().substr(0, 300);
      // Successful row commands answer a null value.
      EXPECT_EQ(reply["value"], nullptr);
    }
    if (s.rows_after) rows = Json::parse(s.rows_after);
    Json loaded = load();
    // The huge-id step only checks that the clients table holds that one row. continue skips the
    // dump comparison because rows, still at the previous expectation, has no clients table.
    if (std::string(s.name) == "huge id") {
      ASSERT_EQ(loaded["rows"]["clients"].size(), 1u);
      EXPECT_EQ(loaded["rows"]["clients"][0]["id"], huge_id);
      continue;
    }
    // Comparing dumps makes the table order and each row's member order part of the check, as in
    // the row whose z comes before id.
    EXPECT_EQ(loaded["rows"].dump(), rows.dump());
  }
  // The stored text is the compact form of exactly what was sent.
  EXPECT_EQ(raw("select data from rows where tbl = 'notes'"), (std::vector<RawRow>{{R"({"id":"n1"})"}}));
}

TEST_F(LocalDb, OutboxIsReplacedWhole) {
  start();
  struct Case {
    const char* mutations;
    // Each stored row holds its position and the mutation's compact JSON, both read back as text.
    std::vector<RawRow> stored;  // (pos, mutation)
  };
  // Each save replaces the whole outbox. The one-element case after three elements leaves only
  // position 0, so positions 1 and 2 are deleted. Elements need not be objects: the string two is
  // stored with its quotes, and null as the text null.
  const Case cases[] = {
      {"[]", {}},
      {R"([{"client_id":"m1"},{"client_id":"m2","ops":[]},{"client_id":"m3"}])",
       {{"0", R"({"client_id":"m1"})"}, {"1", R"({"client_id":"m2","ops":[]})"}, {"2", R"({"client_id":"m3"})"}}},
      {R"([{"client_id":"m9"}])", {{"0", R"({"client_id":"m9"})"}}},
      {R"([1,"two",null,[3]])", {{"0", "1"}, {"1", R"("two")"}, {"2", "null"}, {"3", "[3]"}}},
      {"[]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mutations);
    Json mutations = Json::parse(c.mutations);
    ASSERT_TRUE(call("local_db_save_outbox", {{"mutations", mutations}})["ok"].get<bool>());
    EXPECT_EQ(load()["outbox"], mutations);
    EXPECT_EQ(raw("select pos, mutation from outbox order by pos"), c.stored);
  }
  // mutations passed as the string "[]" is refused by type and is not parsed as JSON.
  Json refused = call("local_db_save_outbox", {{"mutations", "[]"}});
  EXPECT_EQ(refused["error"], "invalid args `mutations` for command `local_db_save_outbox`: invalid type: string, expected an array");
}

TEST_F(LocalDb, CursorRoundTrips) {
  start();
  struct Case {
    Json cursor;
    // The expected text in meta, or nullopt for a NULL value.
    std::optional<std::string> stored;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this case passes only if
  // the cursor never goes through a double. 12.0 is a float with no fraction and is accepted as
  // 12, while 1.5 below is refused.
  const Case cases[] = {
      {-5, "-5"},
      {nullptr, std::nullopt},
      {0, "0"},
      {9007199254740993LL, "9007199254740993"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {12.0, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor.dump());
    ASSERT_TRUE(call("local_db_set_cursor", {{"cursor", c.cursor}})["ok"].get<bool>());
    // A null cursor still leaves a cursor row in meta, with a NULL value.
    EXPECT_EQ(raw("select value from meta where key = 'cursor'"), (std::vector<RawRow>{{c.stored}}));
    // A float cursor loads back as an integer, so 12.0 is expected as int64 12.
    EXPECT_EQ(load()["cursor"], c.cursor.is_number_float() ? Json(int64_t(c.cursor.get<double>())) : c.cursor);
  }
  // Refused before anything is stored.
  ASSERT_TRUE(call("local_db_set_cursor", {{"cursor", 7}})["ok"].get<bool>());
  // The third value is one above the largest int64 and is refused as out of range, not by type.
  const std::pair<Json, const char*> refused[] = {
      {1.5, "invalid args `cursor` for command `local_db_set_cursor`: invalid type: number, expected an integer"},
      {"5", "invalid args `cursor` for command `local_db_set_cursor`: invalid type: string, expected an integer"},
      {Json::parse("9223372036854775808"),
       "invalid args `cursor` for command `local_db_set_cursor`: invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& [cursor, error] : refused) {
    EXPECT_EQ(call("local_db_set_cursor", {{"cursor", cursor}})["error"], error);
    EXPECT_EQ(load()["cursor"], 7);
  }
  // Stored texts that are not a signed 64-bit decimal load as null. They are
  // written beside the running host, which reads them on its next load.
  const std::pair<const char*, Json> texts[] = {
      {"12a", nullptr}, {"+7", 7}, {"-0", 0}, {"", nullptr}, {"-", nullptr}, {" 5", nullptr}, {"5 ", nullptr},
      {"0x10", nullptr}, {"1e3", nullptr}, {"9223372036854775808", nullptr},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()}, {"007", 7},
  };
  for (const auto& [text, expected] : texts) {
    SCOPED_TRACE(text);
    // The text is bound as parameter ?1 so that values such as an empty string are stored as text
    // exactly as written.
    raw("insert or replace into meta (key, value) values ('cursor', ?1)", {std::string(text)});
    EXPECT_EQ(load()["cursor"], expected);
  }
}

TEST_F(LocalDb, ResetWithAndWithoutUser) {
  // null, u1 and the empty string. The empty string must be stored as "" and loaded as "", not
  // treated like null.
  for (const Json& user : {Json(nullptr), Json("u1"), Json("")}) {
    SCOPED_TRACE(user.dump());
    stop();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    start();
    // A first reset stores the user previous, so the reset under test replaces an existing user.
    ASSERT_TRUE(call("local_db_reset", {{"userId", "previous"}})["ok"]);
    ASSERT_TRUE(call("local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"t"}])")}})["ok"]);
    ASSERT_TRUE(call("local_db_save_rows", {{"table", "profiles"}, {"rows", Json::parse(R"([{"id":"p"}])")}})["ok"]);
    ASSERT_TRUE(call("local_db_save_outbox", {{"mutations", Json::parse(R"([{"client_id":"m"}])")}})["ok"]);
    ASSERT_TRUE(call("local_db_set_cursor", {{"cursor", 99}})["ok"]);
    Json reply = call("local_db_reset", {{"userId", user}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    Json expected = kEmptyLoad;
    expected["userId"] = user;
    EXPECT_EQ(load(), expected);
    // After a reset, meta holds exactly one row, user_id, with NULL for a null user. The cursor
    // row set to 99 is gone.
    EXPECT_EQ(raw("select key, value from meta"),
              (std::vector<RawRow>{{"user_id", user.is_null() ? std::nullopt : std::optional<std::string>(user)}}));
  }
  EXPECT_EQ(call("local_db_reset", Json::object())["error"],
            "invalid args `userId` for command `local_db_reset`: missing required key userId");
  EXPECT_EQ(call("local_db_reset", {{"userId", 5}})["error"],
            "invalid args `userId` for command `local_db_reset`: invalid type: number, expected a string");
}

// --- in process: failure paths that need a hand on the host -----------------

class LocalDbInProcess : public ::testing::Test {
 protected:
  // The host is started in the constructor, so each test can send commands at once.
  LocalDbInProcess() : host(sim, builtin_config()) { host.start(); }
  Outcome call(const std::string& cmd, const Json& args = Json::object()) {
    Outcome out;
    // Sends the command as coming from the panel window. The outcome arrives through the callback
    // into out, which keeps its default if the callback has not run by the time invoke returns.
    host.invoke("panel", cmd, args, [&out](const Outcome& o) { out = o; });
    return out.materialise();
  }
  // sim is declared before host, so it is constructed first and is passed to host already built.
  // It is also destroyed after host.
  platform::sim::SimPlatform sim;
  Host host;
};

TEST_F(LocalDbInProcess, VaultFailureLeavesTheSlotEmptyAndTheNextCommandRetries) {
  // From here on the sim's credential store fails with this text.
  sim.control("credential_failure", {{"text", "store locked"}});
  Outcome failed = call("local_db_load");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "Platform secure storage failure: store locked");
  // No database file is created when the key can't be read.
  EXPECT_FALSE(fs::exists(host.context().local_data_dir / "local.db"));
  sim.control("credential_failure", {{"text", ""}});
  // After the failure is cleared the same command succeeds, so the failed attempt cached nothing.
  EXPECT_EQ(call("local_db_load").value, kEmptyLoad);
}

TEST_F(LocalDbInProcess, DirectoryProblemsAreAnsweredAsText) {
  fs::path blocked = host.context().local_data_dir;
  fs::create_directories(blocked.parent_path());
  // A plain file at the data directory's path, so creating the directory fails.
  std::ofstream(blocked) << "a file where the directory should be";
  Outcome out = call("local_db_load");
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.error.empty());
  fs::remove(blocked);
  // Once the blocking file is removed the next load succeeds, because the failed open was not
  // remembered.
  EXPECT_TRUE(call("local_db_load").ok);  // nothing was cached: the next command opens

  host.context().local_data_dir.clear();
  platform::sim::SimPlatform other;
  Host unresolved(other, builtin_config());
  // Cleared before start on a second host with its own sim, so this host has no data folder at all
  // and answers with the fixed text below.
  unresolved.context().local_data_dir.clear();
  unresolved.start();
  Outcome none;
  unresolved.invoke("panel", "local_db_load", Json::object(), [&none](const Outcome& o) { none = o; });
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "the local application data folder is unknown");
}

TEST_F(LocalDbInProcess, PoisonedLockIsReported) {
  ASSERT_TRUE(call("local_db_load").ok);
  // Poisons the state after a successful load, so the database is already open when the commands
  // below run.
  host.context().states.get<store::LocalDbState>().poison();
  for (const char* cmd : {"local_db_load", "local_db_set_cursor"}) {
    // The load needs no arguments, while set_cursor needs a valid cursor so that argument checking
    // passes and the poisoned lock is reached.
    Outcome out = call(cmd, cmd == std::string("local_db_load") ? Json::object() : Json{{"cursor", 1}});
    EXPECT_EQ(out.error, "poisoned lock: another task failed inside") << cmd;
  }
}

TEST_F(LocalDbInProcess, InvalidUtf8InARowIsRefusedAndLosesNothing) {
  // The bridge's parser refuses invalid UTF-8; a value built in process can
  // still carry it, and it must not reach the file.
  ASSERT_TRUE(call("local_db_save_rows", {{"table", "tasks"}, {"rows", Json::parse(R"([{"id":"keep"}])")}}).ok);
  // Each batch has a valid first row and then a row carrying bytes that are not valid UTF-8, once
  // in a member value and once in the id. Refusing the whole batch keeps row x out too.
  const Json bad_rows[] = {
      Json::array({Json{{"id", "x"}}, Json{{"id", "y"}, {"title", std::string("\xff\xfe", 2)}}}),
      Json::array({Json{{"id", "x"}}, Json{{"id", std::string("\xc0\xaf", 2)}}}),
  };
  for (const auto& rows : bad_rows) {
    Outcome out = call("local_db_save_rows", {{"table", "tasks"}, {"rows", rows}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("invalid UTF-8"), std::string::npos) << out.error;
    // The same batch sent to replace_table is refused before the table is emptied, so keep
    // survives.
    Outcome replaced = call("local_db_replace_table", {{"table", "tasks"}, {"rows", rows}});
    EXPECT_FALSE(replaced.ok);
  }
  // An outbox element that is an invalid UTF-8 string is refused as well, leaving the outbox
  // empty.
  Outcome outbox = call("local_db_save_outbox", {{"mutations", Json::array({std::string("\xff", 1)})}});
  EXPECT_FALSE(outbox.ok);
  Json loaded = call("local_db_load").value;
  EXPECT_EQ(loaded["rows"].dump(), R"({"tasks":[{"id":"keep"}]})");
  EXPECT_EQ(loaded["outbox"], Json::array());
}

}  // namespace
}  // namespace tovira
