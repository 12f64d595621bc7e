// The updater: release manifests per channel, the version check, and the
// download that ends in a verified package on disk.
//
// Nothing is kept between calls: each check and each install reads the
// channel's manifest anew. The manifest itself is not signed, so nothing in
// it is trusted beyond what the signature covers: the package bytes, and the
// version the signer wrote into the trusted comment ("version:X"), which must
// name the manifest's version. Otherwise a forged manifest could offer an
// older, validly signed release under a higher version number.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "updater/fetch.h"

namespace tovira::updater {

inline constexpr const char* kUnknownChannelText = "unbekannter Kanal";
inline constexpr const char* kDownloadStatusText = "Download request failed with status: ";

struct UpdaterSettings {
  std::string backend_url;      // the backend's base, e.g. "https://x.supabase.co"
  std::string current_version;  // the running program's version
  std::string public_key;       // minisign public key (see minisign.h for the forms)
  std::string target;           // key of this platform in the manifest's `platforms`
  FetchPolicy manifest_policy;
  FetchPolicy package_policy;
};

// The address of `channel`'s manifest; throws UpdaterError with
// kUnknownChannelText for any channel but "beta" and "stable", or with the
// URL parser's message when the address does not parse.
std::string manifest_url(const UpdaterSettings& settings, const std::string& channel);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // of the package for this platform
  std::string signature;  // minisign signature of the package
};

// Reads a manifest's text. Answers nothing when its version is not newer than
// `current_version`; throws UpdaterError when the manifest is unreadable or,
// for a newer release, has no entry for `target`.
std::optional<Release> newer_release(const std::string& manifest_text, const std::string& current_version,
                                     const std::string& target);

// Fetches the channel's manifest and answers the newer release, if any.
std::optional<Release> check(const UpdaterSettings& settings, const std::string& channel);

// Downloads the release's package, verifies its signature and the version
// named in its trusted comment, and only then writes exactly the verified
// bytes into a new private folder (created for this package alone, the file
// created exclusively). Answers the package's path; throws UpdaterError or
// SignatureError, leaving nothing behind.
std::filesystem::path download_verified(const UpdaterSettings& settings, const Release& release);

// The version named by a trusted comment's "version:" field, if it has one.
std::optional<std::string> signed_version(const std::string& trusted_comment);

}  // namespace tovira::updater
