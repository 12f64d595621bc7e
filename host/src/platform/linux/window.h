// One host window: a GTK toplevel holding a WebKitGTK view of the app.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tovira::platform::linux_desktop {

// What a window reports to its owner (always on the loop thread).
struct WindowEvents {
  // A bridge message from the page (already checked: app origin, bridge token).
  std::function<void(const std::string& label, const std::string& message)> page_message;
  std::function<void(const std::string& label)> focus_lost;
  std::function<void(const std::string& label, const std::vector<std::string>& paths)> file_drop;
  // A link the user followed to somewhere outside the app (the view refused it).
  std::function<void(const std::string& url)> external_link;
  // Origins frames may show (the policy's frame-src); navigations there are
  // let through for frames, never for the page itself.
  std::vector<std::string> frame_origins;
  // Monitors of the window's screen, to find the one it is on.
  std::function<std::vector<Monitor>()> monitors;
};

class LinuxWindow : public Window {
 public:
  // Creates the toplevel and its view from `config` and starts loading the
  // entry page. The window is shown (without focus) only if config.visible.
  LinuxWindow(const WindowConfig& config, WebKitWebContext* context, const std::string& bridge_token,
              WindowEvents events);
  ~LinuxWindow() override;
  LinuxWindow(const LinuxWindow&) = delete;
  LinuxWindow& operator=(const LinuxWindow&) = delete;

  const std::string& label() const override { return config_.label; }
  // Position and size are physical pixels; GTK's logical values are scaled
  // by the window's scale factor. Requested values are reported until the
  // window system confirms or changes them (configure events).
  Point outer_position() override;
  Size outer_size() override;
  void set_position(Point p) override;
  void set_size(Size s) override;
  void show() override;
  void show_no_activate() override;
  void hide() override;
  void focus() override;
  bool is_visible() override;
  bool is_focused() override;
  std::optional<Monitor> current_monitor() override;
  // X11 has no capture exclusion: always false.
  bool set_capture_excluded(bool excluded) override;
  // Any thread: off the loop thread the message is handed to the loop.
  void deliver(const std::string& json_message) override;

  // Test control: evaluates `expression` in the page (awaiting a promise)
  // and calls `done(ok, json_or_error)` with its value as JSON text.
  void evaluate(const std::string& expression, std::function<void(bool, std::string)> done);
  // The frame rectangle as the X server reports it, in physical pixels, and
  // whether the window is mapped (viewable).
  Rect system_geometry();
  bool system_mapped();
  // The X window id of the toplevel (0 before it is realized).
  unsigned long xid();
  GtkWidget* widget() { return window_; }

  // GTK signal entry points (public for the C trampolines).
  void on_focus_out();
  void on_configure(int x, int y, int width, int height);
  bool on_decide_policy(void* decision, int type);
  void on_load_started();
  void on_script_message(const std::string& text);
  void on_files_dropped(const std::vector<std::string>& paths);

 private:
  double scale();
  void apply_position();
  void apply_size();
  WindowConfig config_;
  std::string token_;
  WindowEvents events_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  Point position_;
  Size size_;  // physical
  // What was last asked of the window manager and when (g_get_monotonic_time,
  // microseconds). Until the server's answer for it arrives, configure events
  // that still describe an earlier placement are not taken as the window's
  // state; after kRequestTrustUs a differing event wins (the manager moved it).
  struct Request {
    int x = 0, y = 0;  // logical, as sent
    int64_t at_us = 0;
  };
  std::optional<Request> position_request_;
  std::optional<Request> size_request_;
};

}  // namespace tovira::platform::linux_desktop
