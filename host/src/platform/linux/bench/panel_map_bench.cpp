// Benchmark: from the panel's show request to the window being mapped
// (GDK's map-event, i.e. the X server's MapNotify), beside the same for an
// empty GTK window of the same size created the plain way. Needs a display.
//
// Prints: BENCH host.panel_map median=<ms> baseline=<ms> ratio=<panel/baseline>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/config.h"
#include "platform/linux/asset_scheme.h"
#include "platform/linux/window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 25;

// Each blocking iteration waits for some event, so the 20-second limit is only checked between
// events; false means the limit passed.
bool iterate_until(const std::function<bool()>& done) {
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (Clock::now() > limit) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer flag) {
  *static_cast<bool*>(flag) = true;
  // FALSE lets any other map and unmap handlers run as well.
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer flag) {
  *static_cast<bool*>(flag) = false;
  return FALSE;
}

// Median milliseconds of `rounds` show -> map-event cycles of `widget`.
double measure(GtkWidget* widget, const std::function<void()>& show, const std::function<void()>& hide) {
  bool mapped = false;
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map), &mapped);
  g_signal_connect(widget, "unmap-event", G_CALLBACK(on_unmap), &mapped);
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    hide();
    // The result is ignored: a window already hidden simply starts the round.
    iterate_until([&] { return !mapped; });
    // Drains pending work without blocking, so leftovers from hiding are not counted in the timed
    // show.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const auto start = Clock::now();
    show();
    // -1 tells main that a window never mapped within the limit.
    if (!iterate_until([&] { return mapped; })) return -1;
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  // With 25 rounds this is samples[12], the 13th smallest.
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "panel_map_bench: no display\n");
    return 1;
  }
  using namespace tovira::platform::linux_desktop;
  const tovira::Config& config = tovira::builtin_config();
  WebKitWebContext* context = webkit_web_context_get_default();
  register_app_scheme(context, config.content_security_policy);
  // at(1) throws if the built-in config has fewer than two windows.
  tovira::platform::WindowConfig panel_config = config.windows.at(1);
  LinuxWindow panel(panel_config, context, "bench-token", WindowEvents{});
  // Let the page load before measuring.
  bool loaded = false;
  // A fixed 1.5-second wait on the main loop stands in for load completion before any timing
  // starts.
  g_timeout_add(1500, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &loaded);
  iterate_until([&] { return loaded; });

  GtkWidget* plain = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(plain), static_cast<gint>(panel_config.width),
                              static_cast<gint>(panel_config.height));

  // The plain window gets the same size as the panel, so both figures cover a comparable map.
  const double baseline = measure(plain, [&] { gtk_widget_show(plain); }, [&] { gtk_widget_hide(plain); });
  const double median =
      measure(panel.widget(), [&] { panel.show_no_activate(); }, [&] { panel.hide(); });
  if (median < 0 || baseline <= 0) {
    std::fprintf(stderr, "panel_map_bench: a window never mapped\n");
    return 1;
  }
  // Example: a 30 ms panel median against a 10 ms baseline prints ratio=3.00.
  std::printf("BENCH host.panel_map median=%.2fms baseline=%.2fms ratio=%.2f\n", median, baseline, median / baseline);
  return 0;
}
