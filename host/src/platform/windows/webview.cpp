/*
 * Hosts one WebView2 view per Win32Window: start_webview loads the loader DLL once and asks for an
 * environment, then a controller, each through a single-method COM callback object, and configure
 * wires up the finished view. The configured view serves the app's origin from embedded assets
 * with a content security policy, takes bridge messages only from that origin, cancels every other
 * navigation or new window and passes user-initiated ones to external_link. A shared Pending
 * carries the window and settings through the asynchronous steps and stays alive while any handler
 * that captured it does. The page's half of the bridge is injected before any page script runs.
 */
#include "platform/windows/webview.h"

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "app/json.h"
#include "platform/linux/embedded_assets.h"
#include "platform/windows/text.h"
#include "platform/windows/webview2_api.h"

namespace tovira::platform::windows {

namespace {

using namespace wv2;

// A COM object implementing one callback interface with a function.
template <class Interface, class Fn>
class Callback : public Interface {
 public:
  // QueryInterface answers only for IUnknown and this iid.
  Callback(const GUID& iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}
  // Virtual members of the implementation come after the interface's
  // slots, so the table the runtime calls through is unchanged.
  virtual ~Callback() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count starts at 1 for the creator; the usual use is new, hand to the runtime (which takes
  // its own reference), then Release, leaving the runtime to delete the object when it lets go.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
 protected:
  GUID iid_;
  Fn fn_;
  std::atomic<ULONG> refs_{1};
};

// The concrete callbacks: each forwards Invoke to its function.
template <class Fn>
struct EnvironmentDone : Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Fn> {
  using Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Fn>::Callback;
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT r, ICoreWebView2Environment* e) override { return this->fn_(r, e); }
};
template <class Fn>
struct ControllerDone : Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Fn> {
  using Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Fn>::Callback;
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT r, ICoreWebView2Controller* c) override { return this->fn_(r, c); }
};
template <class Args, class Fn>
struct Event : Callback<EventHandler<Args>, Fn> {
  using Callback<EventHandler<Args>, Fn>::Callback;
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, Args* args) override { return this->fn_(sender, args); }
};
template <class Fn>
struct ScriptAdded : Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Fn> {
  using Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Fn>::Callback;
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT r, LPCWSTR id) override { return this->fn_(r, id); }
};

// The object comes back with one reference, which the caller releases after handing it to an add_
// method.
template <class Args, class Fn>
Event<Args, Fn>* event(const GUID& iid, Fn fn) {
  return new Event<Args, Fn>(iid, std::move(fn));
}

// Takes a string the runtime allocated (CoTaskMemAlloc) as UTF-8.
std::string take(LPWSTR text) {
  // A null string gives an empty result; CoTaskMemFree accepts null.
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

template <class T>
struct Releaser {
  // Ref adopts a reference the caller already owns, without AddRef, and releases it once.
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser<T>>;

}  // namespace

// The origin must be followed by the end or '/': the bare origin and origin + "/a" match, a longer
// host that merely begins with the same text does not.
bool is_app_url(std::string_view url) {
  return url.size() >= kAppOrigin.size() && url.substr(0, kAppOrigin.size()) == kAppOrigin &&
         (url.size() == kAppOrigin.size() || url[kAppOrigin.size()] == '/');
}

std::string content_type(std::string_view path) {
  // Only the text after the last dot counts and matching is case-sensitive, so "logo.PNG" or a
  // name without a dot gets application/octet-stream.
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "wasm") return "application/wasm";
  if (ext == "mp3") return "audio/mpeg";
  return "application/octet-stream";
}

// Expects a URL that passed is_app_url. Example: origin + "/js/app.js?v=2#top" gives "js/app.js";
// the bare origin or origin + "/" gives "index.html"; every leading slash is dropped.
std::string asset_path(std::string_view url) {
  std::string_view rest = url.substr(kAppOrigin.size());
  const auto cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest.empty() ? std::string("index.html") : std::string(rest);
}

// The page's half of the bridge, for the top frame only (the same API as on
// the other platform: window.__TOVIRA__ with invoke, listen, unlisten, emit
// and the window label). Messages go out through chrome.webview.postMessage
// and come back as web messages; a framed page gets nothing.
static constexpr const char* kBridgeTemplate = R"JS((function () {
  'use strict';
  if (window !== window.top || window.__TOVIRA__) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var postMessage = webview.postMessage.bind(webview);
  var label = __LABEL__;
  var nextId = 1;
  var pending = new Map();
  var handlers = new Map();
  var stringify = JSON.stringify;
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        postMessage(stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args }));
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
  webview.addEventListener('message', function (event) { receive(event.data); });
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

// The label goes in as its JSON dump, so the script sees it as a string value; only the first
// occurrence of the placeholder is replaced, and the template holds one.
std::string bridge_script(const std::string& label) {
  std::string script = kBridgeTemplate;
  const std::string placeholder = "__LABEL__";
  script.replace(script.find(placeholder), placeholder.size(), Json(label).dump());
  return script;
}

namespace {

// One window's view: the controller and the web view, sized to the window.
class WebView2Content : public WebContent {
 public:
  // Takes over one reference of each: configure adds one to the controller before handing it over,
  // and the web view's is the one get_CoreWebView2 returned.
  WebView2Content(ICoreWebView2Controller* controller, ICoreWebView2* webview)
      : controller_(controller), webview_(webview) {}
  // Close shuts the view down before the Ref members release their references.
  ~WebView2Content() override {
    if (controller_) controller_->Close();
  }
  void set_bounds(const RECT& client) override { controller_->put_Bounds(client); }
  void deliver(const std::string& json_message) override {
    // The page's 'message' listener gets this JSON parsed as event.data, which receive() sorts
    // into an event or a reply.
    webview_->PostWebMessageAsJson(widen(json_message).c_str());
  }
  void focus() override { controller_->MoveFocus(kMoveFocusProgrammatic); }

 private:
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> webview_;
};

// Everything a view's creation needs until it is attached.
struct Pending {
  // Not owned; creation reaches the window through it after start_webview has returned.
  Win32Window* window;
  WebViewSettings settings;
  Ref<ICoreWebView2Environment> environment;
};

HRESULT serve_asset(ICoreWebView2Environment* environment, const std::string& csp,
                    ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* raw = nullptr;
  // A request that cannot be read is left without a response, so the runtime handles it as usual.
  if (FAILED(args->get_Request(&raw)) || !raw) return S_OK;
  Ref<ICoreWebView2WebResourceRequest> request(raw);
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  const std::string url = take(uri);
  if (!is_app_url(url)) return S_OK;
  const std::string path = asset_path(url);
  const assets::Asset* asset = assets::find_asset(path);
  ICoreWebView2WebResourceResponse* response = nullptr;
  // A path with no embedded asset gets a plain-text 404.
  if (!asset) {
    environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain", &response);
  } else {
    IStream* body = SHCreateMemStream(asset->data, UINT(asset->size));
    // The content security policy goes with every asset.
    const std::wstring headers = widen("Content-Type: " + content_type(path) + "\r\nContent-Security-Policy: " + csp +
                                       "\r\nCache-Control: no-store");
    environment->CreateWebResourceResponse(body, 200, L"OK", headers.c_str(), &response);
    // The response keeps what it needs of the stream, so this reference is dropped at once.
    if (body) body->Release();
  }
  // When no response could be created the request goes on as if unhandled.
  if (response) {
    args->put_Response(response);
    response->Release();
  }
  return S_OK;
}

void configure(std::shared_ptr<Pending> p, ICoreWebView2Controller* controller) {
  Win32Window& window = *p->window;
  const WebViewSettings& settings = p->settings;
  const std::string label = window.label();
  ICoreWebView2* webview = nullptr;
  // Without a web view the window is never attached and stays without content.
  if (FAILED(controller->get_CoreWebView2(&webview)) || !webview) return;

  // Transparent where the page is: the window shows what lies behind it.
  void* as2 = nullptr;
  if (SUCCEEDED(controller->QueryInterface(kIidController2, &as2))) {
    static_cast<ICoreWebView2Controller2*>(as2)->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
    static_cast<ICoreWebView2Controller2*>(as2)->Release();
  }
  // Files dropped on a window whose host takes drops never reach its page;
  // the window's own WM_DROPFILES receives them.
  void* as4 = nullptr;
  // When file_drop is off the view keeps its default drop handling.
  if (settings.file_drop && SUCCEEDED(controller->QueryInterface(kIidController4, &as4))) {
    static_cast<ICoreWebView2Controller4*>(as4)->put_AllowExternalDrop(FALSE);
    static_cast<ICoreWebView2Controller4*>(as4)->Release();
  }

  ICoreWebView2Settings* web_settings = nullptr;
  if (SUCCEEDED(webview->get_Settings(&web_settings)) && web_settings) {
    web_settings->put_AreDevToolsEnabled(FALSE);
    web_settings->put_IsZoomControlEnabled(FALSE);  // Ctrl+wheel, Ctrl+plus/minus
    web_settings->put_AreHostObjectsAllowed(FALSE);
    web_settings->put_IsWebMessageEnabled(TRUE);
    web_settings->Release();
  }

  // The same token is passed to every add_ call; no handler is removed later, so the tokens are
  // not kept.
  Token token;
  // Assets of the app's origin, from the executable.
  const std::wstring filter = widen(std::string(kAppOrigin) + "/*");
  webview->AddWebResourceRequestedFilter(filter.c_str(), kWebResourceContextAll);
  // Captures p, which keeps Pending and its environment alive as long as the handler: serve_asset
  // needs the environment to create responses.
  auto* resources = event<ICoreWebView2WebResourceRequestedEventArgs>(
      kIidWebResourceRequested, [p](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return serve_asset(p->environment.get(), p->settings.content_security_policy, args);
      });
  webview->add_WebResourceRequested(resources, &token);
  // The web view holds its own reference to the handler now; this one is released.
  resources->Release();

  // Bridge messages only from the top document of the app's origin (frames
  // post to their own frame object, which nobody listens to).
  auto* messages = event<ICoreWebView2WebMessageReceivedEventArgs>(
      kIidWebMessageReceived, [p, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        args->get_Source(&source);
        // The origin is checked before the text is read; the bridge always posts a string, and a
        // message posted as an object fails TryGetWebMessageAsString and is dropped.
        if (!is_app_url(take(source))) return S_OK;
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
        const std::string message = take(text);
        // page_message gets the window label and the raw JSON text; its answer comes back through
        // deliver.
        if (p->settings.page_message) p->settings.page_message(label, message);
        return S_OK;
      });
  webview->add_WebMessageReceived(messages, &token);
  messages->Release();

  // The view shows the app only: any other navigation is refused, and a link
  // the user followed goes to the URL opener (which applies the allow-list).
  auto* navigation = event<ICoreWebView2NavigationStartingEventArgs>(
      kIidNavigationStarting, [p](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        const std::string url = take(uri);
        // App-origin navigation proceeds; anything else is cancelled, and only a user-initiated
        // one reaches external_link, so a script's redirect is dropped silently.
        if (is_app_url(url)) return S_OK;
        args->put_Cancel(TRUE);
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        if (user && p->settings.external_link) p->settings.external_link(url);
        return S_OK;
      });
  webview->add_NavigationStarting(navigation, &token);
  navigation->Release();

  // No new windows: the request is handled without one.
  auto* windows = event<ICoreWebView2NewWindowRequestedEventArgs>(
      kIidNewWindowRequested, [p](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        const std::string url = take(uri);
        // Handled without a new window given means no window opens at all.
        args->put_Handled(TRUE);
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        if (user && p->settings.external_link) p->settings.external_link(url);
        return S_OK;
      });
  webview->add_NewWindowRequested(windows, &token);
  windows->Release();

  // The bridge before any of the page's scripts, then the entry page.
  auto* added = new ScriptAdded<std::function<HRESULT(HRESULT, LPCWSTR)>>(
      kIidAddScriptCompleted, [](HRESULT, LPCWSTR) { return S_OK; });
  webview->AddScriptToExecuteOnDocumentCreated(widen(bridge_script(label)).c_str(), added);
  added->Release();

  // The controller argument is only lent by the callback; this reference is the one
  // WebView2Content releases.
  controller->AddRef();
  window.attach(std::make_unique<WebView2Content>(controller, webview));
  // The view is attached to the window before it is made visible and navigated.
  controller->put_IsVisible(TRUE);
  // With a config url of "index.html" this is origin + "/index.html", which the resource handler
  // serves through asset_path.
  const std::string entry = std::string(kAppOrigin) + "/" + window.config().url;
  webview->Navigate(widen(entry).c_str());
}

}  // namespace

bool start_webview(Win32Window& window, const WebViewSettings& settings, std::string& reason) {
  // The loader ships beside the executable; it finds the installed runtime.
  static std::string load_error;
  static HMODULE loader = [] {
    HMODULE module = LoadLibraryW(L"WebView2Loader.dll");
    if (!module) load_error = "WebView2Loader.dll: " + error_text(GetLastError());
    return module;
  }();
  if (!loader) {
    reason = load_error;
    return false;
  }
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    reason = "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions";
    return false;
  }
  // Shared because both completion callbacks and, later, the view's event handlers hold it.
  auto pending = std::make_shared<Pending>(Pending{&window, settings, nullptr});
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be made shows up as a failed environment.
  std::filesystem::create_directories(settings.user_data_folder, ec);
  // start_webview has already returned true by now, so a failure can only be logged; the window
  // stays without content.
  auto on_controller = [pending](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
    if (FAILED(result) || !controller) {
      std::fprintf(stderr, "tovira: no web view for %s: HRESULT 0x%08lx\n", pending->window->label().c_str(),
                   static_cast<unsigned long>(result));
      return S_OK;
    }
    configure(pending, controller);
    return S_OK;
  };
  auto on_environment = [pending, on_controller](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
    if (FAILED(result) || !environment) {
      std::fprintf(stderr, "tovira: no WebView2 runtime: HRESULT 0x%08lx\n", static_cast<unsigned long>(result));
      return S_OK;
    }
    // The argument is lent; this AddRef gives Pending's Ref a reference of its own.
    environment->AddRef();
    pending->environment.reset(environment);
    auto* done = new ControllerDone<decltype(on_controller)>(kIidControllerCompleted, on_controller);
    environment->CreateCoreWebView2Controller(pending->window->hwnd(), done);
    // The runtime keeps its own reference while the request is pending; this one is dropped.
    done->Release();
    return S_OK;
  };
  auto* done = new EnvironmentDone<decltype(on_environment)>(kIidEnvironmentCompleted, on_environment);
  // hr covers only starting the request; later failures arrive in on_environment and are logged
  // there.
  const HRESULT hr = create(nullptr, settings.user_data_folder.wstring().c_str(), nullptr, done);
  done->Release();
  if (FAILED(hr)) {
    char text[64];
    std::snprintf(text, sizeof text, "WebView2 environment: HRESULT 0x%08lx", static_cast<unsigned long>(hr));
    reason = text;
    return false;
  }
  return true;
}

}  // namespace tovira::platform::windows
