// The script injected at document start into each window's top frame.
#pragma once

#include <string>

namespace tovira::platform::linux_desktop {

// Name of the WebKit script-message handler the bridge posts to.
inline constexpr const char* kBridgeHandler = "tovira";

// The bridge for window `label`. It defines a frozen `window.__TOVIRA__` with
// `windowLabel`, `invoke(cmd, args) -> Promise`, `listen(event, handler) ->
// Promise<id>`, `unlisten(event, id)` and `emit(event, payload)`, and the
// receiver `__receive(message)` that `Window::deliver` calls. Every message it
// posts carries `token`, which only this top-frame script knows (frames of
// other origins never get the script), so the host can refuse messages that
// did not come from the bridge.
std::string bridge_script(const std::string& label, const std::string& token);

// The JavaScript that hands one bridge message (JSON text) to the page.
std::string delivery_script(const std::string& json_message);

}  // namespace tovira::platform::linux_desktop
