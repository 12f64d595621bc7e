// Windows implementation of write_new_file: CreateFileW with CREATE_NEW,
// which fails on any existing entry (a file, a folder, a link, dangling or
// not), and FILE_FLAG_OPEN_REPARSE_POINT so that no link is followed.
#include <windows.h>

#include <algorithm>

#include "export/exclusive_file.h"
#include "platform/os_text.h"

namespace tovira::exporting {

namespace {

[[noreturn]] void fail(DWORD err) { throw ExportError(platform::os_error_text(err)); }

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Closes now and answers 0 or the error of closing.
  DWORD close() {
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok ? 0 : GetLastError();
  }

 private:
  HANDLE h_;
};

// Writes all of `bytes`; answers 0 or the error of the failing write.
DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace

std::filesystem::path write_new_file(const std::filesystem::path& dir,
                                     const std::function<std::string(int)>& candidate, int max_tries,
                                     std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw ExportError(platform::locale_to_utf8(ec.message()));

  for (int i = 1; i <= max_tries; ++i) {
    const std::filesystem::path target = dir / platform::utf8_to_path(candidate(i));
    Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
      fail(err);
    }
    DWORD err = write_all(file.get(), bytes);
    const DWORD close_err = file.close();
    if (err == 0) err = close_err;
    if (err != 0) {
      // The file is ours (created exclusively just now): take it away again.
      DeleteFileW(target.c_str());
      fail(err);
    }
    return target;
  }
  throw ExportError(kNoFreeNameText);
}

}  // namespace tovira::exporting
