/*
 * Stands in for the update installer by logging each install request as a JSON record instead of
 * running it. Each record holds the package's SHA-256, the permission bits of the package and of
 * its folder, and the requested version and mode. A scripted failure text makes installs throw
 * until it is cleared. take_records hands the log over and starts a new one, and one mutex guards
 * both the log and the failure text.
 */
#include "platform/sim/sim_update_installer.h"

#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tovira::platform::sim {

namespace {

// Gives the digest as lowercase hex: 32 bytes become 64 characters, each byte printed as two
// digits through a three-char buffer that leaves room for the terminator.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string out;
  char hex[3];
  for (unsigned char b : digest) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

// The permission bits of `path` itself (not a link's target), as "0700".
std::string mode_text(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) return "missing";
  char text[8];
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits,
  // so a folder with rwx for the owner only prints as 0700.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.permissions()) & 07777u);
  return text;
}

}  // namespace

void SimUpdateInstaller::install_update(const UpdateInstall& request) {
  std::lock_guard lock(mutex_);
  // The failure is checked before anything is read, so a failing install leaves no record.
  if (!failure_.empty()) throw PlatformError(failure_);
  std::ifstream in(request.package_path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string folder = request.package_path.substr(0, request.package_path.find_last_of('/'));
  records_.push_back(Json{{"package", request.package_path},
                          {"version", request.version},
                          {"mode", request.install_mode},
                          {"sha256", sha256_hex(bytes)},
                          {"folderMode", mode_text(folder)},
                          {"fileMode", mode_text(request.package_path)},
                          {"restart", true}});
}

Json SimUpdateInstaller::take_records() {
  std::lock_guard lock(mutex_);
  Json out = std::move(records_);
  records_ = Json::array();
  return out;
}

void SimUpdateInstaller::set_failure(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

}  // namespace tovira::platform::sim
