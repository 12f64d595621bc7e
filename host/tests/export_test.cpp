// Saving exports: the name rules, collisions in the Downloads folder, the
// bytes written, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <set>

#include "export/exclusive_file.h"
#include "export/export_name.h"
#include "export/export_save.h"
#include "harness_client.h"
#include "shell_fixture.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using testing::ShellHost;

// Reads the whole file as raw bytes, with no newline translation. A path that cannot be opened
// gives an empty string, because the unopened stream yields no characters.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next line runs. Binary mode keeps CR and LF exactly as given.
void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The names of all entries in `dir` (symbolic links as themselves).
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  // With the error_code overload, a missing directory becomes an end iterator instead of throwing.
  // The result is then an empty set, which the folder-must-not-exist checks rely on.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// The Downloads folder is expected at dir_/Downloads. save sends both arguments to export_save as
// JSON strings. The Outcome carries either the written path in value or a text in error.
class ExportHost : public ShellHost {
 public:
  fs::path downloads() const { return dir_ / "Downloads"; }
  Outcome save(const std::string& name, const std::string& contents) {
    return invoke("export_save", Json{{"fileName", name}, {"contents", contents}});
  }
};

TEST(ExportSave, FileNames) {
  // 76 letters plus ".csv" makes 80 bytes and is accepted; one more letter makes 81 and is
  // refused. For ".json" the base is cut to 75 so the total is 80 again. The limit therefore
  // counts the ending.
  const std::string b76(76, 'a');
  struct Case {
    std::string name;
    bool accepted;
  };
  // The accepted cases use lowercase letters, digits, hyphens and inner dots before a final
  // ".json" or ".csv". The refused ones show uppercase, an uppercase ending, underscore, space and
  // parentheses, path separators, a leading or doubled dot, a trailing dot and non-ASCII bytes.
  // The two NUL cases are built with an explicit length so the bytes after the NUL stay in the
  // string.
  const std::vector<Case> cases = {
      {"tovira-export-2025-03-01.json", true},
      {"time-tracking-2025-03-01.csv", true},
      {"zeiterfassung-2025-03-01.csv", true},
      {"a.csv", true},
      {"x.json.csv", true},
      {b76 + ".csv", true},         // 80 bytes
      {b76 + "a.csv", false},       // 81 bytes
      {b76.substr(1) + ".json", true},  // 80 bytes
      {b76 + ".json", false},       // 81 bytes
      {"", false},
      {"Export.json", false},
      {"export.JSON", false},
      {"export_1.json", false},
      {"a.txt", false},
      {"json", false},
      {".json", false},
      {".hidden.csv", false},
      {"a..json", false},
      {"a.csv.", false},
      {"../x.json", false},
      {"a/b.json", false},
      {"a\\b.json", false},
      {"report (2).csv", false},
      {"r\xC3\xA4" "port.csv", false},
      {std::string("a\0b.json", 8), false},  // must not be cut at the NUL
      {std::string("a.json\0.txt", 11), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pure validator and a full save through the command are checked on the same name, so the
    // two must agree on every case.
    EXPECT_EQ(exporting::is_valid_export_name(c.name), c.accepted);
    // A fresh host for each case, so a file saved by an earlier accepted case cannot push this
    // save to a collision name.
    ExportHost h;
    h.start();
    Outcome o = h.save(c.name, "x");
    if (c.accepted) {
      ASSERT_TRUE(o.ok) << o.error;
      EXPECT_EQ(o.value, (h.downloads() / c.name).string());
      // The listing holds exactly this name, so no temporary or extra file is left beside it.
      EXPECT_EQ(entries(h.downloads()), std::set<std::string>{c.name});
    } else {
      EXPECT_FALSE(o.ok);
      // A refused name gives the fixed text invalid_name, not a system message.
      EXPECT_EQ(o.error, "invalid_name");
      // Nothing written, not even the folder.
      EXPECT_FALSE(fs::exists(h.downloads()));
    }
  }
}

TEST(ExportSave, ArgumentsAreDecodedBeforeTheCommandRuns) {
  // Each set either lacks a key or has one of the wrong type (number, null).
  const std::vector<Json> cases = {
      Json{{"contents", "x"}},
      Json{{"fileName", "a.csv"}},
      Json{{"fileName", 5}, {"contents", "x"}},
      Json{{"fileName", "a.csv"}, {"contents", nullptr}},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.dump());
    ExportHost h;
    h.start();
    Outcome o = h.invoke("export_save", args);
    EXPECT_FALSE(o.ok);
    // The error must name the command. Together with the missing Downloads folder, this shows the
    // request is refused during argument decoding, before any file work.
    EXPECT_NE(o.error.find("export_save"), std::string::npos) << o.error;
    EXPECT_FALSE(fs::exists(h.downloads()));
  }
}

TEST(ExportSave, CollisionNames) {
  // A number of 1 leaves the name unchanged, so visible numbering starts at 2. The " (n)" goes
  // before the last dot only: "x.json.csv" with 3 becomes "x.json (3).csv".
  EXPECT_EQ(exporting::collision_name("report.csv", 1), "report.csv");
  EXPECT_EQ(exporting::collision_name("report.csv", 2), "report (2).csv");
  EXPECT_EQ(exporting::collision_name("a.b.json", 12), "a.b (12).json");
  EXPECT_EQ(exporting::collision_name("x.json.csv", 3), "x.json (3).csv");
}

// What is already in the folder, and the name the save takes. Existing
// entries are never changed, and links are never written through.
TEST(ExportSave, TakenNames) {
  enum Kind { File, Dir, DanglingLink, LinkToDir, LinkToFile };
  struct Entry {
    std::string name;
    Kind kind;
  };
  struct Case {
    const char* label;
    std::vector<Entry> before;
    const char* written;
  };
  // The save takes the first free name in the order plain, (2), (3), and so on, so a gap is
  // filled. With only "report (2).csv" present, the plain name is used. An entry of the exact name
  // counts as taken whatever its kind, including a dangling link. An entry with another ending
  // does not block.
  const std::vector<Case> cases = {
      {"free", {}, "report.csv"},
      {"taken once", {{"report.csv", File}}, "report (2).csv"},
      {"taken twice", {{"report.csv", File}, {"report (2).csv", File}}, "report (3).csv"},
      {"a gap is used first", {{"report (2).csv", File}}, "report.csv"},
      {"gap after the first", {{"report.csv", File}, {"report (3).csv", File}}, "report (2).csv"},
      {"dangling link", {{"report.csv", DanglingLink}}, "report (2).csv"},
      {"link to a directory", {{"report.csv", LinkToDir}}, "report (2).csv"},
      {"link to a file", {{"report.csv", LinkToFile}}, "report (2).csv"},
      {"directory", {{"report.csv", Dir}}, "report (2).csv"},
      {"other ending does not count", {{"report.json", File}}, "report.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExportHost h;
    h.start();
    fs::create_directories(h.downloads());
    // The links point into this folder outside Downloads. target.csv holds "old", so a write
    // through a link would show up either as a changed file or as a new entry here.
    const fs::path elsewhere = h.dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    write_bytes(elsewhere / "target.csv", "old");
    for (const auto& e : c.before) {
      const fs::path p = h.downloads() / e.name;
      switch (e.kind) {
        case File: write_bytes(p, "old"); break;
        case Dir: fs::create_directory(p); break;
        // missing.csv is never created. If the save followed the link, it would appear in
        // elsewhere and the last listing check would fail.
        case DanglingLink: fs::create_symlink(elsewhere / "missing.csv", p); break;
        case LinkToDir: fs::create_directory_symlink(elsewhere, p); break;
        case LinkToFile: fs::create_symlink(elsewhere / "target.csv", p); break;
      }
    }
    Outcome o = h.save("report.csv", "new");
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, (h.downloads() / c.written).string());
    EXPECT_EQ(read_bytes(h.downloads() / c.written), "new");
    // The expected listing is every entry that was there before plus the one new name, and nothing
    // else.
    std::set<std::string> expected{c.written};
    for (const auto& e : c.before) {
      expected.insert(e.name);
      if (e.kind == File) {
        EXPECT_EQ(read_bytes(h.downloads() / e.name), "old");
      }
      if (e.kind == Dir) {
        // An empty directory shows the save did not create anything inside an entry of the same
        // name.
        EXPECT_TRUE(fs::is_empty(h.downloads() / e.name));
      }
    }
    EXPECT_EQ(entries(h.downloads()), expected);
    // Nothing was created or changed through a link.
    EXPECT_EQ(entries(elsewhere), std::set<std::string>{"target.csv"});
    EXPECT_EQ(read_bytes(elsewhere / "target.csv"), "old");
  }
}

TEST(ExportSave, RepeatedSavesCountUp) {
  // One host for all three saves, so each save sees the files left by the one before.
  ExportHost h;
  h.start();
  for (const char* expected : {"report.csv", "report (2).csv", "report (3).csv"}) {
    Outcome o = h.save("report.csv", expected);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, (h.downloads() / expected).string());
  }
  // Every save kept its own contents.
  for (const char* name : {"report.csv", "report (2).csv", "report (3).csv"}) {
    // Each save wrote its own expected name as contents. Reading each name back proves no later
    // save overwrote an earlier file.
    EXPECT_EQ(read_bytes(h.downloads() / name), name);
  }
}

TEST(ExportSave, ContentsAreWrittenByteForByte) {
  // The cases cover line endings that text mode could change, a NUL that a C-string copy would cut
  // off, an empty body, and a payload over 3 MiB with an odd tail.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"BOM and CR LF", "\xEF\xBB\xBF" "Aufgabe;Minuten\r\nEinkaufen;30\r\n"},
      {"LF only, no final break", "a\nb"},
      {"lone CR", "a\rb\r"},
      {"umlauts and emoji", "{\n  \"title\": \"Grüße \xF0\x9F\x98\x80\"\n}\n"},
      {"NUL inside", std::string("a\0b", 3)},
      {"large", std::string(3 * 1024 * 1024 + 17, 'z')},
  };
  for (const auto& [label, contents] : cases) {
    SCOPED_TRACE(label);
    ExportHost h;
    h.start();
    Outcome o = h.save("data.json", contents);
    ASSERT_TRUE(o.ok) << o.error;
    const fs::path p = h.downloads() / "data.json";
    // Comparing the size first gives a readable failure for truncation. The byte comparison below
    // uses EXPECT_TRUE so a mismatch in the large case does not print megabytes.
    EXPECT_EQ(fs::file_size(p), contents.size());
    EXPECT_TRUE(read_bytes(p) == contents);
  }
}

TEST(ExportSave, DownloadsFolderIsCreatedWithItsParents) {
  const fs::path root = testing::fresh_test_dir();
  const fs::path downloads = root / "home" / "user" / "Downloads";
  // save_export is called directly with no host, and none of home, user or Downloads exists yet.
  EXPECT_EQ(exporting::save_export(downloads, "a.csv", "x"), (downloads / "a.csv").string());
  EXPECT_EQ(read_bytes(downloads / "a.csv"), "x");
  fs::remove_all(root);
}

TEST(ExportSave, AnswerIsAFullPathForARelativeFolder) {
  const fs::path root = testing::fresh_test_dir();
  const fs::path cwd = fs::current_path();
  // The working directory is changed for the call only. EXPECT_NO_THROW catches any exception, so
  // it is restored before the path comparison. The expected absolute answer shows a relative
  // folder is resolved against the directory current at save time.
  fs::current_path(root);
  std::string answer;
  EXPECT_NO_THROW(answer = exporting::save_export("Downloads", "a.csv", "x"));
  fs::current_path(cwd);
  EXPECT_EQ(answer, (root / "Downloads" / "a.csv").string());
  fs::remove_all(root);
}

TEST(ExportSave, DownloadsFolderFailures) {
  ExportHost h;
  h.start();
  // A file where the folder should be: the system's message, nothing written.
  write_bytes(h.downloads(), "not a folder");
  Outcome o = h.save("a.csv", "x");
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(o.error.empty());
  EXPECT_NE(o.error, "invalid_name");
  // The file is left with its old contents.
  EXPECT_EQ(read_bytes(h.downloads()), "not a folder");

  // No Downloads folder known at all.
  h.host.context().downloads_dir.clear();
  o = h.save("a.csv", "x");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, exporting::kNoDownloadsText);
}

TEST(ExportSave, EveryCollisionNameTaken) {
  const fs::path dir = testing::fresh_test_dir();
  write_bytes(dir / "r.csv", "old");
  // The plain name and every number from 2 up to kMaxCollisionNumber are filled, so no candidate
  // name is left.
  for (int n = 2; n <= exporting::kMaxCollisionNumber; ++n) {
    write_bytes(dir / exporting::collision_name("r.csv", n), "old");
  }
  const auto before = entries(dir);
  try {
    exporting::save_export(dir, "r.csv", "x");
    ADD_FAILURE() << "saved although every name was taken";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), exporting::kNoFreeNameText);
  }
  // The listing is unchanged after the throw, so the failed search left no file behind.
  EXPECT_EQ(entries(dir), before);
  fs::remove_all(dir);
}

// A write that fails half-way (here: the file size limit) leaves no partial
// file behind. Runs in a child so the limit stays there.
TEST(ExportSave, FailedWriteLeavesNothing) {
  // big.csv exists, so the plain candidate is taken and the write goes to a numbered name.
  const fs::path dir = testing::fresh_test_dir();
  write_bytes(dir / "big.csv", "old");
  pid_t pid = ::fork();
  // fork runs the write in a child, so the file size limit set there does not reach the parent
  // process.
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // With SIGXFSZ ignored, going over the limit makes the write fail with an error instead of
    // killing the child, so the code's failure path runs.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte limit against a 64 KiB payload, so the write fails partway through.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 1;
    try {
      exporting::write_new_file(
          dir, [](int n) { return exporting::collision_name("big.csv", n); }, 10,
          std::string(64 * 1024, 'x'));
    } catch (const exporting::ExportError& e) {
      // Exit codes: 0 means ExportError with a text, 3 means ExportError with an empty text, 2
      // means any other exception, and 1 means no exception. _exit skips atexit handlers and stdio
      // flushing that the child inherited from the test process.
      code = std::string(e.what()).empty() ? 3 : 0;
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal does not count as exited, so this also catches SIGXFSZ not being
  // ignored.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with a text";
  // The taken name is untouched and the new one is gone again.
  EXPECT_EQ(entries(dir), std::set<std::string>{"big.csv"});
  EXPECT_EQ(read_bytes(dir / "big.csv"), "old");
  fs::remove_all(dir);
}

// The headless harness roots the Downloads folder under --data-dir.
TEST(ExportSave, HarnessWritesUnderTheDataDirectory) {
  const fs::path dir = testing::fresh_test_dir();
  {
    // The client runs the real executable with this --data-dir. Its destructor at the end of the
    // block kills the process and waits for it, so the file checks below run after the host is
    // gone.
    testing::HarnessClient host(dir.string());
    Json reply = host.call("export_save", Json{{"fileName", "tovira-export-2025-03-01.json"},
                                               {"contents", "{\r\n}\n"}});
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_EQ(reply["value"], (dir / "Downloads" / "tovira-export-2025-03-01.json").string());
    reply = host.call("export_save", Json{{"fileName", "../escape.json"}, {"contents", "x"}});
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_EQ(reply["error"], "invalid_name");
  }
  EXPECT_EQ(read_bytes(dir / "Downloads" / "tovira-export-2025-03-01.json"), "{\r\n}\n");
  // The refused relative name must not have produced a file beside Downloads either.
  EXPECT_FALSE(fs::exists(dir / "escape.json"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovira
