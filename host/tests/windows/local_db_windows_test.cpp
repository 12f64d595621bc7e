// The encrypted local database as the Windows build has it (SQLite3 Multiple
// Ciphers in its SQLCipher scheme), run under Wine by the Windows test run:
// written, closed and opened again in a folder whose name is not ASCII (a
// profile like C:\Users\Jürgen), its bytes on disk unreadable without the
// key, and a file that does not open with the key moved aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/json.h"
#include "platform/os_text.h"
#include "store/local_db.h"

namespace {

namespace fs = std::filesystem;
using tovira::Json;
using tovira::store::LocalDb;

// A new folder under the temporary folder, its name `utf8_leaf` and a random
// suffix; removed when the test ends.
class Folder {
 public:
  explicit Folder(const std::string& utf8_leaf) {
    std::random_device rd;
    path_ = fs::temp_directory_path() / tovira::platform::utf8_to_path(utf8_leaf + "-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

tovira::store::KeySource key(const std::string& k) {
  return [k] { return k; };
}

TEST(LocalDbWindows, WritesEncryptedAndReadsBackInAFolderWhoseNameIsNotAscii) {
  Folder dir("Jürgen Łódź 東京");
  {
    auto db = LocalDb::open(dir.path(), key("erster Schlüssel"));
    EXPECT_NE(db->cipher_version().find("Multiple Ciphers"), std::string::npos) << db->cipher_version();
    db->save_rows("tasks", Json::parse(R"([{"id":"t1","title":"Überweisung prüfen"}])"));
    db->save_outbox(Json::parse(R"([{"client_id":"m1"}])"));
  }
  ASSERT_TRUE(fs::exists(dir.path() / "local.db"));
  std::ifstream file(dir.path() / "local.db", std::ios::binary);
  std::string head(16, '\0');
  file.read(head.data(), 16);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16)) << "the file is a plain SQLite file";

  auto again = LocalDb::open(dir.path(), key("erster Schlüssel"));
  EXPECT_EQ(again->load(), Json::parse(
      R"({"rows":{"tasks":[{"id":"t1","title":"Überweisung prüfen"}]},"outbox":[{"client_id":"m1"}],"cursor":null,"userId":null})"));
}

TEST(LocalDbWindows, AFileTheKeyDoesNotOpenIsMovedAsideAndAFreshOneTakesItsPlace) {
  Folder dir("tovira-key");
  LocalDb::open(dir.path(), key("a"))->save_rows("tasks", Json::parse(R"([{"id":"t1"}])"));
  auto db = LocalDb::open(dir.path(), key("b"));
  EXPECT_EQ(db->load()["rows"], Json::object());
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (tovira::platform::path_to_utf8(entry.path().filename()).rfind(tovira::store::kCorruptPrefix, 0) == 0) ++aside;
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
