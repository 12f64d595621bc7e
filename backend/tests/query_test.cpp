// Table reads straight on the store: a read of every readable column answers
// from the row's stored readable copy, which must say exactly what the column
// by column answer says; rows of an older store without that copy still read.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "rest/query.h"
#include "store/tables.h"

using namespace tovira::backend;

namespace {

const std::string kUser = "11111111-1111-4111-8111-111111111111";
const std::string kTaskCols =
    "id,created_by,assignee_id,project_id,list_id,parent_task_id,title,notes,status,priority,due_date,due_time,"
    "duration_min,recurrence_rule,source,source_ref,sort_key,completed_at,created_at,deleted_at,field_clock";

json read(Store& store, const std::string& query) {
  RestQuery q(store);
  Response r = q.get("tasks", query, kUser);
  EXPECT_EQ(r.status, 200) << r.body;
  return json::parse(r.body);
}

std::string temp_path() {
  std::random_device rd;
  return (std::filesystem::temp_directory_path() / ("tovira-query-" + std::to_string(rd()) + ".db")).string();
}

json task(const std::string& id_tail, json fields) {
  json row = {{"id", "22222222-2222-4222-8222-" + id_tail}, {"created_by", kUser}};
  row.update(fields);
  return row;
}

}  // namespace

// Each row, read by the change feed's select (the stored copy) and by the same
// columns in another order (built column by column), gives the same object.
TEST(FullRowRead, AnswersWhatTheColumnByColumnReadAnswers) {
  struct Case {
    const char* name;
    json row;
  };
  const std::vector<Case> cases = {
      {"every column set",
       task("000000000001", {{"assignee_id", kUser}, {"title", "Alle Felder"}, {"notes", "n"}, {"status", "done"},
                             {"priority", 3}, {"due_date", "2026-12-24"}, {"due_time", "09:30"}, {"duration_min", 45},
                             {"recurrence_rule", "FREQ=WEEKLY"}, {"source", "mail"},
                             {"source_ref", {{"message", "<a@b>"}, {"n", 1.5}}}, {"sort_key", "a0"},
                             {"completed_at", "2026-12-14T05:00:00.000Z"}, {"created_at", "2026-12-13T05:00:00.000Z"},
                             {"deleted_at", nullptr}, {"field_clock", {{"title", "0001765000000000:0000:abcdefgh"}}}})},
      {"few columns: the others answer null", task("000000000002", {{"title", "Kurz"}, {"field_clock", json::object()}})},
      {"no field_clock: answers {}", task("000000000003", {{"title", "ohne Uhr"}})},
      {"text that needs escaping",
       task("000000000004", {{"title", "Zeile\n\"Zitat\" \\ Jürgen 東京 \u0001"}, {"notes", "</script>"}})},
      {"a write-only column stays out",
       task("000000000005", {{"title", "Wiederholung"}, {"recurrence_origin_id", "33333333-3333-4333-8333-333333333333"}})},
  };
  Store store(":memory:");
  {
    std::lock_guard lock(store.mutex());
    for (const auto& c : cases) store.put_row("tasks", c.row["id"], c.row);
  }
  json stored = read(store, "select=" + kTaskCols + ",server_seq&order=server_seq");
  json built = read(store, "select=server_seq," + kTaskCols + "&order=server_seq");
  json star = read(store, "select=*&order=server_seq");
  ASSERT_EQ(stored.size(), cases.size());
  ASSERT_EQ(built.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(stored[i], built[i]);
    EXPECT_EQ(star[i], built[i]);
    EXPECT_FALSE(stored[i].contains("recurrence_origin_id"));
    EXPECT_EQ(stored[i]["title"], cases[i].row["title"]);
    EXPECT_TRUE(stored[i]["server_seq"].is_number_integer());
    EXPECT_EQ(stored[i].size(), 22u);  // 20 columns, field_clock, server_seq
  }
  EXPECT_EQ(stored[2]["field_clock"], json::object());
  EXPECT_TRUE(stored[1]["notes"].is_null());
}

// A store written before rows kept their readable copy: opening it adds the
// column, its rows still read in full, and a row written again gets its copy.
TEST(FullRowRead, RowsOfAnOlderStoreWithoutTheCopy) {
  const std::string path = temp_path();
  json old_row = task("000000000010", {{"title", "alt"}, {"recurrence_origin_id", "33333333-3333-4333-8333-333333333333"},
                                       {"field_clock", {{"title", "0001765000000000:0000:abcdefgh"}}}});
  {
    Db db(path);
    db.exec(
        "CREATE TABLE rows(tbl TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL, server_seq INTEGER NOT NULL,"
        " s_user TEXT, s_user2 TEXT, s_project TEXT, s_client TEXT, PRIMARY KEY(tbl, id)) WITHOUT ROWID;");
    auto st = db.prepare("INSERT INTO rows(tbl,id,data,server_seq,s_user) VALUES('tasks',?1,?2,7,?3)");
    st.bind(1, old_row["id"].get<std::string>()).bind(2, old_row.dump()).bind(3, kUser);
    st.run();
  }
  {
    Store store(path);
    json rows = read(store, "select=" + kTaskCols + ",server_seq");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["title"], "alt");
    EXPECT_EQ(rows[0]["server_seq"], 7);
    EXPECT_TRUE(rows[0]["due_date"].is_null());
    EXPECT_FALSE(rows[0].contains("recurrence_origin_id"));
    {
      std::lock_guard lock(store.mutex());
      json changed = old_row;
      changed["title"] = "neu";
      store.put_row("tasks", changed["id"], changed);
      auto st = store.db().prepare("SELECT readable FROM rows WHERE tbl='tasks'");
      ASSERT_TRUE(st.step());
      EXPECT_EQ(json::parse(st.text(0))["title"], "neu");
    }
  }
  // Opened again: the column is there already and nothing is added twice.
  { Store again(path); }
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
}
