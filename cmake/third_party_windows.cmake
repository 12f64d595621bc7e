# Third-party libraries of the Windows build, from the sources that
# scripts/windows/third_party.sh fetched, checked and unpacked into
# TOVIRA_THIRD_PARTY. They get the target names the Linux build takes from
# Debian's packages, so the host's own CMake files read the same on both.
# The build type "Test" (host/tests/windows/run.sh) is the quickest to build:
# no optimisation, no debug information, except the two C libraries, whose
# key derivation and hashing the tests run thousands of times.
set(CMAKE_C_FLAGS_TEST "-O0")
set(CMAKE_CXX_FLAGS_TEST "-O0")
set(TOVIRA_THIRD_PARTY_TEST_OPT $<$<CONFIG:Test>:-O1>)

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
target_compile_options(tovira_sqlcipher PRIVATE -w ${TOVIRA_THIRD_PARTY_TEST_OPT})

# libsodium: its C sources compiled straight from the release's tree, with
# the settings its configure script finds for this target, written out here
# (x86-64, little-endian, 128-bit integers). The SIMD variants are left out
# (no HAVE_*INTRIN_H): the host verifies a signature or two and hashes a
# little, and the portable code does that in microseconds. The linker takes
# from the library only what the host calls.
set(SODIUM_SRC ${TOVIRA_THIRD_PARTY}/libsodium/src/libsodium)
file(GLOB_RECURSE SODIUM_SOURCES ${SODIUM_SRC}/*.c)
set(VERSION 1.0.18)
set(SODIUM_LIBRARY_VERSION_MAJOR 10)
set(SODIUM_LIBRARY_VERSION_MINOR 3)
set(SODIUM_LIBRARY_MINIMAL_DEF "")
# version.h beside the other headers (the tree is the build's own copy).
configure_file(${SODIUM_SRC}/include/sodium/version.h.in ${SODIUM_SRC}/include/sodium/version.h @ONLY)
add_library(tovira_sodium STATIC ${SODIUM_SOURCES})
target_include_directories(tovira_sodium SYSTEM
  PUBLIC ${SODIUM_SRC}/include
  PRIVATE ${SODIUM_SRC}/include/sodium)
target_compile_definitions(tovira_sodium
  PUBLIC SODIUM_STATIC
  PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1 HAVE_ATOMIC_OPS=1 HAVE_C_VARARRAYS=1
    HAVE_STDINT_H=1 HAVE_INTTYPES_H=1 HAVE_STDLIB_H=1 HAVE_STRING_H=1 CPU_UNALIGNED_ACCESS=1)
target_compile_options(tovira_sodium PRIVATE -w -fno-strict-aliasing -fno-strict-overflow ${TOVIRA_THIRD_PARTY_TEST_OPT})
