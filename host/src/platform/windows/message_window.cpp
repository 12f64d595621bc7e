/*
 * Gives each object one hidden window whose messages go to a handler. The constructor registers a
 * shared window class once and creates the window with `this` as creation data. The static
 * procedure recovers the object from the window's user data, calls the handler and falls back to
 * DefWindowProcW when the handler answers nothing.
 */
#include "platform/windows/message_window.h"

#include "platform/platform.h"
#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

constexpr const wchar_t* kClassName = L"ToviraMessageWindow";

ATOM register_class(WNDPROC procedure) {
  // The class is registered once per process, with the procedure from the first call; later calls
  // get that first result, a zero atom included.
  static const ATOM atom = [procedure] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

}  // namespace

MessageWindow::MessageWindow(bool message_only, Handler handler) : handler_(std::move(handler)) {
  if (!register_class(&MessageWindow::procedure)) throw PlatformError(error_text(GetLastError()));
  hwnd_ = CreateWindowExW(0, kClassName, L"", message_only ? 0 : WS_POPUP, 0, 0, 0, 0,
                          message_only ? HWND_MESSAGE : nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) throw PlatformError(error_text(GetLastError()));
}

MessageWindow::~MessageWindow() {
  if (hwnd_) {
    // Clearing the user data first keeps the messages sent during DestroyWindow away from the
    // handler of an object being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK MessageWindow::procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages that arrive before WM_NCCREATE find no pointer yet and go straight to DefWindowProcW.
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->handler_) {
    if (auto answer = self->handler_(message, w, l)) return *answer;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

}  // namespace tovira::platform::windows
