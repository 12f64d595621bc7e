#include "platform/linux/bridge_script.h"

#include "app/json.h"

namespace tovira::platform::linux_desktop {

namespace {

// The page's half, in the page's own script world of the top frame.
// Placeholder __LABEL__ is replaced by a JSON string literal.
constexpr const char* kTemplate = R"JS((function () {
  'use strict';
  if (window.__TOVIRA__) return;
  var label = __LABEL__;
  var nextId = 1;
  var pending = new Map();
  var handlers = new Map();
  var dispatchEvent = Document.prototype.dispatchEvent;
  var stringify = JSON.stringify;
  function post(message) {
    dispatchEvent.call(document, new CustomEvent('tovira:post', { detail: stringify(message) }));
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }
  function listen(event, handler) {
    return invoke('event_listen', { event: event }).then(function (id) {
      var byId = handlers.get(event);
      if (!byId) { byId = new Map(); handlers.set(event, byId); }
      byId.set(id, handler);
      return id;
    });
  }
  function unlisten(event, id) {
    var byId = handlers.get(event);
    if (byId) byId.delete(id);
    return invoke('event_unlisten', { event: event, id: id }).then(function () {});
  }
  function emit(event, payload) {
    return invoke('event_emit', { event: event, payload: payload === undefined ? null : payload })
      .then(function () {});
  }
  function receive(message) {
    if (message && typeof message.event === 'string') {
      var byId = handlers.get(message.event);
      if (!byId) return;
      Array.from(byId.values()).forEach(function (handler) {
        try { handler(message.payload); } catch (e) { setTimeout(function () { throw e; }); }
      });
      return;
    }
    var entry = message && pending.get(message.id);
    if (!entry) return;
    pending.delete(message.id);
    if (message.ok) entry.resolve(message.value); else entry.reject(message.error);
  }
  Object.defineProperty(window, '__TOVIRA__', {
    value: Object.freeze({
      windowLabel: label,
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      emit: emit,
      __receive: receive
    }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)JS";

// The channel's half, in the bridge's own script world of the top frame: the
// only place that sees the message handler and the token. It takes the
// page's messages from the top document (a frame of another origin cannot
// reach that document) and posts them with the token.
// Placeholder __TOKEN__ is replaced by a JSON string literal.
constexpr const char* kChannelTemplate = R"JS((function () {
  'use strict';
  var token = __TOKEN__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovira;
  if (!channel) return;
  document.addEventListener('tovira:post', function (event) {
    if (typeof event.detail !== 'string') return;
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!message || typeof message !== 'object' || Array.isArray(message)) return;
    message.token = token;
    channel.postMessage(JSON.stringify(message));
  }, true);
})();
)JS";

void replace(std::string& text, const std::string& placeholder, const std::string& value) {
  auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_script(const std::string& label) {
  std::string script = kTemplate;
  replace(script, "__LABEL__", Json(label).dump());
  return script;
}

std::string bridge_channel_script(const std::string& token) {
  std::string script = kChannelTemplate;
  replace(script, "__TOKEN__", Json(token).dump());
  return script;
}

std::string delivery_script(const std::string& json_message) {
  // JSON text is a valid JavaScript expression (U+2028/2029 included, ES2019).
  return "window.__TOVIRA__&&window.__TOVIRA__.__receive(" + json_message + ");";
}

}  // namespace tovira::platform::linux_desktop
