/*
 * Replaces an installed program tree on POSIX systems. The package is unpacked with the system tar
 * into a temporary directory beside the tree and must hold an executable. It is given the install
 * marker, then swapped with the tree in one renameat2 exchange. Any failure before the exchange
 * removes the staging directory and leaves the installed tree untouched. After the exchange that
 * directory holds the old tree, which is then removed.
 */
#include "updater/program_tree.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tovira::updater {

namespace {

namespace fs = std::filesystem;

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Unpacks with the system's tar; members stay below `dir` (GNU tar strips a
// leading "/" and refuses members whose names hold "..").
bool unpack(const std::string& archive, const fs::path& dir) {
  // tar inherits the host's environment, and its stdout and stderr go to /dev/null.
  const char* argv[] = {"tar", "-xzf", archive.c_str(), "-C", dir.c_str(), "--no-same-owner", nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, "tar", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // waitpid is retried when a signal interrupts it. Only a normal exit with status 0 counts as
  // success.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  // lstat is used, so a symlink with the executable's name is refused; owner-execute permission is
  // enough.
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

fs::path replace_program_tree(const fs::path& tree, const std::string& package) {
  std::error_code ec;
  // symlink_status makes the marker count only as a regular file, not as a link to one.
  if (!fs::is_regular_file(fs::symlink_status(tree / kInstallMarker, ec))) {
    throw InstallError("this copy of the program was not installed by its installer and cannot update itself");
  }
  // Staging sits beside the tree so both are on one file system, which the rename exchange needs;
  // mkdtemp replaces the XXXXXX.
  std::string staging_template = (tree.parent_path() / ".tovira-update-XXXXXX").string();
  if (!::mkdtemp(staging_template.data())) throw InstallError(os_error("the update cannot be unpacked"));
  const fs::path staging = staging_template;
  auto discard = [&] { fs::remove_all(staging, ec); };
  if (!unpack(package, staging)) {
    discard();
    throw InstallError("the update package could not be unpacked");
  }
  if (!is_executable_file(staging / kExecutableName)) {
    discard();
    throw InstallError("the update package holds no program");
  }
  ::chmod(staging.c_str(), 0755);
  // A package without the marker gets an empty one, so the new tree can update itself next time.
  // O_EXCL never overwrites an existing file.
  if (!fs::exists(fs::symlink_status(staging / kInstallMarker, ec))) {
    int fd = ::open((staging / kInstallMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  // RENAME_EXCHANGE swaps the two paths in one step, so the tree path always holds a complete
  // program.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, tree.c_str(), RENAME_EXCHANGE) != 0) {
    const std::string error = os_error("the update cannot be installed");
    discard();
    throw InstallError(error);
  }
  discard();  // the old tree, now under the staging name
  return tree / kExecutableName;
}

}  // namespace tovira::updater
