/*
 * Takes and releases the exclusive whole-file lock behind FileLock, with one branch for Windows
 * handles and one for POSIX descriptors. try_acquire opens or creates the file and tries the lock
 * without waiting. On failure it closes what it opened and reports a lock held by someone else
 * through held, or any other error through failure. The destructor releases the lock by closing
 * the handle or descriptor.
 */
#include "store/file_lock.h"

#include "platform/os_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tovira::store {

#ifdef _WIN32

FileLock::~FileLock() {
  if (handle_) {
    OVERLAPPED whole{};
    // This unlocks the same range that try_acquire locked (offset 0, length MAXDWORD high and low)
    // before the handle is closed.
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle_);
  }
}

std::unique_ptr<FileLock> FileLock::try_acquire(const std::filesystem::path& path, bool& held,
                                                std::string& failure) {
  held = false;
  // The share flags let other holders open the file too, so a second process reaches LockFileEx
  // and is told held instead of failing to open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failure = platform::os_error_text(GetLastError());
    return nullptr;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    // Only a lock violation means another holder; any other error becomes failure text.
    if (error == ERROR_LOCK_VIOLATION) {
      held = true;
    } else {
      failure = platform::os_error_text(error);
    }
    return nullptr;
  }
  // The constructor is private, so new is used here instead of make_unique.
  std::unique_ptr<FileLock> lock(new FileLock());
  lock->handle_ = h;
  return lock;
}

#else

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the lock
}

std::unique_ptr<FileLock> FileLock::try_acquire(const std::filesystem::path& path, bool& held,
                                                std::string& failure) {
  held = false;
  // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes started later.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = platform::os_error_text(errno);
    return nullptr;
  }
  int rc;
  do {
    // flock is retried while a signal interrupts it.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK is the non-blocking refusal caused by another holder.
    if (error == EWOULDBLOCK) {
      held = true;
    } else {
      failure = platform::os_error_text(error);
    }
    return nullptr;
  }
  std::unique_ptr<FileLock> lock(new FileLock());
  lock->fd_ = fd;
  return lock;
}

#endif

}  // namespace tovira::store
