/*
 * Tests the settings file reader and writer: read_object and MemberReader parse a JSON record
 * strictly, and write_pretty writes one back. The local Sample record reads the way every settings
 * record does, so a parse failure, a duplicated key or a wrong-typed member sends the whole record
 * back to its defaults instead of keeping part of what was read. Each test works in its own
 * temporary directory, named by process id and test name, which SetUp clears and TearDown removes.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tovira::settings {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the path, so no two tests of this fixture share a directory, and
    // the process id keeps concurrent test runs apart.
    dir_ = fs::temp_directory_path() / ("tovira-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // SetUp only clears the directory and does not create it. The write test relies on
    // write_pretty to create it, and the read test creates it itself.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A small record with the same reading rules as every settings file:
// {"flag": bool = false, "name": string = "right"}.
struct Sample {
  bool flag = false;
  std::string name = "right";
};

// Reads into a separate record and returns it only if the reader saw no error. With a missing or
// unparsable file, read_object gives nothing and the defaults come back. With {"flag": "yes",
// "name": "left"}, the name is read but r.ok() is false, so the result is flag false and name
// "right", not "left".
Sample read_sample(const fs::path& path) {
  Sample s;
  auto object = read_object(path);
  if (!object) return s;
  MemberReader r(*object);
  Sample read;
  if (auto v = r.boolean("flag")) read.flag = *v;
  if (auto v = r.string("name")) read.name = *v;
  return r.ok() ? read : Sample{};
}

// One table row: the file content, or nullptr for no file, and the flag and name expected after
// reading it.
struct Case {
  const char* label;
  const char* content;  // nullptr: no file
  bool flag;
  const char* name;
};

TEST_F(SettingsFileTest, ReadsRecordsStrictlyAndFallsBackToDefaults) {
  const Case cases[] = {
      {"missing file", nullptr, false, "right"},
      {"empty file", "", false, "right"},
      {"invalid JSON", "{\"flag\": tru", false, "right"},
      {"not an object", "[true]", false, "right"},
      {"duplicated member", "{\"flag\": true, \"flag\": false}", false, "right"},
      {"duplicated member in a nested object", "{\"flag\": true, \"x\": {\"a\": 1, \"a\": 2}}", false,
       "right"},
      {"unknown member ignored", "{\"flag\": true, \"other\": 5}", true, "right"},
      {"wrong member type", "{\"flag\": \"yes\", \"name\": \"left\"}", false, "right"},
      {"null member is a wrong type", "{\"flag\": null, \"name\": \"left\"}", false, "right"},
      {"absent member takes its default", "{\"name\": \"left\"}", false, "left"},
      {"all members", "{\"flag\": true, \"name\": \"left\"}", true, "left"},
      {"same name in sibling objects is fine", "{\"a\": {\"k\": 1}, \"b\": {\"k\": 2}, \"flag\": true}",
       true, "right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The directory is made on every pass so the first case needs no setup. The file is removed so
    // a missing-file case never sees the previous case's content.
    fs::create_directories(dir_);
    fs::path path = dir_ / "sample.json";
    fs::remove(path);
    // The ofstream temporary is destroyed at the end of this statement, which flushes and closes
    // the file before read_sample opens it.
    if (c.content) std::ofstream(path) << c.content;
    Sample s = read_sample(path);
    EXPECT_EQ(s.flag, c.flag);
    EXPECT_EQ(s.name, c.name);
  }
}

TEST_F(SettingsFileTest, WritesPrettyInRecordOrderAndCreatesTheDirectory) {
  fs::path path = dir_ / "nested" / "dock.json";
  Json record = Json::object();
  record["positions"] = Json::object();
  record["collapsed"] = false;
  record["auto_hide"] = true;
  record["side"] = "left";
  ASSERT_TRUE(write_pretty(path, record));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Members come out in insertion order (positions, collapsed, auto_hide, side), not sorted. They
  // are indented by two spaces, an empty object prints as {}, and the text has no trailing
  // newline.
  EXPECT_EQ(text,
            "{\n  \"positions\": {},\n  \"collapsed\": false,\n  \"auto_hide\": true,\n  \"side\": \"left\"\n}");
  // No dock.json.tmp is left beside the file after a successful write.
  EXPECT_FALSE(fs::exists(dir_ / "nested" / "dock.json.tmp"));
}

TEST_F(SettingsFileTest, WriteFailsWhenTheDirectoryCannotBeMade) {
  fs::create_directories(dir_);
  // A plain file named blocker makes dir_/blocker impossible to create as a directory.
  // write_pretty must report false rather than throw, since a throw would fail the test.
  std::ofstream(dir_ / "blocker") << "a file where a directory should be";
  EXPECT_FALSE(write_pretty(dir_ / "blocker" / "x.json", Json::object()));
}

}  // namespace
}  // namespace tovira::settings
