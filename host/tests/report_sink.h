// Test helper: a crash-report sink on 127.0.0.1 that answers every request
// with 200 and keeps the bodies. Waiting for a report is bounded only as a
// guard against a hung test; no test measures time with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovira::testing {

// Listens on an ephemeral loopback port and serves connections on its own thread, one at a time.
// Each request is read until its headers and Content-Length body are in, then answered with 200
// and "{}". Received requests are appended under mutex_, and waiters are woken through arrived_.
class ReportSink {
 public:
  struct Received {
    std::string request_line;
    std::string headers;
    std::string body;
  };

  ReportSink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port lets the kernel choose a free one; getsockname then reads the chosen port
    // back.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("sink cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once fd_ and port_ are set.
    thread_ = std::thread([this] { serve(); });
  }

  // stop_ is checked after every poll timeout, so join returns within about 50 ms plus the time to
  // finish a request; the socket is closed only after the thread has stopped using it.
  ~ReportSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }

  // Waits until `count` requests arrived (or the guard runs out).
  std::vector<Received> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    // When the guard runs out it returns whatever arrived, possibly fewer than count, so callers
    // must check the size.
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= count; });
    return received_;
  }

  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string data;
      char buf[4096];
      size_t header_end = std::string::npos, length = 0;
      // Reads until the blank line ending the headers is found and the body is complete.
      // Content-Length is matched case-insensitively and taken as 0 when absent; for example,
      // headers ending at offset 100 with length 30 stop the loop once 134 bytes are in.
      for (;;) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, size_t(n));
        if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
          std::string lower;
          for (char c : data.substr(0, header_end)) lower += char(std::tolower(static_cast<unsigned char>(c)));
          auto at = lower.find("content-length:");
          if (at != std::string::npos) length = std::stoul(lower.substr(at + 15));
        }
        if (header_end != std::string::npos && data.size() >= header_end + 4 + length) break;
      }
      // The reply goes out even for an incomplete request; MSG_NOSIGNAL keeps a closed client from
      // raising SIGPIPE.
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
      // A request whose headers never ended is answered but not recorded.
      if (header_end == std::string::npos) continue;
      Received r;
      r.request_line = data.substr(0, data.find("\r\n"));
      r.headers = data.substr(0, header_end);
      r.body = data.substr(header_end + 4);
      {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(r));
      }
      // Waiters are woken after the lock is released, and the wait predicate re-checks the count
      // under the lock.
      arrived_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> received_;
};

}  // namespace tovira::testing
