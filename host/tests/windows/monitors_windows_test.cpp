// Monitors as the system reports them, the foreground probe and the
// notification state.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <set>

#include "platform/windows/foreground.h"
#include "platform/windows/monitors.h"

namespace tovira::platform::windows {
namespace {

TEST(Monitors, EveryMonitorHasAKeyAWorkAreaInsideItAndOneIsPrimary) {
  const auto monitors = list_monitors();
  ASSERT_FALSE(monitors.empty());
  int primaries = 0;
  std::set<std::string> keys;
  for (const auto& m : monitors) {
    SCOPED_TRACE(m.key);
    EXPECT_FALSE(m.key.empty());
    keys.insert(m.key);
    EXPECT_GT(m.full.width, 0);
    EXPECT_GT(m.full.height, 0);
    EXPECT_GE(m.work.x, m.full.x);
    EXPECT_GE(m.work.y, m.full.y);
    EXPECT_LE(m.work.x + m.work.width, m.full.x + m.full.width);
    EXPECT_LE(m.work.y + m.work.height, m.full.y + m.full.height);
    EXPECT_GT(m.scale, 0.0);
    if (m.primary) {
      ++primaries;
      // The primary monitor starts at the origin and is the screen size.
      EXPECT_EQ(m.full, (Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    }
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(keys.size(), monitors.size()) << "keys are unique";
  // The primary described from its handle is the same record.
  POINT origin{0, 0};
  const auto primary = describe_monitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
  ASSERT_TRUE(primary);
  EXPECT_TRUE(primary->primary);
  EXPECT_EQ(std::count(monitors.begin(), monitors.end(), *primary), 1);
  EXPECT_EQ(describe_monitor(nullptr), std::nullopt);
}

TEST(Monitors, TheNotificationStatesMapToTheHostsFourLevels) {
  const std::vector<std::pair<int, int>> cases = {
      {QUNS_NOT_PRESENT, 0},        {QUNS_BUSY, 1},
      {QUNS_RUNNING_D3D_FULL_SCREEN, 3}, {QUNS_PRESENTATION_MODE, 2},
      {QUNS_ACCEPTS_NOTIFICATIONS, 0}, {QUNS_QUIET_TIME, 0},
      {QUNS_APP, 0},                {0, 0},
      {99, 0}};
  for (const auto& [quns, level] : cases) EXPECT_EQ(notification_state_from(quns), level) << quns;
  const int now = query_notification_state();
  EXPECT_GE(now, 0);
  EXPECT_LE(now, 3);
}

// A window of this test, standing in for another program's (the probe is
// told this process is someone else).
class TopLevel {
 public:
  TopLevel(DWORD style, RECT r) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ToviraProbeTestWindow";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"probe", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~TopLevel() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;
};

TEST(ForegroundProbe, ReportsRectangleMonitorCaptionAndClassOfAnotherProcesssWindow) {
  const auto primary = describe_monitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  ASSERT_TRUE(primary);
  TopLevel framed(WS_OVERLAPPEDWINDOW, RECT{100, 50, 700, 450});
  TopLevel borderless(WS_POPUP, RECT{0, 0, primary->full.width, primary->full.height});
  ASSERT_TRUE(framed.hwnd && borderless.hwnd);
  const DWORD someone_else = GetCurrentProcessId() + 4;

  auto f = describe_foreground(framed.hwnd, someone_else);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->window, (Rect{100, 50, 600, 400}));
  EXPECT_EQ(f->monitor, primary->full);
  EXPECT_TRUE(f->has_caption);
  EXPECT_EQ(f->window_class, "ToviraProbeTestWindow");

  auto b = describe_foreground(borderless.hwnd, someone_else);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->has_caption);
  EXPECT_EQ(b->window, primary->full);

  // The process's own windows and no window at all give nothing.
  EXPECT_EQ(describe_foreground(framed.hwnd, GetCurrentProcessId()), std::nullopt);
  EXPECT_EQ(describe_foreground(nullptr, someone_else), std::nullopt);
}

}  // namespace
}  // namespace tovira::platform::windows
