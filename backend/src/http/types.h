#pragma once
// Plain request and response records passed between the network layer and
// the endpoint families, so that only the network layer includes Beast.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovira::backend {

struct Request {
  std::string method;                          // "GET", "POST", ...
  std::string path;                            // without the query, not decoded
  std::string query;                           // the raw text after '?'
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string remote;                          // peer address, for rate limits

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  static Response json_body(int status, const nlohmann::json& j) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    r.body = j.dump();
    return r;
  }
  static Response html(int status, std::string body) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    r.body = std::move(body);
    return r;
  }
  static Response redirect(const std::string& location) {
    Response r;
    r.status = 303;
    r.headers.emplace_back("Location", location);
    return r;
  }
};

}  // namespace tovira::backend
