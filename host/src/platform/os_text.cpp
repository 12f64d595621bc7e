#include "platform/os_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#endif

namespace tovira::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// At the start of `s`: the length of a valid UTF-8 sequence (`valid` set),
// or the number of bytes that make up one invalid piece: a byte that cannot
// start a sequence, or a start byte with the continuation bytes that fitted
// until the sequence broke off (one U+FFFD for the whole, as decoders
// following Unicode's "maximal subpart" practice do).
size_t next_piece(std::string_view s, bool& valid) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  valid = true;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    valid = false;
    return 1;
  }
  for (size_t i = 1; i < need; ++i) {
    const bool fits = i < s.size() && (i == 1 ? (b(i) >= lo && b(i) <= hi) : (b(i) >= 0x80 && b(i) <= 0xBF));
    if (!fits) {
      valid = false;
      return i;
    }
  }
  return need;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string utf8_repaired(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    bool valid = false;
    const size_t n = next_piece(bytes, valid);
    if (valid) {
      out.append(bytes.substr(0, n));
    } else {
      out += kReplacement;
    }
    bytes.remove_prefix(n);
  }
  return out;
}

#ifdef _WIN32

std::string locale_to_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (wide <= 0) return utf8_repaired(text);
  std::wstring w(size_t(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), w.data(), wide);
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), n, nullptr, nullptr);
  return utf8_repaired(out);
}

std::string os_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return "error " + std::to_string(code);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), out.data(), bytes, nullptr, nullptr);
  LocalFree(buffer);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return utf8_repaired(out);
}

#else

std::string locale_to_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  const char* codeset = ::nl_langinfo(CODESET);
  if (!codeset || !*codeset || ::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0) {
    return utf8_repaired(text);
  }
  iconv_t cd = ::iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_repaired(text);
  std::string out;
  std::string in(text);
  char* src = in.data();
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    const size_t rc = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, size_t(dst - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or a truncated sequence at the end: one byte is unusable.
      out += kReplacement;
      ++src;
      --left;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return utf8_repaired(out);
}

std::string os_error_text(unsigned long code) {
  char buffer[512];
  // The GNU strerror_r may answer a static text instead of filling buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = ::strerror_r(int(code), buffer, sizeof buffer);
#else
  const char* text = ::strerror_r(int(code), buffer, sizeof buffer) == 0 ? buffer : "unknown error";
#endif
  return locale_to_utf8(text ? text : "unknown error");
}

#endif

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path utf8_to_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace tovira::platform
