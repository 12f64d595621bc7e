#pragma once
// Public file storage: the objects of the public "downloads" bucket (update
// manifests and the packages they name), served read-only from a directory
// given at start. Like the hosted service's public buckets it needs no key.
//
//   GET|HEAD /storage/v1/object/public/downloads/<path>  ->  <root>/<path>
//
// Only regular files below the root are served: path segments that are
// empty, "." or "..", percent-escapes, backslashes and symbolic links are
// refused with the service's "not found" answer, so nothing outside the root
// can be reached.
#include <filesystem>
#include <string>

#include "http/types.h"

namespace tovira::backend {

class FileStorage {
 public:
  // An empty root serves nothing (every object is "not found").
  explicit FileStorage(std::filesystem::path root) : root_(std::move(root)) {}

  static bool handles(const std::string& path);
  Response handle(const Request& req) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tovira::backend
