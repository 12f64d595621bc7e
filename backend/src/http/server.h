#pragma once
// The network layer: HTTP/1.1 and WebSocket over Boost.Beast on one I/O
// thread. Requests become plain Request records for the Backend.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tovira::backend {

class Backend;

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 54321;                     // 0 picks a free port
  size_t body_limit = 8 * 1024 * 1024;       // larger request bodies are refused with 413
  size_t ws_message_limit = 1024 * 1024;     // larger WebSocket messages close the connection
};

class HttpServer {
 public:
  HttpServer(Backend& backend, ServerOptions options);
  ~HttpServer();

  // Binds and starts serving on a background thread; returns the bound port.
  uint16_t start();
  // Stops serving and joins the thread.
  void stop();
  // Blocks until stop() is called from elsewhere (or the process gets a signal).
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovira::backend
