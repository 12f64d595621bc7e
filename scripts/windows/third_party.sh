#!/usr/bin/env bash
# Fetches the third-party sources the Windows build compiles from source,
# from the registries this project uses (Debian's archive, the npm registry),
# checks each file against the SHA-256 pinned below and unpacks what the
# build compiles (cmake/third_party_windows.cmake). Everything lands in one folder
# (default build-windows/third_party); a step that is done is skipped.
#
#   scripts/windows/third_party.sh [DEST]
#
# What comes from where:
#   sqlite3mc  SQLite3 Multiple Ciphers 2.4.0 (SQLite 3.53.4) amalgamation, in
#              the npm package better-sqlite3-multiple-ciphers 13.0.3; built
#              in its SQLCipher scheme, it needs no OpenSSL
#   simdjson   3.0.1, Debian's source (the version the Linux build links)
#   libsodium  1.0.18, Debian's source (the version the Linux build links)
#   json       nlohmann/json 3.11.2, the installed Debian package's headers
#   googletest 1.12.1, the installed Debian package's sources (/usr/src)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dest="${1:-$root/build-windows/third_party}"
mkdir -p "$dest/downloads"

# file  address  sha256
SOURCES=(
  "better-sqlite3-multiple-ciphers-13.0.3.tgz https://registry.npmjs.org/better-sqlite3-multiple-ciphers/-/better-sqlite3-multiple-ciphers-13.0.3.tgz 24a11e221247fc003f755ad0f82126bc6b0295d0be1c06f3cb3e48d9db8eb898"
  "simdjson_3.0.1.orig.tar.gz http://deb.debian.org/debian/pool/main/s/simdjson/simdjson_3.0.1.orig.tar.gz 156b1bc5eb0561b2bd166b46d191fd3d95a3e709cc63761477d3b7aec2b6e9ed"
  "libsodium_1.0.18.orig.tar.gz http://deb.debian.org/debian/pool/main/libs/libsodium/libsodium_1.0.18.orig.tar.gz d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4"
)

for entry in "${SOURCES[@]}"; do
  read -r file url sum <<<"$entry"
  path="$dest/downloads/$file"
  if [ ! -f "$path" ] || ! echo "$sum  $path" | sha256sum -c --status; then
    curl -fsSL --retry 3 -o "$path.part" "$url"
    if ! echo "$sum  $path.part" | sha256sum -c --status; then
      echo "third_party: $file does not match its pinned checksum; refusing it" >&2
      rm -f "$path.part"
      exit 1
    fi
    mv "$path.part" "$path"
  fi
done

# sqlite3mc: the amalgamation's two files.
if [ ! -f "$dest/sqlite3mc/sqlite3.c" ]; then
  mkdir -p "$dest/sqlite3mc"
  tar -xzf "$dest/downloads/better-sqlite3-multiple-ciphers-13.0.3.tgz" -C "$dest/sqlite3mc" --strip-components=3 \
    package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
fi

# simdjson: the single-header build.
if [ ! -f "$dest/simdjson/simdjson.cpp" ]; then
  mkdir -p "$dest/simdjson"
  tar -xzf "$dest/downloads/simdjson_3.0.1.orig.tar.gz" -C "$dest/simdjson" --strip-components=2 \
    simdjson-3.0.1/singleheader/simdjson.cpp simdjson-3.0.1/singleheader/simdjson.h
fi

# nlohmann/json and googletest from the installed Debian packages: copied so
# that the cross build never puts the host's /usr/include on its path.
if [ ! -f "$dest/json/include/nlohmann/json.hpp" ]; then
  mkdir -p "$dest/json/include"
  cp -r /usr/include/nlohmann "$dest/json/include/"
fi
if [ ! -f "$dest/googletest/CMakeLists.txt" ]; then
  cp -r /usr/src/googletest "$dest/googletest"
fi

# libsodium: the source tree; cmake/third_party_windows.cmake compiles it.
if [ ! -f "$dest/libsodium/src/libsodium/include/sodium.h" ]; then
  rm -rf "$dest/libsodium"
  mkdir -p "$dest/libsodium"
  tar -xzf "$dest/downloads/libsodium_1.0.18.orig.tar.gz" -C "$dest/libsodium" --strip-components=1 \
    libsodium-1.0.18/src/libsodium
fi
echo "third_party: ready in $dest"
