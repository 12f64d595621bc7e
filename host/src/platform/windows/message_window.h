// A hidden window whose messages go to a function: the receiver of posted
// tasks, hotkeys, tray notifications and instance hand-overs.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

namespace tovira::platform::windows {

class MessageWindow {
 public:
  // Answers the message's result, or nothing to let DefWindowProcW answer.
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM w, LPARAM l)>;

  // `message_only`: a window under HWND_MESSAGE, which never shows and gets
  // no broadcasts. Otherwise a hidden top-level window, which does receive
  // broadcasts (the shell's "TaskbarCreated") and may own popup menus.
  // The window belongs to the calling thread: its messages are dispatched by
  // that thread's loop. Throws PlatformError when it cannot be created.
  MessageWindow(bool message_only, Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  Handler handler_;
  HWND hwnd_ = nullptr;
};

}  // namespace tovira::platform::windows
