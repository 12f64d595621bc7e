// The scripts injected at document start into each window's top frame.
#pragma once

#include <string>

namespace tovira::platform::linux_desktop {

// Name of the WebKit script-message handler the bridge posts to, and of the
// script world it lives in. Registered in that world only, the handler does
// not exist for the page's own scripts nor in any frame: a game or site page
// framed by the app cannot even try to post to it.
inline constexpr const char* kBridgeHandler = "tovira";
inline constexpr const char* kBridgeWorld = "tovira-bridge";

// The bridge for window `label`, for the page's script world of the top frame.
// It defines a frozen `window.__TOVIRA__` with `windowLabel`, `invoke(cmd,
// args) -> Promise`, `listen(event, handler) -> Promise<id>`, `unlisten(event,
// id)` and `emit(event, payload)`, and the receiver `__receive(message)` that
// `Window::deliver` calls. Messages go out as "tovira:post" events (JSON text)
// on the top document, where `bridge_channel_script` takes them.
std::string bridge_script(const std::string& label);

// The bridge's channel, for the `kBridgeWorld` script world of the top frame:
// it posts each "tovira:post" message to the handler with `token` added. The
// token exists in that world only, so the host can refuse any message that
// did not come through this channel.
std::string bridge_channel_script(const std::string& token);

// The JavaScript that hands one bridge message (JSON text) to the page.
std::string delivery_script(const std::string& json_message);

}  // namespace tovira::platform::linux_desktop
