// The crash-report address (DSN) of a build. Only the accepted form turns
// crash reporting on: "https://<public key>@o<...>.ingest.de.sentry.io/<digits>"
// after trimming white space. Development and test builds also accept a
// loopback sink, "http://<public key>@127.0.0.1:<port>/<digits>", so the
// whole report path can be tested on one machine; release builds never do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovira::diagnostics {

struct Dsn {
  std::string origin;      // scheme and host (and port)
  std::string public_key;
  std::string project;     // decimal digits
  // Where reports are posted.
  std::string envelope_url() const { return origin + "/api/" + project + "/envelope/"; }
};

std::optional<Dsn> parse_dsn(std::string_view text, bool allow_loopback_sink);

}  // namespace tovira::diagnostics
