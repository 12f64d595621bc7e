/*
 * Wraps one Win32 top-level window for the host: a class registered once, a window procedure that
 * routes messages to the owning Win32Window, geometry and visibility calls that turn Win32
 * failures into PlatformError, and the hand-off of bridge messages to the attached web content.
 * The object's pointer travels as CreateWindowExW's create parameter and is stored in
 * GWLP_USERDATA at WM_NCCREATE, so messages before that reach only DefWindowProcW. deliver hops to
 * the creating thread through events_.post and queues messages in pending_ until attach supplies
 * the content, which then receives them in arrival order. The destructor drops the content before
 * it destroys the window.
 */
#include "platform/windows/window.h"

#include <shellapi.h>

#include <cmath>

#include "platform/os_text.h"
#include "platform/windows/monitors.h"
#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

constexpr const wchar_t* kClassName = L"ToviraWindow";
constexpr DWORD kExcludeFromCapture = 0x00000011;  // WDA_EXCLUDEFROMCAPTURE (Windows 10 2004)

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  // WM_NCCREATE is where the `this` passed to CreateWindowExW first becomes visible; storing it
  // here lets every later message find its window object.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null before WM_NCCREATE and after the destructor clears the slot, so those messages get only
  // default handling.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    // on_message answers nullopt for messages it leaves to Windows, which then fall through to
    // DefWindowProcW.
    if (auto answer = self->on_message(message, w, l)) return *answer;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

void register_class() {
  // A function-local static makes registration run once per process, with thread-safe
  // initialisation; the result is remembered, so a failed registration is not retried and each
  // later constructor throws.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    // No background brush: the web view paints everything, and a
    // transparent window must not be filled.
    wc.hbrBackground = nullptr;
    wc.lpszClassName = kClassName;
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // Falls back to 32 pixels when the system metrics report a size below 1.
    wc.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                             cx < 1 ? 32 : cx, cy < 1 ? 32 : cy, LR_DEFAULTCOLOR));
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) throw PlatformError(error_text(GetLastError()));
}

// Rounds to the nearest pixel, halves away from zero: 800 logical at scale 1.25 gives 1000, and
// 301 at 1.5 gives 451.5, which becomes 452.
int32_t scaled(uint32_t logical, double scale) { return int32_t(std::lround(double(logical) * scale)); }

}  // namespace

std::vector<std::string> dropped_paths(HDROP drop) {
  std::vector<std::string> out;
  // The index 0xFFFFFFFF asks DragQueryFileW for the number of files rather than for a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // With a null buffer the call returns the name's length without its terminator; the buffer
    // gets one more slot for it, and the resize below drops it again.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    out.push_back(path_to_utf8(std::filesystem::path(path)));
  }
  return out;
}

Win32Window::Win32Window(const WindowConfig& config, WindowEvents events)
    : config_(config), events_(std::move(events)), thread_(GetCurrentThreadId()) {
  register_class();
  DWORD ex = 0;
  if (config.always_on_top) ex |= WS_EX_TOPMOST;
  if (config.skip_taskbar) ex |= WS_EX_TOOLWINDOW;
  if (config.transparent) ex |= WS_EX_NOREDIRECTIONBITMAP;
  if (config.file_drop) ex |= WS_EX_ACCEPTFILES;
  DWORD style = WS_POPUP | WS_CLIPCHILDREN;
  if (config.decorations) style |= WS_CAPTION | WS_SYSMENU;
  if (config.resizable) style |= WS_THICKFRAME;
  POINT origin{0, 0};
  // The primary monitor's scale is used because the window is created at the origin, before it has
  // a monitor of its own.
  const double scale = monitor_scale(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
  hwnd_ = CreateWindowExW(ex, kClassName, widen(config.title).c_str(), style, 0, 0, scaled(config.width, scale),
                          scaled(config.height, scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw PlatformError(error_text(GetLastError()));
  if (config.visible) show_no_activate();
}

Win32Window::~Win32Window() {
  // The content is released first, and the user-data slot is cleared before DestroyWindow, so
  // messages sent during destruction never reach on_message of a half-destroyed object.
  content_.reset();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Point Win32Window::outer_position() {
  RECT r;
  if (!GetWindowRect(hwnd_, &r)) throw PlatformError(error_text(GetLastError()));
  return Point{r.left, r.top};
}

Size Win32Window::outer_size() {
  RECT r;
  if (!GetWindowRect(hwnd_, &r)) throw PlatformError(error_text(GetLastError()));
  return Size{uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

void Win32Window::set_position(Point p) {
  if (!SetWindowPos(hwnd_, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    throw PlatformError(error_text(GetLastError()));
  }
}

void Win32Window::set_size(Size s) {
  // Clamps each side to the largest int, so a width of 0x80000000 becomes 0x7fffffff instead of
  // turning negative.
  const int w = int(std::min<uint32_t>(s.width, 0x7fffffff)), h = int(std::min<uint32_t>(s.height, 0x7fffffff));
  if (!SetWindowPos(hwnd_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    throw PlatformError(error_text(GetLastError()));
  }
}

void Win32Window::show() { ShowWindow(hwnd_, SW_SHOW); }

void Win32Window::show_no_activate() {
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  if (config_.always_on_top) {
    // Re-asserts HWND_TOPMOST after showing, without moving, resizing or activating the window.
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void Win32Window::hide() { ShowWindow(hwnd_, SW_HIDE); }

void Win32Window::focus() {
  SetForegroundWindow(hwnd_);
  if (content_) {
    content_->focus();
  } else {
    SetFocus(hwnd_);
  }
}

bool Win32Window::is_visible() { return IsWindowVisible(hwnd_) != 0; }

bool Win32Window::is_focused() { return GetForegroundWindow() == hwnd_; }

std::optional<Monitor> Win32Window::current_monitor() {
  return describe_monitor(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL));
}

bool Win32Window::set_capture_excluded(bool excluded) {
  const DWORD wanted = excluded ? kExcludeFromCapture : WDA_NONE;
  if (!SetWindowDisplayAffinity(hwnd_, wanted)) return false;
  DWORD now = 0;
  // Success is checked by reading the affinity back, not by SetWindowDisplayAffinity's answer
  // alone.
  return GetWindowDisplayAffinity(hwnd_, &now) && now == wanted;
}

void Win32Window::deliver(const std::string& json_message) {
  if (GetCurrentThreadId() != thread_) {
    // The message is copied into the task because the caller's reference may be gone when the task
    // runs; with no post function the message is dropped, and the captured `this` must still be
    // alive when the task runs.
    if (events_.post) events_.post([this, json_message] { deliver(json_message); });
    return;
  }
  if (content_) {
    content_->deliver(json_message);
  } else {
    pending_.push_back(json_message);
  }
}

void Win32Window::attach(std::unique_ptr<WebContent> content) {
  content_ = std::move(content);
  RECT client;
  GetClientRect(hwnd_, &client);
  // The content is sized to the current client area before the queued messages reach it.
  content_->set_bounds(client);
  while (!pending_.empty()) {
    content_->deliver(pending_.front());
    pending_.pop_front();
  }
}

std::optional<LRESULT> Win32Window::on_message(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_ACTIVATE:
      // Another window (of this program or another) took the activation:
      // the keyboard focus left this window.
      if (LOWORD(w) == WA_INACTIVE && events_.focus_lost) events_.focus_lost(config_.label);
      // Activation is left to default processing as well.
      return std::nullopt;
    case WM_SIZE:
      if (content_) {
        RECT client;
        GetClientRect(hwnd_, &client);
        content_->set_bounds(client);
      }
      // Each resize keeps the content filling the whole client area.
      return 0;
    case WM_DPICHANGED:
      // The host lays its windows out in physical pixels itself; the size
      // Windows suggests for the new DPI is not taken.
      return 0;
    case WM_CLOSE:
      // The host never closes its windows (Alt+F4 included); quitting goes
      // through the tray or the UI.
      return 0;
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(w);
      auto paths = dropped_paths(drop);
      // The handle is released on every path once the names are copied, even when drops are
      // switched off or the list is empty.
      DragFinish(drop);
      if (config_.file_drop && events_.file_drop && !paths.empty()) events_.file_drop(config_.label, paths);
      return 0;
    }
    case WM_ERASEBKGND:
      // A nonzero answer reports the background as erased, so Windows paints nothing beneath the
      // view.
      return 1;
    default:
      return std::nullopt;
  }
}

}  // namespace tovira::platform::windows
