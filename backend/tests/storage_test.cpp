// Public file storage: what the downloads folder serves, and that nothing
// outside it can be reached.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "storage/file_storage.h"

namespace tovira::backend {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh tree under the system temp folder. root_ is the served downloads folder,
// and base_ is its parent, which holds a file that must stay unreachable.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes apart. Removing the folder first
    // clears anything left by an earlier run that stopped before TearDown.
    base_ = fs::temp_directory_path() / ("tovira-storage-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    root_ = base_ / "downloads";
    fs::create_directories(root_ / "desktop" / "stable");
    std::ofstream(root_ / "desktop" / "stable" / "update.json") << R"({"version":"0.2.0"})";
    std::ofstream(root_ / "desktop" / "pkg.tar.gz") << "PKG";
    std::ofstream(base_ / "secret.txt") << "SECRET";
    // This link lies inside the served folder but points at the secret outside it. The second test
    // expects it to answer 404 rather than the linked content.
    fs::create_symlink(base_ / "secret.txt", root_ / "desktop" / "link.txt");
  }
  void TearDown() override { fs::remove_all(base_); }

  // A new FileStorage is built for each request, so no state carries over between calls.
  Response get(const std::string& path, const std::string& method = "GET") {
    Request r;
    r.method = method;
    r.path = path;
    return FileStorage(root_).handle(r);
  }

  fs::path base_, root_;
};

TEST_F(Storage, ServesManifestsAndPackages) {
  Response manifest = get("/storage/v1/object/public/downloads/desktop/stable/update.json");
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.body, R"({"version":"0.2.0"})");
  // The content type is expected as the first header and follows the file's extension: .json gives
  // JSON, and the .tar.gz package gets the generic binary type.
  EXPECT_EQ(manifest.headers[0].second, "application/json");
  Response pkg = get("/storage/v1/object/public/downloads/desktop/pkg.tar.gz");
  EXPECT_EQ(pkg.body, "PKG");
  EXPECT_EQ(pkg.headers[0].second, "application/octet-stream");
}

TEST_F(Storage, NothingOutsideTheFolderAndNoOtherMethods) {
  // Each path must answer 404 without leaking the secret: a missing channel, raw and
  // percent-encoded parent steps, a doubled slash, the symlink, a folder, the bare prefix and
  // another bucket.
  for (const char* path : {"/storage/v1/object/public/downloads/desktop/beta/update.json",
                           "/storage/v1/object/public/downloads/../secret.txt",
                           "/storage/v1/object/public/downloads/desktop/../../secret.txt",
                           "/storage/v1/object/public/downloads/desktop/%2e%2e/%2e%2e/secret.txt",
                           "/storage/v1/object/public/downloads/desktop//stable/update.json",
                           "/storage/v1/object/public/downloads/desktop/link.txt",
                           "/storage/v1/object/public/downloads/desktop",
                           "/storage/v1/object/public/downloads/",
                           "/storage/v1/object/public/other/desktop/pkg.tar.gz"}) {
    SCOPED_TRACE(path);
    Response r = get(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(get("/storage/v1/object/public/downloads/desktop/pkg.tar.gz", "PUT").status, 405);
  Request none;
  none.method = "GET";
  none.path = "/storage/v1/object/public/downloads/desktop/pkg.tar.gz";
  // With an empty root, even a file that exists under root_ answers 404.
  EXPECT_EQ(FileStorage({}).handle(none).status, 404);
}

}  // namespace
}  // namespace tovira::backend
