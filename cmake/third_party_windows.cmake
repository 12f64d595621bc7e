# Third-party libraries of the Windows build, from the sources that
# scripts/windows/third_party.sh fetched, checked and unpacked into
# TOVIRA_THIRD_PARTY. They get the target names the Linux build takes from
# Debian's packages, so the host's own CMake files read the same on both.
set(TOVIRA_THIRD_PARTY ${CMAKE_BINARY_DIR}/third_party CACHE PATH "Unpacked third-party sources (scripts/windows/third_party.sh)")
if(NOT EXISTS ${TOVIRA_THIRD_PARTY}/sqlite3mc/sqlite3.c)
  message(FATAL_ERROR "Run scripts/windows/third_party.sh first (no sources in ${TOVIRA_THIRD_PARTY})")
endif()

# nlohmann/json: headers only.
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${TOVIRA_THIRD_PARTY}/json/include)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest and GoogleMock, built with the toolchain.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${TOVIRA_THIRD_PARTY}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gmock gtest_main)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()

# simdjson: its single-file build.
add_library(simdjson STATIC ${TOVIRA_THIRD_PARTY}/simdjson/simdjson.cpp)
target_include_directories(simdjson SYSTEM PUBLIC ${TOVIRA_THIRD_PARTY}/simdjson)
add_library(simdjson::simdjson ALIAS simdjson)

# SQLite3 Multiple Ciphers with the SQLCipher scheme as its cipher (ChaCha20
# stays compiled in: the amalgamation's value-level encryption needs it): the
# encrypted database of the Linux build's SQLCipher, without OpenSSL. The
# scheme's defaults are SQLCipher 4's (4096-byte pages, 256,000 PBKDF2-SHA512
# iterations, HMAC-SHA512).
add_library(tovira_sqlcipher STATIC ${TOVIRA_THIRD_PARTY}/sqlite3mc/sqlite3.c)
target_include_directories(tovira_sqlcipher SYSTEM PUBLIC ${TOVIRA_THIRD_PARTY}/sqlite3mc)
target_compile_definitions(tovira_sqlcipher
  PUBLIC SQLITE_HAS_CODEC=1
  PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_OMIT_DEPRECATED SQLITE_SECURE_DELETE
    SQLITE_TEMP_STORE=2 CODEC_TYPE=CODEC_TYPE_SQLCIPHER
    HAVE_CIPHER_AES_128_CBC=0 HAVE_CIPHER_AES_256_CBC=0 HAVE_CIPHER_SQLCIPHER=1
    HAVE_CIPHER_RC4=0 HAVE_CIPHER_ASCON128=0 HAVE_CIPHER_AEGIS=0 SQLITE_USER_AUTHENTICATION=0)
target_compile_options(tovira_sqlcipher PRIVATE -w)

# libsodium: the static library third_party.sh built.
add_library(tovira_sodium STATIC IMPORTED)
set_target_properties(tovira_sodium PROPERTIES
  IMPORTED_LOCATION ${TOVIRA_THIRD_PARTY}/sodium/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${TOVIRA_THIRD_PARTY}/sodium/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
