// The UI assets compiled into the executable (generated from ui/dist at
// build time by tovira_embed_assets).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tovira::assets {

struct Asset {
  const char* path;            // relative, '/'-separated: "index.html", "assets/x.js"
  const unsigned char* data;
  size_t size;
};

// Every embedded file, sorted by path.
const std::vector<Asset>& embedded_assets();

// The asset at `path` (no leading '/'), or nullptr.
const Asset* find_asset(std::string_view path);

}  // namespace tovira::assets
