// The line protocol of the headless harness and the test-control socket.
//
// One JSON object per line in each direction:
//   {"id":1,"cmd":"dock_mode_get","args":{},"window":"panel"}
//     -> {"id":1,"ok":true,"value":{...}} or {"id":1,"ok":false,"error":"..."}
//   host events -> {"event":"dock:mode","payload":{...},"target":null}
// Requests without "cmd" (sim verbs, eval, geometry) go to the extension
// given by whoever serves the protocol; it answers the value or throws.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/host.h"
#include "app/json.h"

namespace tovira {

class LineProtocol {
 public:
  using Writer = std::function<void(const std::string& line)>;
  // Answers the request's value (written as ok), nothing when the request
  // is not its own (answered as unknown), or throws (written as error). An
  // extension that answers later calls `reply` itself and returns
  // Json::value_t::discarded.
  using Extension = std::function<std::optional<Json>(const Json& request,
                                                     const std::function<void(Outcome)>& reply)>;

  LineProtocol(Host& host, Writer writer, Extension extension = {});

  // Handles one request line. Loop thread only.
  void handle_line(const std::string& line);
  // Writes one event line (the bus observer calls this).
  void write_event(const std::string& event, const Json& payload,
                   const std::optional<std::string>& target);

 private:
  void write(const Json& message);
  void write_text(const std::string& line);
  Host& host_;
  Writer writer_;
  Extension extension_;
  std::mutex write_mutex_;
};

}  // namespace tovira
