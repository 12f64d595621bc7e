/*
 * Keeps the consent flag in an atomic that any thread can read, and the settings file's location
 * behind a mutex; load_consent must run first so store_consent knows where to write. load_consent
 * parses the file into the flag and remembers its path, while store_consent changes the flag
 * before it writes the file. Failures become no consent on reading and an error text on writing.
 */
#include "diagnostics/consent.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/json.h"
#include "platform/os_text.h"

namespace tovira::diagnostics {

namespace {

std::atomic<bool> g_consent{false};
std::mutex g_location_mutex;
// Stays empty until load_consent has run with a settings folder; while it is empty, store_consent
// writes no file.
std::filesystem::path g_file;

}  // namespace

bool consent() { return g_consent.load(); }
void set_consent_flag(bool enabled) { g_consent.store(enabled); }

void load_consent(const std::filesystem::path& settings_dir) {
  bool value = false;
  std::filesystem::path file;
  if (!settings_dir.empty()) {
    file = settings_dir / kConsentFileName;
    std::error_code ec;
    // Anything but a readable regular file (a folder in its place, say) is
    // no consent; reading must never abort the start.
    if (std::filesystem::is_regular_file(file, ec)) {
      try {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The third argument turns off exceptions, so malformed text gives a discarded value
        // instead of throwing.
        Json parsed = Json::parse(text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
          auto member = parsed.find("consent");
          // A member that is missing or not a boolean leaves value false, so {"consent":1} counts
          // as no consent.
          if (member != parsed.end() && member->is_boolean()) value = member->get<bool>();
        }
      } catch (const std::exception&) {
        value = false;
      }
    }
  }
  set_consent_flag(value);
  // The location is written after the flag, under the lock that store_consent takes to copy it.
  std::lock_guard lock(g_location_mutex);
  g_file = file;
}

std::string store_consent(bool enabled) {
  set_consent_flag(enabled);
  std::filesystem::path file;
  {
    std::lock_guard lock(g_location_mutex);
    file = g_file;
  }
  // With no known location the new flag lasts only for this run, and no error is reported.
  if (file.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return platform::locale_to_utf8(ec.message());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // errno is read at once, before any other call can change it.
  if (!out) return platform::locale_to_utf8(std::strerror(errno));
  out << (enabled ? R"({"consent":true})" : R"({"consent":false})");
  out.flush();
  if (!out) return platform::locale_to_utf8(std::strerror(errno));
  return {};
}

}  // namespace tovira::diagnostics
