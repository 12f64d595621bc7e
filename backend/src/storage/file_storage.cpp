/*
 * Serves files of the public downloads bucket from a root directory. handle checks the method and
 * the prefix, splits the rest of the path into segments and refuses any segment that could escape
 * the root. open_below then walks the segments with openat, so each step is resolved relative to
 * the directory already opened. The file is read whole into the response body; HEAD gets the same
 * headers with the body dropped.
 */
#include "storage/file_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tovira::backend {

namespace {

constexpr std::string_view kPrefix = "/storage/v1/object/public/downloads/";

Response not_found() {
  return Response::json_body(404, {{"statusCode", "404"}, {"error", "not_found"}, {"message", "Object not found"}});
}

std::string content_type(const std::string& name) {
  if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0) return "application/json";
  return "application/octet-stream";
}

// Opens `segments` below `root` one directory at a time, never following a
// symbolic link; answers the file descriptor of a regular file or -1.
int open_below(const std::filesystem::path& root, const std::vector<std::string>& segments) {
  // Each step closes the parent and keeps the child's descriptor. O_NOFOLLOW on every segment
  // refuses symbolic links, and every segment but the last must be a directory.
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir >= 0 && i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    int next = ::openat(dir, segments[i].c_str(),
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
    ::close(dir);
    dir = next;
  }
  if (dir < 0) return -1;
  struct stat st {};
  // The final object must be a regular file, so a directory or a device is answered as not found.
  if (::fstat(dir, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(dir);
    return -1;
  }
  return dir;
}

}  // namespace

bool FileStorage::handles(const std::string& path) {
  return path.rfind("/storage/v1/object/public/", 0) == 0;
}

Response FileStorage::handle(const Request& req) const {
  if (req.method != "GET" && req.method != "HEAD") {
    return Response::json_body(405, {{"statusCode", "405"}, {"error", "method_not_allowed"}, {"message", "Method not allowed"}});
  }
  if (root_.empty() || req.path.rfind(kPrefix, 0) != 0) return not_found();
  std::vector<std::string> segments;
  std::string rest = req.path.substr(kPrefix.size());
  size_t start = 0;
  for (;;) {
    size_t slash = rest.find('/', start);
    std::string seg = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The empty check catches a trailing or doubled slash, as in a/ or a//b.
    if (seg.empty() || seg == "." || seg == ".." || seg.find_first_of("%\\") != std::string::npos) return not_found();
    segments.push_back(seg);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  int fd = open_below(root_, segments);
  if (fd < 0) return not_found();
  Response r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", content_type(segments.back()));
  r.headers.emplace_back("Cache-Control", "no-cache");
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    r.body.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // The file is read even for HEAD, and only the body is cleared, so the headers match those of
  // GET.
  if (req.method == "HEAD") r.body.clear();
  return r;
}

}  // namespace tovira::backend
