/*
 * Stages an update package on Windows: the private folder gets a random name from libsodium,
 * retried when the name is taken, and the package file is created only if new, written in chunks
 * and flushed. Failures become UpdaterError with the system's message.
 */
#include <windows.h>

#include <sodium.h>

#include <algorithm>

#include "platform/os_text.h"
#include "updater/fetch.h"
#include "updater/staging.h"

namespace tovira::updater {

namespace {

[[noreturn]] void fail(DWORD code) {
  throw UpdaterError("the update could not be saved: " + platform::os_error_text(code));
}

}  // namespace

// The folder takes the access list of the user's temporary folder, which
// only the user (and the system and administrators) can enter.
std::filesystem::path make_private_dir(const std::filesystem::path& parent, const std::string& prefix) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Only a name clash leads to another attempt; any other error fails at once, and after 16
  // clashes in a row the call fails with ERROR_ALREADY_EXISTS.
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char raw[8];
    randombytes_buf(raw, sizeof raw);
    std::string name = prefix;
    // Each of the 8 random bytes maps to one of the 36 characters by b % 36, giving an 8-character
    // suffix; a byte of 40 gives 40 % 36 = 4, the letter 'e'.
    for (unsigned char b : raw) name += kAlphabet[b % 36];
    const std::filesystem::path dir = parent / platform::utf8_to_path(name);
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) fail(GetLastError());
  }
  fail(ERROR_ALREADY_EXISTS);
}

void write_new_file(const std::filesystem::path& file, const std::string& bytes) {
  // CREATE_NEW fails when the name already exists, and share mode 0 keeps the file closed to other
  // openers while it is written.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail(GetLastError());
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a DWORD length, so the body goes out in chunks of at most 1 GiB (1u << 30);
    // a 1.5 GiB body would take two calls.
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      // The error is read before CloseHandle, which could replace it.
      const DWORD error = GetLastError();
      CloseHandle(h);
      fail(error);
    }
    done += written;
  }
  if (!FlushFileBuffers(h)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    fail(error);
  }
  CloseHandle(h);
}

}  // namespace tovira::updater
