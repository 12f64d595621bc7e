// An exclusive advisory lock on a file, held by this process until the
// object is destroyed (or the process ends, whichever comes first: the
// system drops the lock with the process, so a crash never leaves it held).
//
// It keeps a second instance of the program away from files that only one
// process may use at a time, independently of the single-instance socket:
// when that guard fails (a stale socket, a second user session, a copy of
// the program started with other arguments), the second process is refused
// here before it touches the files.
//
// POSIX: flock(2) on an open descriptor of the lock file. Two descriptors
// conflict even within one process, so tests can take the lock "from another
// instance" in process. Windows: LockFileEx with LOCKFILE_EXCLUSIVE_LOCK |
// LOCKFILE_FAIL_IMMEDIATELY on a handle of the same file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tovira::store {

class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates `path` when missing and takes the lock without waiting. Answers
  // the lock, or nothing and why: `held` set when another holder has it,
  // else `failure` holds the system's text (UTF-8) of what went wrong.
  static std::unique_ptr<FileLock> try_acquire(const std::filesystem::path& path, bool& held,
                                               std::string& failure);

 private:
  FileLock() = default;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace tovira::store
