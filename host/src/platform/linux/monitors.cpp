/*
 * Converts GDK's monitor list into platform Monitor records in physical pixels, and picks the
 * monitor that best matches a rectangle, first by overlap and then by centre distance.
 */
#include "platform/linux/monitors.h"

#include <gdk/gdk.h>

#include <cmath>
#include <limits>

namespace tovira::platform::linux_desktop {

namespace {

// Logical to physical: a monitor at (1920, 0) sized 1920×1080 with scale 2 becomes (3840, 0) sized
// 3840×2160.
Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

}  // namespace

std::vector<Monitor> list_monitors(GdkDisplay* display) {
  std::vector<Monitor> out;
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    // At least 1, so a reported 0 cannot collapse the rectangles to nothing.
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Monitor m;
    m.full = scaled(geometry, scale);
    m.work = scaled(work, scale);
    m.scale = scale;
    m.primary = monitor == primary;
    const char* model = gdk_monitor_get_model(monitor);
    // Without a model name, a monitor whose physical top-left is (3840, 0) gets the key "3840x0".
    m.key = model && *model ? std::string(model) : std::to_string(m.full.x) + "x" + std::to_string(m.full.y);
    out.push_back(std::move(m));
  }
  bool any_primary = false;
  for (const auto& m : out) any_primary = any_primary || m.primary;
  if (!any_primary && !out.empty()) out.front().primary = true;
  return out;
}

std::optional<Monitor> nearest_monitor(const std::vector<Monitor>& monitors, const Rect& r) {
  const Monitor* best = nullptr;
  int64_t best_area = 0;
  for (const auto& m : monitors) {
    // Widened to 64 bits so the right and bottom edges and the area product cannot overflow int.
    const int64_t left = std::max<int64_t>(r.x, m.full.x);
    const int64_t top = std::max<int64_t>(r.y, m.full.y);
    const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width, int64_t(m.full.x) + m.full.width);
    const int64_t bottom = std::min<int64_t>(int64_t(r.y) + r.height, int64_t(m.full.y) + m.full.height);
    const int64_t area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
    // Strict comparison keeps the first monitor on a tie, and a zero overlap never counts.
    if (area > best_area) {
      best_area = area;
      best = &m;
    }
  }
  if (!best) {
    double best_distance = std::numeric_limits<double>::max();
    const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    for (const auto& m : monitors) {
      const double dx = m.full.x + m.full.width / 2.0 - cx, dy = m.full.y + m.full.height / 2.0 - cy;
      // Squared distance is enough because only the order matters; centres 3 and 4 apart give 25.
      const double d = dx * dx + dy * dy;
      if (d < best_distance) {
        best_distance = d;
        best = &m;
      }
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace tovira::platform::linux_desktop
