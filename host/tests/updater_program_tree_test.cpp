// Replacing the installed program tree with an update package (the linux
// install step before the restart), on real files and the system's tar.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "update_fixture.h"
#include "updater/program_tree.h"

namespace tovira::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Each test gets its own folder under the system temp directory, named by process id and test
// name. It holds an installed tree at opt/tovira with an executable program, the install marker,
// and a file that only the old tree has.
class ProgramTree : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tovira-tree-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever a previous run with the same process id and test name left there.
    fs::remove_all(base_);
    tree_ = base_ / "opt" / "tovira";
    write_file(tree_ / "tovira", "old program");
    ::chmod((tree_ / "tovira").c_str(), 0755);
    // The marker must be present for a replacement to go ahead; the last test removes it.
    write_file(tree_ / kInstallMarker, "");
    write_file(tree_ / "old-only.txt", "old");
  }
  void TearDown() override { fs::remove_all(base_); }

  // A package made with tar from the files of `dir`.
  std::string package(const fs::path& dir) {
    // The counter gives every package in a test its own name. Packages are kept in base_, outside
    // the tree and outside opt, so siblings() never sees them.
    const fs::path pkg = base_ / ("pkg-" + std::to_string(++packages_) + ".tar.gz");
    // "-C dir ." stores the entries relative to dir, so the package's files land at the root of
    // the tree.
    EXPECT_EQ(testing::run_quietly({"tar", "-czf", pkg.string(), "-C", dir.string(), "."}), 0);
    return pkg.string();
  }

  // Lists the names in opt, next to the tree, where any staging folder of the replacement would
  // show up.
  std::vector<std::string> siblings() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tree_.parent_path())) out.push_back(e.path().filename().string());
    return out;
  }

  void expect_untouched() {
    EXPECT_EQ(read_file(tree_ / "tovira"), "old program");
    EXPECT_TRUE(fs::exists(tree_ / "old-only.txt"));
    EXPECT_EQ(siblings(), std::vector<std::string>{"tovira"});
  }

  fs::path base_, tree_;
  int packages_ = 0;
};

TEST_F(ProgramTree, ThePackageReplacesTheWholeTree) {
  const fs::path next = base_ / "next";
  write_file(next / "tovira", "new program");
  ::chmod((next / "tovira").c_str(), 0755);
  write_file(next / "share" / "data.txt", "data");
  // The returned path is the new program inside the replaced tree.
  const fs::path program = replace_program_tree(tree_, package(next));
  EXPECT_EQ(program, tree_ / "tovira");
  EXPECT_EQ(read_file(tree_ / "tovira"), "new program");
  EXPECT_EQ(read_file(tree_ / "share" / "data.txt"), "data");
  EXPECT_FALSE(fs::exists(tree_ / "old-only.txt"));
  // The marker is present afterwards even though the package itself held none.
  EXPECT_TRUE(fs::exists(tree_ / kInstallMarker));  // the next update finds it
  EXPECT_EQ(siblings(), std::vector<std::string>{"tovira"});  // no staging left
}

// Each refusal throws InstallError with its own text and leaves the old tree as it was, with no
// sibling beside it. A program without the executable bit counts as no program. An archive that is
// not valid and a missing file share one message.
TEST_F(ProgramTree, RefusalsLeaveTheInstalledTreeAsItWas) {
  const fs::path no_program = base_ / "no-program";
  write_file(no_program / "readme.txt", "x");
  const fs::path not_executable = base_ / "not-executable";
  write_file(not_executable / "tovira", "new");
  ::chmod((not_executable / "tovira").c_str(), 0644);
  const fs::path garbage = base_ / "garbage.tar.gz";
  write_file(garbage, "not a tar file");

  struct Case {
    const char* what;
    std::string package;
    const char* error;
  };
  const Case cases[] = {
      {"no program in the package", package(no_program), "the update package holds no program"},
      {"program not executable", package(not_executable), "the update package holds no program"},
      {"not an archive", garbage.string(), "the update package could not be unpacked"},
      {"missing package", (base_ / "gone.tar.gz").string(), "the update package could not be unpacked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      replace_program_tree(tree_, c.package);
      ADD_FAILURE() << "installed";
    } catch (const InstallError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    expect_untouched();
  }
}

// Without the marker, even a valid package is refused and the old program keeps its contents.
TEST_F(ProgramTree, ATreeWithoutTheInstallMarkerIsNeverReplaced) {
  fs::remove(tree_ / kInstallMarker);
  const fs::path next = base_ / "next";
  write_file(next / "tovira", "new program");
  ::chmod((next / "tovira").c_str(), 0755);
  EXPECT_THROW(replace_program_tree(tree_, package(next)), InstallError);
  EXPECT_EQ(read_file(tree_ / "tovira"), "old program");
}

}  // namespace
}  // namespace tovira::updater
