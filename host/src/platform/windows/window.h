// One host window: a borderless, always-on-top popup that holds the web view.
#pragma once

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tovira::platform::windows {

// What a window reports to its owner (on the loop thread).
struct WindowEvents {
  std::function<void(const std::string& label)> focus_lost;
  std::function<void(const std::string& label, const std::vector<std::string>& paths)> file_drop;
  // Hands a task to the loop thread (the loop's post).
  std::function<void(std::function<void()>)> post;
};

// The web content inside a window (the WebView2 controller); the window
// keeps it sized to its client area and hands it the bridge messages.
class WebContent {
 public:
  virtual ~WebContent() = default;
  virtual void set_bounds(const RECT& client) = 0;
  virtual void deliver(const std::string& json_message) = 0;
  virtual void focus() = 0;
};

class Win32Window : public Window {
 public:
  // Creates the window from `config`, hidden: a WS_POPUP without caption or
  // border (no resizing frame, no shadow), WS_EX_TOPMOST when always on top,
  // WS_EX_TOOLWINDOW (no taskbar button, not in Alt+Tab) when it skips the
  // taskbar, WS_EX_NOREDIRECTIONBITMAP when transparent (only the view's
  // content is drawn; where the page is transparent, what lies behind the
  // window shows). The size is the configured logical size times the scale
  // of the primary monitor. Shown without activation when config.visible.
  // Throws PlatformError when Windows refuses the window.
  Win32Window(const WindowConfig& config, WindowEvents events);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  const std::string& label() const override { return config_.label; }
  // Physical pixels: the process is per-monitor DPI aware (v2).
  Point outer_position() override;
  Size outer_size() override;
  void set_position(Point p) override;
  void set_size(Size s) override;
  void show() override;
  // SW_SHOWNOACTIVATE, and back on top of the topmost band.
  void show_no_activate() override;
  void hide() override;
  // Brings the window to the foreground and the focus into its view.
  void focus() override;
  bool is_visible() override;
  bool is_focused() override;
  std::optional<Monitor> current_monitor() override;
  // SetWindowDisplayAffinity with WDA_EXCLUDEFROMCAPTURE (or WDA_NONE); true
  // only when the system took it and reports that affinity back. Windows
  // before 10 version 2004 refuses WDA_EXCLUDEFROMCAPTURE; Wine has none.
  bool set_capture_excluded(bool excluded) override;
  // Any thread. Messages that arrive before the view exists wait for it.
  void deliver(const std::string& json_message) override;

  HWND hwnd() const { return hwnd_; }
  const WindowConfig& config() const { return config_; }
  // Gives the window its web content (once it has been created).
  void attach(std::unique_ptr<WebContent> content);

  // Window messages (public for the window procedure).
  std::optional<LRESULT> on_message(UINT message, WPARAM w, LPARAM l);

 private:
  WindowConfig config_;
  WindowEvents events_;
  HWND hwnd_ = nullptr;
  DWORD thread_ = 0;
  std::unique_ptr<WebContent> content_;
  std::deque<std::string> pending_;
};

// The UTF-8 paths of a dropped-files handle.
std::vector<std::string> dropped_paths(HDROP drop);

}  // namespace tovira::platform::windows
