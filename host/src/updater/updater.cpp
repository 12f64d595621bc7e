/*
 * Implements the update check and download. manifest_url builds the channel's manifest address,
 * check fetches it and hands the text to newer_release, which parses the JSON and answers a
 * Release only for a newer version. download_verified then fetches the package, verifies its
 * signature, requires the signed version to equal the offered one, and only then writes the bytes
 * into a fresh private folder. No state is kept between calls.
 */
#include "updater/updater.h"

#include <cctype>
#include <sstream>

#include "app/json.h"
#include "updater/minisign.h"
#include "updater/staging.h"
#include "updater/version.h"

namespace tovira::updater {

namespace {

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// The last path segment of `url`, reduced to a harmless file name.
std::string package_file_name(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string last = path.substr(path.find_last_of('/') + 1);
  std::string out;
  for (char c : last) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') out += c;
  }
  // An empty or dot-led name gets a prefix, so "" becomes "update-package" and ".exe" becomes
  // "update-package.exe"; the result is never "." or "..".
  if (out.empty() || out[0] == '.') out = "update-package" + out;
  return out;
}

}  // namespace

std::string manifest_url(const UpdaterSettings& settings, const std::string& channel) {
  // The channel is checked before any URL is built, so an unknown channel never reaches the
  // network.
  if (channel != "beta" && channel != "stable") throw UpdaterError(kUnknownChannelText);
  std::string url = settings.backend_url + "/storage/v1/object/public/downloads/desktop/" + channel + "/update.json";
  check_url(url, settings.manifest_policy);
  return url;
}

std::optional<Release> newer_release(const std::string& manifest_text, const std::string& current_version,
                                     const std::string& target) {
  Json manifest = Json::parse(manifest_text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) throw UpdaterError("the update manifest is not valid JSON");
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) throw UpdaterError("the update manifest has no version");
  std::string offered = version->get<std::string>();
  // The 'v' is removed so that release.version carries the plain form.
  if (offered.rfind('v', 0) == 0) offered.erase(0, 1);
  auto parsed = parse_version(offered);
  if (!parsed) throw UpdaterError("the update manifest's version is not a version: " + offered);
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) throw UpdaterError("the update manifest has no platforms");
  auto current = parse_version(current_version);
  // The version check comes before the platform lookup, so a missing entry for target only fails
  // when a newer version is offered; an unparsable current version also answers nothing.
  if (!current || !(*current < *parsed)) return std::nullopt;

  auto entry = platforms->find(target);
  if (entry == platforms->end() || !entry->is_object()) {
    throw UpdaterError("the platform `" + target + "` was not found in the update manifest");
  }
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    throw UpdaterError("the update manifest's entry for `" + target + "` lacks url or signature");
  }
  Release release;
  release.version = offered;
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) {
    release.notes = notes->get<std::string>();
  }
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  return release;
}

std::optional<Release> check(const UpdaterSettings& settings, const std::string& channel) {
  const std::string url = manifest_url(settings, channel);
  FetchResult answer = fetch(url, "application/json", settings.manifest_policy);
  if (!is_2xx(answer.status)) {
    throw UpdaterError("the update manifest could not be fetched: status " + std::to_string(answer.status));
  }
  return newer_release(answer.body, settings.current_version, settings.target);
}

std::optional<std::string> signed_version(const std::string& trusted_comment) {
  std::istringstream fields(trusted_comment);
  std::string field;
  // Fields are split on whitespace and the first one starting with "version:" wins, so
  // "timestamp:1 file:x version:1.2.0" gives "1.2.0".
  while (fields >> field) {
    if (field.rfind("version:", 0) == 0) return field.substr(8);
  }
  return std::nullopt;
}

std::filesystem::path download_verified(const UpdaterSettings& settings, const Release& release) {
  const PublicKey key = parse_public_key(settings.public_key);
  FetchResult download = fetch(release.url, "application/octet-stream", settings.package_policy);
  if (!is_2xx(download.status)) throw UpdaterError(kDownloadStatusText + std::to_string(download.status));

  // The trusted comment answered by verify is the only source of the signed version checked below.
  const std::string trusted = verify(key, release.signature, download.body);
  auto named = signed_version(trusted);
  auto named_version = named ? parse_version(*named) : std::nullopt;
  auto offered = parse_version(release.version);
  // Versions are compared by precedence, not as text, so a signed "v1.2.0" matches an offered
  // "1.2.0+7" because both the 'v' and the build part are ignored.
  if (!named_version || !offered || !(*named_version == *offered)) {
    throw UpdaterError("the signed package is not version " + release.version);
  }

  // Only verified bytes reach the disk: a fresh folder only this user can
  // enter, and a file that must not exist yet.
  const std::filesystem::path dir = make_private_dir(std::filesystem::temp_directory_path(), "tovira-update-");
  const std::filesystem::path file = dir / package_file_name(release.url);
  try {
    write_new_file(file, download.body);
  } catch (...) {
    // The error_code overload keeps the cleanup from throwing over the original error, which is
    // then rethrown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    throw;
  }
  return file;
}

}  // namespace tovira::updater
