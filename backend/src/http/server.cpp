/*
 * Runs the HTTP and WebSocket front end on a single io_context thread. HttpServer::start binds the
 * acceptor and starts Impl::accept, which keeps accepting and hands each socket to an HttpSession.
 * That session reads one request at a time, converts it to a Request, asks the Backend for a
 * Response and writes it, looping while keep-alive holds. A WebSocket upgrade that the Backend
 * accepts moves the socket to a WsSession, which registers a realtime connection and relays frames
 * in both directions. Sessions stay alive through the shared_from_this pointer captured by each
 * pending handler.
 */
#include "http/server.h"

#include <utility>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <iostream>
#include <thread>

#include "app/backend.h"

namespace tovira::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

Request to_request(const http::request<http::string_body>& req, const std::string& remote) {
  Request r;
  r.method = std::string(req.method_string());
  std::string target(req.target());
  size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  for (const auto& f : req) {
    std::string name(f.name_string());
    // Header names are lowercased so Request::header lookups match whatever case the client used;
    // a repeated header keeps only its last value because the map entry is overwritten.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = std::string(f.value());
  }
  r.body = req.body();
  r.remote = remote;
  return r;
}

http::response<http::string_body> to_beast(const Response& r, unsigned version, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(r.status), version};
  res.set(http::field::server, "tovira-backend");
  // set replaces any field of the same name, so a handler's header can override Server, and a
  // repeated header name keeps only its last value.
  for (const auto& [k, v] : r.headers) res.set(k, v);
  res.body() = r.body;
  res.keep_alive(keep_alive);
  // prepare_payload sets Content-Length from the body.
  res.prepare_payload();
  return res;
}

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, Backend& backend, size_t limit) : ws_(std::move(socket)), backend_(backend) {
    // A message over the limit ends the read with an error, and read() then closes the realtime
    // connection.
    ws_.read_message_max(limit);
  }

  void start(http::request<http::string_body> req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto self = shared_from_this();
    // async_accept reuses the upgrade request that HttpSession has already parsed.
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return;
      std::weak_ptr<WsSession> weak = self;
      auto ex = self->ws_.get_executor();
      // The sender may be called from outside the I/O thread, so each frame is posted onto the
      // socket's executor. The weak_ptr means a frame for a session that is already gone is
      // dropped, rather than keeping the session alive.
      self->conn_ = self->backend_.realtime().open([weak, ex](const std::string& frame) {
        asio::post(ex, [weak, frame]() {
          if (auto s = weak.lock()) s->send(frame);
        });
      });
      // registered_ marks that conn_ holds an open realtime id, so the destructor and the read
      // error path close it only once.
      self->registered_ = true;
      self->read();
    });
  }

  ~WsSession() {
    if (registered_) backend_.realtime().close(conn_);
  }

 private:
  void read() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, size_t) {
      if (ec) {
        if (self->registered_) {
          self->backend_.realtime().close(self->conn_);
          self->registered_ = false;
        }
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // Each whole message is copied out and the buffer emptied before the next read.
      self->buffer_.consume(self->buffer_.size());
      self->backend_.realtime().on_text(self->conn_, text);
      self->read();
    });
  }

  void send(const std::string& frame) {
    queue_.push_back(frame);
    // Only one async_write may be outstanding at a time. A frame queued while one is in flight
    // waits until the completion handler pops the front and writes the next one.
    if (queue_.size() == 1) write();
  }

  void write() {
    auto self = shared_from_this();
    ws_.text(true);
    // The buffer points into queue_.front(), which stays in the deque until this write completes.
    ws_.async_write(asio::buffer(queue_.front()), [self](beast::error_code ec, size_t) {
      // On a write error the queue is left as it is and no further writes start.
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Backend& backend_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  uint64_t conn_ = 0;
  bool registered_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Backend& backend, const ServerOptions& options)
      : stream_(std::move(socket)), backend_(backend), options_(options) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    // remote_ feeds rate limits; every peer whose address cannot be read shares the "unknown"
    // bucket.
    remote_ = ec ? "unknown" : ep.address().to_string();
  }

  void start() { read(); }

 private:
  void read() {
    // Each request gets a fresh parser, since a Beast parser handles only one message.
    parser_.emplace();
    parser_->body_limit(options_.body_limit);
    parser_->header_limit(64 * 1024);
    // Each read must finish within 60 s, so an idle keep-alive connection times out and on_read
    // closes it.
    stream_.expires_after(std::chrono::seconds(60));
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // Ordinary ends of a connection (peer closed, idle timeout, reset) close quietly without an
    // answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    if (ec) {
      // Refuse what could not be read (too large, malformed) and close.
      Request stub;
      // The stub request has no Origin, so the answer allows "*". Version 11 means HTTP/1.1, and
      // keep_alive false closes the connection after the answer.
      Response r = ec == http::error::body_limit
                       ? Response::json_body(413, {{"code", "PGRST413"}, {"message", "Payload Too Large"}})
                       : Response::json_body(400, {{"code", "PGRST400"}, {"message", "Bad Request"}});
      add_cors(stub, r);
      send(to_beast(r, 11, false));
      return;
    }
    auto req = parser_->release();
    if (websocket::is_upgrade(req)) {
      std::string target(req.target());
      size_t q = target.find('?');
      std::string path = target.substr(0, q), query = q == std::string::npos ? "" : target.substr(q + 1);
      if (!backend_.accept_websocket(path, query)) {
        // A refused upgrade gets 401 on the realtime path and 404 elsewhere, and the connection
        // then closes.
        Response r = Response::json_body(path == "/realtime/v1/websocket" ? 401 : 404, {{"message", "Invalid API key"}});
        send(to_beast(r, req.version(), false));
        return;
      }
      // The HTTP timeout is switched off before the socket is handed over, because WsSession sets
      // the WebSocket's own suggested timeouts.
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), backend_, options_.ws_message_limit)->start(std::move(req));
      return;
    }
    Response r = backend_.handle(to_request(req, remote_));
    send(to_beast(r, req.version(), req.keep_alive()));
  }

  void send(http::response<http::string_body> res) {
    // The response lives in a shared_ptr captured by the handler because async_write needs it to
    // stay alive until the write is done.
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    bool close = !sp->keep_alive();
    auto self = shared_from_this();
    http::async_write(stream_, *sp, [self, sp, close](beast::error_code ec, size_t) {
      if (ec || close) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        // Read what the peer still sends (the rest of a refused body) so the
        // close does not reset the connection before it has read our answer.
        if (!ec) self->drain();
        return;
      }
      self->read();
    });
  }

  void drain() {
    // Draining stops at the first error, including this 10 s timeout or the peer closing, and the
    // session is then released.
    stream_.expires_after(std::chrono::seconds(10));
    auto self = shared_from_this();
    stream_.async_read_some(asio::buffer(drain_buf_), [self](beast::error_code ec, size_t) {
      if (!ec) self->drain();
    });
  }

  char drain_buf_[16384];
  beast::tcp_stream stream_;
  Backend& backend_;
  const ServerOptions& options_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string remote_;
};

}  // namespace

struct HttpServer::Impl {
  Impl(Backend& b, ServerOptions o) : backend(b), options(std::move(o)), acceptor(io) {}
  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        // Only cancellation ends the accept loop; any other accept error is passed over and the
        // next accept starts.
        if (ec == asio::error::operation_aborted) return;
      } else {
        std::make_shared<HttpSession>(std::move(socket), backend, options)->start();
      }
      accept();
    });
  }
  Backend& backend;
  ServerOptions options;
  // A concurrency hint of 1 matches the single thread started in start(), which runs every
  // handler.
  asio::io_context io{1};
  tcp::acceptor acceptor;
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
};

HttpServer::HttpServer(Backend& backend, ServerOptions options)
    : impl_(std::make_unique<Impl>(backend, std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::start() {
  tcp::endpoint ep(asio::ip::make_address(impl_->options.host), impl_->options.port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  uint16_t port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
  // io.run returns only once the context is stopped or has no work left; the accept loop keeps it
  // busy until stop().
  impl_->thread = std::thread([this]() {
    // A handler that throws must not end the service: log and keep running.
    while (true) {
      try {
        impl_->io.run();
        break;
      } catch (const std::exception& e) {
        std::cerr << "tovira-backend: request handler failed: " << e.what() << "\n";
      }
    }
    // Setting stopped lets wait() return when the thread ends, whether through stop() or because
    // the context ran out of work.
    std::lock_guard lock(impl_->mu);
    impl_->stopped = true;
    impl_->cv.notify_all();
  });
  return port;
}

void HttpServer::stop() {
  // After the first join the thread is no longer joinable, so the destructor's call to stop()
  // after an explicit stop() does nothing.
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
}

void HttpServer::wait() {
  std::unique_lock lock(impl_->mu);
  impl_->cv.wait(lock, [this]() { return impl_->stopped; });
}

}  // namespace tovira::backend
