/*
 * Reports monitors in physical pixels. list_monitors enumerates them with a callback that passes
 * each handle to describe_monitor, which reads the rectangles, primary flag and device name and
 * asks monitor_scale for the factor. monitor_scale prefers shcore's per-monitor DPI, looked up
 * once, and falls back to the screen's DPI. make_dpi_aware sets the process awareness that makes
 * these values physical.
 */
#include "platform/windows/monitors.h"

#include <cmath>

#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

// shcore's GetDpiForMonitor, looked up at run time (Windows 8.1 and later).
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

GetDpiForMonitorFn get_dpi_for_monitor() {
  // Looked up once; a missing DLL or export leaves a null pointer, and every call then takes the
  // fallback in monitor_scale.
  static const GetDpiForMonitorFn fn = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!shcore) return GetDpiForMonitorFn{};
    return reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  return fn;
}

BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* out = reinterpret_cast<std::vector<Monitor>*>(data);
  if (auto m = describe_monitor(monitor)) out->push_back(std::move(*m));
  // TRUE continues the enumeration even when one monitor cannot be described; that monitor is
  // simply left out.
  return TRUE;
}

}  // namespace

Rect to_rect(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

double monitor_scale(HMONITOR monitor) {
  UINT x = 0, y = 0;
  // Example: an effective DPI of 144 gives 1.5; a zero DPI or a failed call goes on to the
  // screen's DPI.
  if (auto fn = get_dpi_for_monitor(); fn && SUCCEEDED(fn(monitor, kEffectiveDpi, &x, &y)) && x > 0) {
    return double(x) / 96.0;
  }
  HDC screen = GetDC(nullptr);
  // The system DPI of the whole screen, the same for every monitor; the factor is 1.0 when even
  // that cannot be read.
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? double(dpi) / 96.0 : 1.0;
}

std::optional<Monitor> describe_monitor(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  Monitor m;
  m.full = to_rect(info.rcMonitor);
  m.work = to_rect(info.rcWork);
  m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  m.scale = monitor_scale(monitor);
  m.key = narrow(info.szDevice);
  // Without a device name the key is the top-left corner: a monitor at (1920, 0) gets "1920x0".
  if (m.key.empty()) m.key = std::to_string(m.full.x) + "x" + std::to_string(m.full.y);
  return m;
}

std::vector<Monitor> list_monitors() {
  std::vector<Monitor> out;
  EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

void make_dpi_aware() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto set_context = user32 ? reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
                                  GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                            : nullptr;
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 is ((HANDLE)-4). A process
  // whose manifest already chose an awareness keeps it (the call fails).
  if (set_context) set_context(reinterpret_cast<HANDLE>(intptr_t(-4)));
}

}  // namespace tovira::platform::windows
