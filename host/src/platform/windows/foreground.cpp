/*
 * Reads the foreground window's process, class name, rectangle, caption bits and nearest monitor
 * into a ForegroundWindow, giving nothing as soon as one query fails or the window is the caller's
 * own. It also maps the shell's user notification state to a number from 0 to 3.
 */
#include "platform/windows/foreground.h"

#include <shellapi.h>

#include "platform/windows/monitors.h"
#include "platform/windows/text.h"

namespace tovira::platform::windows {

std::optional<ForegroundWindow> describe_foreground(HWND window, DWORD own_pid) {
  if (!window) return std::nullopt;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The pid stays 0 when the handle no longer names a window at the moment of the query.
  if (pid == 0 || pid == own_pid) return std::nullopt;
  wchar_t name[65] = {};
  const int length = GetClassNameW(window, name, 65);
  if (length <= 0) return std::nullopt;
  RECT rect;
  if (!GetWindowRect(window, &rect)) return std::nullopt;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  ForegroundWindow fg;
  fg.window = to_rect(rect);
  fg.monitor = to_rect(info.rcMonitor);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  fg.has_caption = (DWORD(style) & WS_CAPTION) == WS_CAPTION;
  // The buffer holds 64 units plus the terminator, and the min keeps the view within those 64.
  fg.window_class = narrow(std::wstring_view(name, size_t(std::min(length, 64))));
  return fg;
}

std::optional<ForegroundWindow> probe_foreground(DWORD own_pid) {
  return describe_foreground(GetForegroundWindow(), own_pid);
}

int notification_state_from(int quns) {
  switch (quns) {
    case QUNS_RUNNING_D3D_FULL_SCREEN: return 3;
    case QUNS_PRESENTATION_MODE: return 2;
    case QUNS_BUSY: return 1;
    default: return 0;
  }
}

int query_notification_state() {
  QUERY_USER_NOTIFICATION_STATE state{};
  if (FAILED(SHQueryUserNotificationState(&state))) return 0;
  return notification_state_from(int(state));
}

}  // namespace tovira::platform::windows
