// POSIX implementation of write_new_file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "export/exclusive_file.h"
#include "platform/os_text.h"

namespace tovira::exporting {

namespace {

[[noreturn]] void fail(int err) { throw ExportError(platform::os_error_text(static_cast<unsigned long>(err))); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and answers 0 or the errno of close (which may report a
  // delayed write error).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all of `bytes`; answers 0 or the errno of the failing write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::filesystem::path write_new_file(const std::filesystem::path& dir,
                                     const std::function<std::string(int)>& candidate, int max_tries,
                                     std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) fail(ec.value());

  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) fail(errno);

  for (int i = 1; i <= max_tries; ++i) {
    const std::string name = candidate(i);
    // O_EXCL with O_CREAT fails on any existing entry, symbolic links
    // included (dangling or not); O_NOFOLLOW says the same once more.
    Fd file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;
      fail(errno);
    }
    int err = write_all(file.get(), bytes);
    int close_err = file.close();
    if (err == 0) err = close_err;
    if (err != 0) {
      // The file is ours (created exclusively just now): take it away again.
      ::unlinkat(folder.get(), name.c_str(), 0);
      fail(err);
    }
    return dir / name;
  }
  throw ExportError(kNoFreeNameText);
}

}  // namespace tovira::exporting
