// The host's popup windows under a real window manager of Windows (Wine's):
// styles, geometry in physical pixels, showing without activation, focus
// loss, file drops and the messages held until the view exists.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first.
#include <shlobj.h>

#include <cmath>
#include <thread>

#include "platform/os_text.h"
#include "platform/windows/loop.h"
#include "platform/windows/monitors.h"
#include "platform/windows/window.h"

namespace tovira::platform::windows {
namespace {

// always_on_top and skip_taskbar keep their defaults here. The first test shows that these
// defaults give a topmost tool window.
WindowConfig dock_config() {
  WindowConfig c;
  c.label = "dock";
  c.title = "Tovira";
  c.url = "index.html";
  c.width = 56;
  c.height = 404;
  c.visible = false;
  c.file_drop = true;
  return c;
}

// Dispatches every queued message without waiting, so the effects of posted messages have settled
// before the next check.
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A WebContent that keeps the last bounds it was given and appends each delivered message to a
// vector the caller owns. That vector must outlive the object.
class RecordingContent : public WebContent {
 public:
  explicit RecordingContent(std::vector<std::string>& delivered) : delivered_(delivered) {}
  void set_bounds(const RECT& r) override { bounds = r; }
  void deliver(const std::string& m) override { delivered_.push_back(m); }
  void focus() override {}
  RECT bounds{};

 private:
  std::vector<std::string>& delivered_;
};

// The width and height in the config are logical. outer_size reports physical pixels scaled by the
// monitor, so at scale 1.5 the size 56x404 becomes 84x606.
TEST(Win32Window, IsABorderlessTopmostToolWindowOfTheConfiguredSizeInPhysicalPixels) {
  Win32Window dock(dock_config(), {});
  const LONG style = GetWindowLongW(dock.hwnd(), GWL_STYLE);
  const LONG ex = GetWindowLongW(dock.hwnd(), GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION) << "no title bar or border";
  EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable";
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW) << "no taskbar button";
  EXPECT_FALSE(ex & WS_EX_APPWINDOW);
  EXPECT_TRUE(ex & WS_EX_ACCEPTFILES) << "the dock takes file drops";
  wchar_t title[32] = {};
  GetWindowTextW(dock.hwnd(), title, 32);
  EXPECT_STREQ(title, L"Tovira");

  // The window is expected to be on the primary monitor, so that monitor's scale sets its physical
  // size.
  const double scale = monitor_scale(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  EXPECT_EQ(dock.outer_size(), (Size{uint32_t(std::lround(56 * scale)), uint32_t(std::lround(404 * scale))}));
  EXPECT_FALSE(dock.is_visible()) << "created hidden";

  WindowConfig panel = dock_config();
  panel.label = "panel";
  panel.file_drop = false;
  panel.always_on_top = false;
  panel.skip_taskbar = false;
  Win32Window plain(panel, {});
  // With these three options off, none of the three extended styles may appear.
  EXPECT_FALSE(GetWindowLongW(plain.hwnd(), GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_ACCEPTFILES));
}

// set_position and set_size take physical pixels and apply them unscaled, including a negative x
// on a monitor left of the primary and sizes as small as 6x96.
TEST(Win32Window, MovesAndResizesToExactlyThePixelsAsked) {
  Win32Window dock(dock_config(), {});
  const std::vector<std::pair<Point, Size>> cases = {
      {{1856, 318}, {56, 404}}, {{8, 0}, {6, 96}}, {{-1500, 20}, {84, 606}}, {{1428, 16}, {420, 1008}}};
  for (const auto& [p, s] : cases) {
    dock.set_position(p);
    dock.set_size(s);
    EXPECT_EQ(dock.outer_position(), p);
    EXPECT_EQ(dock.outer_size(), s);
    RECT r;
    GetWindowRect(dock.hwnd(), &r);
    EXPECT_EQ(r.left, p.x);
    EXPECT_EQ(r.top, p.y);
    EXPECT_EQ(r.right - r.left, int(s.width));
    EXPECT_EQ(r.bottom - r.top, int(s.height));
  }
}

TEST(Win32Window, ShowingWithoutActivationLeavesTheActiveWindowAlone) {
  WindowConfig other = dock_config();
  other.label = "panel";
  Win32Window panel(other, {});
  // The panel is activated first, so the foreground check compares against a real window.
  panel.show();
  panel.focus();
  pump();
  const HWND active_before = GetForegroundWindow();

  Win32Window dock(dock_config(), {});
  // The dock must become visible and stay topmost without taking the foreground from the panel.
  dock.show_no_activate();
  pump();
  EXPECT_TRUE(dock.is_visible());
  EXPECT_FALSE(dock.is_focused());
  EXPECT_EQ(GetForegroundWindow(), active_before);
  EXPECT_TRUE(GetWindowLongW(dock.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  dock.hide();
  EXPECT_FALSE(dock.is_visible());
  // The current monitor of a window on the primary monitor is the primary.
  dock.set_position({10, 10});
  // The window was just moved to (10, 10), which lies on the primary monitor.
  const auto monitor = dock.current_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_TRUE(monitor->primary);
}

TEST(Win32Window, LosingTheActivationIsReportedAsFocusLossAndClosingIsRefused) {
  std::vector<std::string> lost;
  WindowEvents events;
  events.focus_lost = [&](const std::string& label) { lost.push_back(label); };
  Win32Window dock(dock_config(), events);
  // Activation followed by deactivation must report focus loss exactly once, with the window's
  // label.
  SendMessageW(dock.hwnd(), WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  SendMessageW(dock.hwnd(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  EXPECT_EQ(lost, (std::vector<std::string>{"dock"}));
  // WM_CLOSE is handled without destroying the window.
  SendMessageW(dock.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dock.hwnd())) << "Alt+F4 does not close a host window";
}

// A WM_DROPFILES handle as the shell builds it.
HDROP make_drop(const std::vector<std::wstring>& paths) {
  // The count starts at 1 for the extra NUL that ends the list, and each path adds its length plus
  // its own NUL. For example, {"D:\a.txt"} gives 1 + 8 + 1 = 10 characters.
  size_t chars = 1;
  for (const auto& p : paths) chars += p.size() + 1;
  // GHND gives zeroed memory, so the NULs between paths and at the end come from the allocation
  // rather than from writes.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles is the offset of the first path from the start of the block, and fWide marks the paths
  // as UTF-16.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
  for (const auto& p : paths) {
    std::copy(p.begin(), p.end(), out);
    out += p.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST(Win32Window, FilesDroppedOnTheDockArriveAsUtf8Paths) {
  std::vector<std::pair<std::string, std::vector<std::string>>> drops;
  WindowEvents events;
  events.file_drop = [&](const std::string& label, const std::vector<std::string>& paths) {
    drops.emplace_back(label, paths);
  };
  Win32Window dock(dock_config(), events);
  const std::wstring first = L"C:\\Users\\J\u00fcrgen\\Downloads\\Angebot \u6771\u4eac.pdf";
  // SendMessageW runs the handler synchronously, so `drops` is filled when the call returns.
  SendMessageW(dock.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({first, L"D:\\a.txt"})), 0);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].first, "dock");
  // The expected paths are the same UTF-16 paths converted to UTF-8, in the dropped order.
  EXPECT_EQ(drops[0].second,
            (std::vector<std::string>{"C:\\Users\\J\xC3\xBCrgen\\Downloads\\Angebot \xE6\x9D\xB1\xE4\xBA\xAC.pdf",
                                      "D:\\a.txt"}));

  WindowConfig panel_config = dock_config();
  panel_config.label = "panel";
  panel_config.file_drop = false;
  Win32Window panel(panel_config, events);
  // With file_drop off, the window makes no file_drop call for a WM_DROPFILES message.
  SendMessageW(panel.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({first})), 0);
  EXPECT_EQ(drops.size(), 1u) << "the panel's page takes its drops itself";
}

TEST(Win32Window, MessagesWaitForTheViewAndMessagesFromOtherThreadsGoThroughTheLoop) {
  Win32Loop loop;
  WindowEvents events;
  events.post = [&](std::function<void()> task) { loop.post(std::move(task)); };
  Win32Window dock(dock_config(), events);
  std::vector<std::string> delivered;
  // Messages delivered before any view is attached are held, then handed over in order by attach.
  dock.deliver("{\"id\":1}");
  dock.deliver("{\"id\":2}");
  auto content = std::make_unique<RecordingContent>(delivered);
  RecordingContent* view = content.get();
  // The size is set before attach, so attach must give the new view the window's current size.
  dock.set_size({56, 404});
  dock.attach(std::move(content));
  EXPECT_EQ(delivered, (std::vector<std::string>{"{\"id\":1}", "{\"id\":2}"}));
  EXPECT_EQ(view->bounds.right - view->bounds.left, 56);
  EXPECT_EQ(view->bounds.bottom - view->bounds.top, 404);

  // A deliver from another thread goes through events.post, so nothing reaches the view until the
  // loop runs the posted task.
  std::thread other([&] { dock.deliver("{\"event\":\"dock:mode\"}"); });
  other.join();
  EXPECT_EQ(delivered.size(), 2u) << "not delivered on the other thread";
  // The quit task is posted after the delivery task, so run() handles the delivery before it
  // returns.
  loop.post([&] { loop.quit(0); });
  loop.run();
  EXPECT_EQ(delivered.back(), "{\"event\":\"dock:mode\"}");

  // Later size changes are passed on to the attached view.
  dock.set_size({6, 96});
  EXPECT_EQ(view->bounds.right, 6) << "the view follows the window's size";
}

TEST(Win32Window, CaptureExclusionIsReportedAsAppliedOnlyWhenTheSystemKeepsIt) {
  Win32Window dock(dock_config(), {});
  // Wine has no display affinity (SetWindowDisplayAffinity fails): false
  // there. Wherever the answer is true, the system reports the affinity.
  for (const bool excluded : {true, false, true}) {
    const bool applied = dock.set_capture_excluded(excluded);
    // The start value matches neither expected affinity, so an affinity that was never read cannot
    // pass.
    DWORD affinity = 0xffff;
    const bool readable = GetWindowDisplayAffinity(dock.hwnd(), &affinity);
    // Only an answer of true is checked against the system, so a system that refuses the affinity
    // passes by reporting false.
    if (applied) {
      EXPECT_TRUE(readable && affinity == (excluded ? 0x11u : 0u)) << excluded;
    }
  }
}

}  // namespace
}  // namespace tovira::platform::windows
