/*
 * Reads, writes and deletes registry values through a shared raw reader and writer. read_raw
 * answers a value's type and bytes by querying the size and then reading, and write_raw creates or
 * opens the key for each write. A missing key or value becomes nothing or false; every other
 * status becomes a PlatformError naming the key.
 */
#include "platform/windows/registry.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

[[noreturn]] void fail(LSTATUS status, const std::wstring& key) {
  throw PlatformError(narrow(key) + ": " + error_text(DWORD(status)));
}

// The value's type and bytes; nothing when the key or value is missing.
std::optional<std::pair<DWORD, std::vector<uint8_t>>> read_raw(HKEY root, const std::wstring& key,
                                                                const std::wstring& name) {
  // The value may grow between the size query and the read; the read is retried up to three times
  // before ERROR_MORE_DATA is thrown.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD type = 0, size = 0;
    // RRF_NOEXPAND returns REG_EXPAND_SZ text unexpanded, so read_string gets the stored
    // characters.
    LSTATUS s = RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size);
    if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return std::nullopt;
    if (s != ERROR_SUCCESS) fail(s, key);
    std::vector<uint8_t> bytes(size);
    s = RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                     bytes.empty() ? nullptr : bytes.data(), &size);
    if (s == ERROR_MORE_DATA) continue;  // it grew in between
    if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return std::nullopt;
    if (s != ERROR_SUCCESS) fail(s, key);
    // The second call may report fewer bytes than the first; only those are kept.
    bytes.resize(size);
    return std::make_pair(type, std::move(bytes));
  }
  fail(ERROR_MORE_DATA, key);
}

HKEY create_key(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  const LSTATUS s = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (s != ERROR_SUCCESS) fail(s, key);
  return handle;
}

void write_raw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
               size_t size) {
  // The key is created when missing and opened with KEY_SET_VALUE only; the handle is closed
  // before the status is checked, so a failing write does not keep it open.
  HKEY handle = create_key(root, key);
  const LSTATUS s = RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), DWORD(size));
  RegCloseKey(handle);
  if (s != ERROR_SUCCESS) fail(s, key);
}

}  // namespace

std::optional<std::wstring> read_string(HKEY root, const std::wstring& key, const std::wstring& name) {
  auto raw = read_raw(root, key, name);
  if (!raw) return std::nullopt;
  // A value of another type is answered like a missing one.
  if (raw->first != REG_SZ && raw->first != REG_EXPAND_SZ) return std::nullopt;
  // An odd trailing byte is dropped: 6 bytes give 3 characters, and "ab" stored with its
  // terminator reads back as "ab" once trailing nulls are removed.
  std::wstring text(raw->second.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), raw->second.data(), text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

void write_string(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  // The size includes the terminating null: "ab" is written as 3 characters, 6 bytes.
  write_raw(root, key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
}

std::optional<std::vector<uint8_t>> read_binary(HKEY root, const std::wstring& key, const std::wstring& name) {
  auto raw = read_raw(root, key, name);
  if (!raw) return std::nullopt;
  // Any value type is returned here, not only REG_BINARY.
  return std::move(raw->second);
}

void write_binary(HKEY root, const std::wstring& key, const std::wstring& name, const std::vector<uint8_t>& value) {
  write_raw(root, key, name, REG_BINARY, value.data(), value.size());
}

bool delete_value(HKEY root, const std::wstring& key, const std::wstring& name) {
  const LSTATUS s = RegDeleteKeyValueW(root, key.c_str(), name.c_str());
  if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return false;
  if (s != ERROR_SUCCESS) fail(s, key);
  return true;
}

bool delete_tree(HKEY root, const std::wstring& key) {
  const LSTATUS s = RegDeleteTreeW(root, key.c_str());
  if (s == ERROR_FILE_NOT_FOUND || s == ERROR_PATH_NOT_FOUND) return false;
  if (s != ERROR_SUCCESS) fail(s, key);
  // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyW.
  const LSTATUS gone = RegDeleteKeyW(root, key.c_str());
  // A key already gone after RegDeleteTreeW is not an error.
  if (gone != ERROR_SUCCESS && gone != ERROR_FILE_NOT_FOUND) fail(gone, key);
  return true;
}

std::wstring executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A return equal to the buffer size means the path was cut off; the buffer doubles, 260, 520,
    // 1040 characters, until the path fits.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) throw PlatformError(error_text(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Nothing inside `path` is escaped; it is only wrapped.
std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace tovira::platform::windows
