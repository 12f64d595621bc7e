// Overwriting secret copies before their memory is released.
//
// Every buffer that held a secret for a platform call (the UTF-16 blob
// written, the blob read back, the random bytes of a new passphrase) goes
// through `wipe` before it is dropped. The compiler may not elide the
// overwrite: sodium_memzero is written for exactly that.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovira::store {

// Zeroes the bytes of `v` (its whole capacity) and empties it.
inline void wipe(std::vector<uint8_t>& v) {
  if (v.capacity() != 0) sodium_memzero(v.data(), v.capacity());
  v.clear();
}

// Zeroes the characters of `s` (its whole capacity) and empties it.
inline void wipe(std::string& s) {
  if (s.capacity() != 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

// Wipes a string when the scope ends, however it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& s) : s_(s) {}
  ~WipeOnExit() { wipe(s_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& s_;
};

}  // namespace tovira::store
