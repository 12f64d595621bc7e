/*
 * Shows the app's page in a GTK top-level window that holds one WebKit view with the bridge
 * scripts injected. Signal handlers police navigation, new views and file drops. The free
 * callbacks forward GTK and WebKit signals to LinuxWindow's on_* methods through the this pointer
 * given at connect time. Geometry is kept in physical pixels in position_ and size_ and converted
 * to GTK's logical units by the scale factor. apply_position and apply_size record a timed Request
 * so that on_configure can ignore stale window-manager reports. Page messages count only from an
 * app URL with the matching token, and deliver moves itself to the loop thread when called from
 * elsewhere.
 */
#include "platform/linux/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>

#include "app/json.h"
#include "app/json_text.h"
#include "platform/os_text.h"
#include "platform/linux/asset_scheme.h"
#include "platform/linux/bridge_script.h"

namespace tovira::platform::linux_desktop {

namespace {

// How long a move or resize request outranks configure events that disagree
// with it; a window manager answers within milliseconds.
constexpr int64_t kRequestTrustUs = 1'000'000;

// Example at scale 2: logical 400 gives physical 800, and physical 801 gives 400.5, which lround
// rounds away from zero to 401.
int to_physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }
int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

gboolean focus_out_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<LinuxWindow*>(self)->on_focus_out();
  // Returning FALSE lets GTK's other handlers still run.
  return FALSE;
}

gboolean configure_cb(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  static_cast<LinuxWindow*>(self)->on_configure(event->x, event->y, event->width, event->height);
  return FALSE;
}

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer self) {
  // TRUE tells WebKit the decision was taken here; FALSE leaves it to WebKit's default.
  return static_cast<LinuxWindow*>(self)->on_decide_policy(decision, static_cast<int>(type)) ? TRUE : FALSE;
}

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Redirects and commits are checked as well as starts, so a main-frame load that leaves the app
  // URL is caught at each step.
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED || event == WEBKIT_LOAD_COMMITTED) {
    static_cast<LinuxWindow*>(self)->on_load_started();
  }
}

// Returning null refuses the new view, so window.open and links that target a new window open
// nothing.
GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // never a second view
}

void script_message_cb(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The channel posts strings; any other JavaScript value is dropped.
  if (!value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  static_cast<LinuxWindow*>(self)->on_script_message(text ? text : "");
  g_free(text);
}

// File drops on a window whose drops belong to the host: these handlers run
// before WebKitWebView's own (class) handlers and stop the emission, so the
// page never sees the drag.
gboolean drag_motion_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // The drag is offered a copy whatever it carries.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void drag_leave_cb(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean drag_drop_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // This asks for the drop's data as a URI list; the data arrives later in drag-data-received.
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void drag_data_received_cb(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint time, gpointer self) {
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // URIs that are not local files fail g_filename_from_uri and are skipped.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  // The drop is reported as successful only when at least one local path came out of it.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The window is told only after the drag is finished and the emission stopped, and never for an
  // empty list.
  if (!paths.empty()) static_cast<LinuxWindow*>(self)->on_files_dropped(paths);
}

// Carries the caller's callback through WebKit's C async API. eval_done_cb takes ownership of it.
struct EvalRequest {
  std::function<void(bool, std::string)> done;
};

void eval_done_cb(GObject* source, GAsyncResult* result, gpointer data) {
  // The unique_ptr frees the request on every return path, including the error path.
  std::unique_ptr<EvalRequest> request(static_cast<EvalRequest*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    request->done(false, error && error->message ? utf8_repaired(error->message) : "evaluation failed");
    if (error) g_error_free(error);
    return;
  }
  // A non-string result is reported as "null". evaluate wraps the expression so that its result is
  // already a JSON string.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  request->done(true, text ? text : "null");
  g_free(text);
  g_object_unref(value);
}

}  // namespace

// The order matters: scripts and the message handler go into the content manager before the view
// is made with it, and the page is loaded only after the window is realized and sized.
LinuxWindow::LinuxWindow(const WindowConfig& config, WebKitWebContext* context, const std::string& bridge_token,
                         WindowEvents events)
    : config_(config), token_(bridge_token), events_(std::move(events)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_decorated(w, config.decorations);
  // GTK sizes a window that is not resizable by its content's natural size,
  // which for a web view is the page's size. So GTK keeps the window
  // resizable, and min = max size hints make it fixed for the user and the
  // window manager (which is what "not resizable" means on X11).
  gtk_window_set_resizable(w, TRUE);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  // config.focus decides whether the first map takes focus; show and show_no_activate set this
  // flag again later.
  gtk_window_set_focus_on_map(w, config.focus);
  gtk_window_set_default_size(w, static_cast<gint>(config.width), static_cast<gint>(config.height));

  // Transparent where a compositor can blend an RGBA visual; opaque otherwise.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  // All three are needed: the config asks for transparency, a compositor is running, and the
  // screen offers an RGBA visual.
  const bool transparent =
      config.transparent && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen);
  if (transparent) {
    gtk_widget_set_visual(window_, gdk_screen_get_rgba_visual(screen));
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  // The window owns this content manager and releases it in the destructor.
  content_ = webkit_user_content_manager_new();
  // The page's half of the bridge in the page's world, its channel (handler
  // and token) in a world of its own: see bridge_script.h.
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  WebKitUserScript* channel = webkit_user_script_new_for_world(
      bridge_channel_script(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, channel);
  webkit_user_script_unref(channel);
  // The detailed signal name limits the connection to messages for kBridgeHandler.
  g_signal_connect(content_, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(script_message_cb), this);
  // Registering the handler in kBridgeWorld makes it reachable from the channel's world, not from
  // the page's.
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kBridgeHandler, kBridgeWorld);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Console output goes to stdout only while TOVIRA_WEB_CONSOLE is set, to any value.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                               std::getenv("TOVIRA_WEB_CONSOLE") != nullptr);
  if (transparent) {
    // A fully transparent background lets the RGBA visual show through wherever the page paints
    // nothing.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "create", G_CALLBACK(create_cb), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  // The drop handlers are connected only when the config asks for file drops; otherwise the view
  // handles drags itself.
  if (config.file_drop) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(drag_motion_cb), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(drag_leave_cb), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(drag_drop_cb), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(drag_data_received_cb), this);
  }
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus_out_cb), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(configure_cb), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  // The window is realized before scale() is used and before the first size is applied.
  gtk_widget_realize(window_);
  const double s = scale();
  // size_ holds physical pixels, so the config's logical size is scaled here; for example, 400 by
  // 300 at scale 2 becomes 800 by 600.
  size_ = Size{static_cast<uint32_t>(to_physical(config.width, s)), static_cast<uint32_t>(to_physical(config.height, s))};
  apply_size();

  // The page loads even when the window starts hidden.
  webkit_web_view_load_uri(view_, app_url(config.url).c_str());
  if (config.visible) {
    gtk_widget_show(window_);
  }
}

LinuxWindow::~LinuxWindow() {
  // Destroying the window also destroys the view it contains.
  if (window_) gtk_widget_destroy(window_);
  if (content_) g_object_unref(content_);
}

// GTK's scale factor is an integer, such as 1 or 2.
double LinuxWindow::scale() { return static_cast<double>(gtk_widget_get_scale_factor(window_)); }

// This answers the cached value, which set_position and settled configure events update; it does
// not query the window.
Point LinuxWindow::outer_position() { return position_; }

Size LinuxWindow::outer_size() { return size_; }

void LinuxWindow::set_position(Point p) {
  position_ = p;
  apply_position();
}

void LinuxWindow::apply_position() {
  const double s = scale();
  // position_ is physical, so at scale 2 a physical x of 1920 becomes a move to logical 960.
  const int x = to_logical(position_.x, s), y = to_logical(position_.y, s);
  position_request_ = Request{x, y, g_get_monotonic_time()};
  gtk_window_move(GTK_WINDOW(window_), x, y);
}

void LinuxWindow::set_size(Size sz) {
  size_ = sz;
  apply_size();
}

void LinuxWindow::apply_size() {
  const double s = scale();
  // A zero size is raised to one logical pixel.
  const int w = std::max(1, to_logical(size_.width, s));
  const int h = std::max(1, to_logical(size_.height, s));
  // For a fixed-size window, equal minimum and maximum hints keep both the user and the window
  // manager from resizing it.
  if (!config_.resizable) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  size_request_ = Request{w, h, g_get_monotonic_time()};
  // Setting the default size too means that GTK's fresh sizing on the next map starts from the
  // requested size.
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
}

void LinuxWindow::show() {
  GtkWindow* w = GTK_WINDOW(window_);
  // A window created with focus off still takes focus when shown this way; the flag stays set
  // afterwards.
  gtk_window_set_focus_on_map(w, TRUE);
  gtk_widget_show(window_);
  apply_size();
  apply_position();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The present carries the X server's time when a GDK window exists, and GDK_CURRENT_TIME
  // otherwise.
  gtk_window_present_with_time(w, gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME);
}

void LinuxWindow::show_no_activate() {
  // The flag stays off until show sets it again.
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  gtk_widget_show(window_);
  // GTK sizes a window afresh when it maps; a size and position set while it
  // was hidden have to be asked for again.
  apply_size();
  apply_position();
}

// Hiding keeps position_ and size_, so the next show asks for them again.
void LinuxWindow::hide() { gtk_widget_hide(window_); }

void LinuxWindow::focus() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  gtk_window_present_with_time(GTK_WINDOW(window_), gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME);
}

bool LinuxWindow::is_visible() { return gtk_widget_get_visible(window_); }

bool LinuxWindow::is_focused() {
  GtkWindow* w = GTK_WINDOW(window_);
  // Either flag counts as focus, but a hidden window never does.
  return gtk_widget_get_visible(window_) && (gtk_window_is_active(w) || gtk_window_has_toplevel_focus(w));
}

std::optional<Monitor> LinuxWindow::current_monitor() {
  if (!events_.monitors) return std::nullopt;
  // The centre is computed in 64 bits so that adding position and half the size cannot overflow.
  // For example, a window at (1900, 100) sized 800 by 600 has its centre at (2300, 400).
  const int64_t cx = int64_t(position_.x) + size_.width / 2;
  const int64_t cy = int64_t(position_.y) + size_.height / 2;
  // The first monitor whose full area holds the centre wins. A centre on no monitor gives no
  // value, unlike nearest_monitor.
  for (const auto& m : events_.monitors()) {
    if (cx >= m.full.x && cx < int64_t(m.full.x) + m.full.width && cy >= m.full.y &&
        cy < int64_t(m.full.y) + m.full.height) {
      return m;
    }
  }
  return std::nullopt;
}

// Always answers false.
bool LinuxWindow::set_capture_excluded(bool) { return false; }

namespace {

struct PendingDelivery {
  LinuxWindow* window;
  std::string message;
};

}  // namespace

void LinuxWindow::deliver(const std::string& json_message) {
  // Answers of asynchronous commands come from worker threads; WebKit may
  // only be called on the loop thread.
  if (!g_main_context_is_owner(g_main_context_default())) {
    // The idle callback calls deliver again, this time on the loop thread. The destroy notify then
    // frees the pending copy of the message.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<PendingDelivery*>(data);
          pending->window->deliver(pending->message);
          return G_SOURCE_REMOVE;
        },
        new PendingDelivery{this, json_message}, [](gpointer data) { delete static_cast<PendingDelivery*>(data); });
    return;
  }
  const std::string script = delivery_script(json_message);
  // No callback is given, so the result and any script error are dropped.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void LinuxWindow::evaluate(const std::string& expression, std::function<void(bool, std::string)> done) {
  // The expression becomes the body of an async function: awaiting it accepts promises, and
  // undefined is turned into null so the JSON stays valid. The newline before the closing
  // parenthesis stops a trailing line comment in the expression from hiding it; "1+1", for
  // example, yields "2".
  const std::string body = "const __toviraValue = await (" + expression +
                           "\n);\nreturn JSON.stringify(__toviraValue === undefined ? null : __toviraValue);";
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, eval_done_cb,
                                                 new EvalRequest{std::move(done)});
}

unsigned long LinuxWindow::xid() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // Answers 0 until the window is realized.
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

Rect LinuxWindow::system_geometry() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return {};
  GdkRectangle frame{};
  // Frame extents include the window manager's decorations, so this is the outer rectangle, scaled
  // to physical pixels.
  gdk_window_get_frame_extents(gdk, &frame);
  const double s = scale();
  return Rect{to_physical(frame.x, s), to_physical(frame.y, s), to_physical(frame.width, s),
              to_physical(frame.height, s)};
}

bool LinuxWindow::system_mapped() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return false;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, GDK_WINDOW_XID(gdk), &attributes)) return false;
  // Only IsViewable counts: a window that is mapped but has an unmapped ancestor reads
  // IsUnviewable.
  return attributes.map_state == IsViewable;
}

void LinuxWindow::on_focus_out() {
  if (events_.focus_lost) events_.focus_lost(config_.label);
}

void LinuxWindow::on_configure(int x, int y, int width, int height) {
  // A hidden window keeps what was last asked for: configure events that
  // arrive while it is unmapped describe an earlier placement.
  if (!gtk_widget_get_mapped(window_)) return;
  const double s = scale();
  // A window manager answers every move with a configure event, and several
  // may be queued: one describing an earlier placement must not overwrite a
  // newer request, or the state would jump back until the next event.
  const int64_t now = g_get_monotonic_time();
  // A request settles when an event reports exactly the requested pair, or once the request is
  // older than kRequestTrustUs. Until then, disagreeing events leave the state alone: after a move
  // to (960, 0), an event at (0, 0) 200 ms later is ignored, while one at (960, 0) clears the
  // request.
  auto settles = [now](std::optional<Request>& request, int a, int b) {
    if (!request) return true;
    if ((request->x == a && request->y == b) || now - request->at_us > kRequestTrustUs) {
      request.reset();
      return true;
    }
    return false;
  };
  // Position and size settle independently, each against its own request.
  if (settles(position_request_, x, y)) position_ = Point{to_physical(x, s), to_physical(y, s)};
  if (settles(size_request_, width, height)) {
    size_ = Size{static_cast<uint32_t>(to_physical(width, s)), static_cast<uint32_t>(to_physical(height, s))};
  }
}

bool LinuxWindow::on_decide_policy(void* decision_ptr, int type) {
  auto* decision = static_cast<WebKitPolicyDecision*>(decision_ptr);
  // Only navigations and new-window requests are policed here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: WebKit's default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  // about:blank and about:srcdoc count as the app's own, so empty frames and srcdoc frames can
  // load.
  const bool own = is_app_url(target) || target == "about:blank" || target == "about:srcdoc";
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (own) return false;  // let it load
    // WebKitGTK asks the same question for frames as for the page and does
    // not say which is meant. A frame may load the origins the policy allows
    // frames (the policy itself still applies); should the page itself try
    // to go there, on_load_started brings it back.
    const std::string origin = origin_of(target);
    for (const auto& allowed : events_.frame_origins) {
      // Link clicks are excluded, so a click toward an allowed frame origin is still stopped and
      // handed on as an external link.
      if (!link && !origin.empty() && origin == allowed) return false;
    }
  }
  // Everything else is refused here, including every new-window request.
  webkit_policy_decision_ignore(decision);
  const bool followed = link || webkit_navigation_action_is_user_gesture(action);
  // Only navigations the user caused, by a link or a gesture, reach external_link; other refused
  // loads are dropped without notice.
  if (followed && !own && events_.external_link) events_.external_link(target);
  return true;
}

void LinuxWindow::on_load_started() {
  // load-changed reports the page (main frame) only: it never leaves the app.
  const char* current = webkit_web_view_get_uri(view_);
  if (current && !is_app_url(current)) {
    // The running load is stopped and the app's start URL is loaded in its place.
    webkit_web_view_stop_loading(view_);
    webkit_web_view_load_uri(view_, app_url(config_.url).c_str());
  }
}

void LinuxWindow::on_script_message(const std::string& text) {
  // Only the app's own page may talk to the host.
  const char* current = webkit_web_view_get_uri(view_);
  if (!current || !is_app_url(current)) return;
  // Parsing without exceptions yields a discarded value for bad JSON; that value is not an object,
  // so it is dropped below.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;
  auto token = message.find("token");
  if (token == message.end() || !token->is_string() || token->get<std::string>() != token_) return;
  // The token is removed before the message goes on, so no listener ever sees it.
  message.erase("token");
  if (events_.page_message) events_.page_message(config_.label, json_text(message));
}

void LinuxWindow::on_files_dropped(const std::vector<std::string>& paths) {
  // The window's label tells the listener which window received the drop.
  if (events_.file_drop) events_.file_drop(config_.label, paths);
}

}  // namespace tovira::platform::linux_desktop
