// Serialising JSON for the outside world: command answers, events, bridge
// and protocol lines, settings files.
//
// Strings in a Json may hold any bytes (an OS message in another encoding, a
// file name, an argument of a second start), and nlohmann's dump throws on
// invalid UTF-8. Every text the host sends is made with `json_text`, which
// writes each invalid sequence as U+FFFD instead: a bad byte in an error
// text costs a replacement character, never the answer or the process.
#pragma once

#include <string>

#include "app/json.h"

namespace tovira {

// Compact JSON text of `value`; never throws on string contents.
inline std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Pretty JSON text (two-space indent), for files people read.
inline std::string json_text_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tovira
