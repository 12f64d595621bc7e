/*
 * Stages an update package on POSIX systems: mkdtemp makes the private folder, and the file is
 * created exclusively, written in a loop that copes with short and interrupted writes, then synced
 * to disk. Each failure becomes an UpdaterError carrying the text of errno.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_text.h"
#include "updater/fetch.h"
#include "updater/staging.h"

namespace tovira::updater {

namespace {

// Reads errno at the moment of the throw, so any call made between the failing call and this one
// must leave errno as it was.
[[noreturn]] void fail() {
  throw UpdaterError("the update could not be saved: " + platform::os_error_text(static_cast<unsigned long>(errno)));
}

}  // namespace

std::filesystem::path make_private_dir(const std::filesystem::path& parent, const std::string& prefix) {
  // mkdtemp replaces the six trailing X's in place, so after the call tmpl holds the path of the
  // folder it created.
  std::string tmpl = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) fail();  // mode 0700
  return tmpl;
}

void write_new_file(const std::filesystem::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried; a write that returns 0 is treated as a failure, which ends
    // the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may change errno, so the write's error is saved and put back before fail reads it.
      const int error = errno;
      ::close(fd);
      errno = error;
      fail();
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail();
  }
  ::close(fd);
}

}  // namespace tovira::updater
