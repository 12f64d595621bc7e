// The lookup in the table of embedded UI assets for tovira.exe (the Linux
// program has it beside its asset scheme; the table is generated from
// ui/dist by host/cmake/embed_assets.cpp).
#include <algorithm>

#include "platform/linux/embedded_assets.h"

namespace tovira::assets {

const Asset* find_asset(std::string_view path) {
  const auto& table = embedded_assets();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it == table.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

}  // namespace tovira::assets
