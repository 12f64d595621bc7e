/*
 * Serves the test-control socket on the GLib main loop. It accepts connections from the same user
 * and gives each one a LineProtocol whose output lines are written back to that socket. Incoming
 * bytes are buffered per client, and complete lines go to the protocol. Requests the protocol
 * hands to extension are answered here: eval, window geometry, platform facility verbs and
 * monitors. Host events and platform notices are broadcast as JSON lines to every client.
 * Protocols of dropped clients stay alive in retired_, and a shared flag stops their writes.
 */
#include "platform/linux/test_control.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "app/json_text.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/unix_socket.h"

namespace tovira::platform::linux_desktop {

namespace {

struct InputData {
  TestControl* control;
  int fd;
};

gboolean connection_cb(gint, GIOCondition, gpointer self) {
  static_cast<TestControl*>(self)->on_connection();
  return G_SOURCE_CONTINUE;
}

gboolean input_cb(gint fd, GIOCondition, gpointer self) {
  static_cast<TestControl*>(self)->on_input(fd);
  return G_SOURCE_CONTINUE;
}

Json rect_json(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

}  // namespace

TestControl::TestControl(Host& host, LinuxPlatform& platform) : host_(host), platform_(platform) {
  // Every host event and platform notice becomes one JSON line sent to all connected clients. An
  // event without a target carries null.
  host_.context().events.add_observer(
      [this](const std::string& event, const Json& payload, const std::optional<std::string>& target) {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        line["target"] = target ? Json(*target) : Json(nullptr);
        broadcast(line);
      });
  platform_.add_notice_observer([this](const std::string& kind, const Json& payload) {
    broadcast(Json{{"platform", kind}, {"payload", payload}});
  });
}

TestControl::~TestControl() {
  // Each client's watch is removed before its fd is closed, so GLib is not left polling a closed
  // descriptor.
  for (auto& [fd, client] : clients_) {
    g_source_remove(client.watch);
    ::close(fd);
  }
  if (watch_) g_source_remove(watch_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

bool TestControl::listen(const std::string& path) {
  // Any file already at the path is removed first, so a leftover socket does not make the bind
  // fail.
  path_ = path;
  ::unlink(path.c_str());
  listen_fd_ = unix_listen(path);
  if (listen_fd_ < 0) {
    std::fprintf(stderr, "tovira: test control cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  watch_ = g_unix_fd_add(listen_fd_, G_IO_IN, connection_cb, this);
  return true;
}

void TestControl::on_connection() {
  // SOCK_CLOEXEC keeps the connection out of child processes. Peers of another user are closed at
  // once.
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!peer_is_same_user(fd)) {
    ::close(fd);
    return;
  }
  Client& client = clients_[fd];
  client.fd = fd;
  // The writer captures the fd and a shared copy of this flag. drop sets the flag to false, so a
  // late reply (an eval answering after the peer left) writes nothing to a closed or reused fd
  // number.
  client.open = std::make_shared<bool>(true);
  client.protocol = std::make_unique<LineProtocol>(
      host_,
      [fd, open = client.open](const std::string& line) {
        if (*open) write_all(fd, line + "\n");
      },
      [this](const Json& request, const std::function<void(Outcome)>& reply) { return extension(request, reply); });
  // Hang-up and error also wake on_input, where recv then returns 0 or fails and the client is
  // dropped.
  client.watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), input_cb, this);
}

void TestControl::on_input(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  char chunk[4096];
  // Reads without blocking. EAGAIN or EINTR just waits for the next wake-up; 0 bytes means the
  // peer closed.
  const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    drop(fd);
    return;
  }
  it->second.buffer.append(chunk, static_cast<size_t>(n));
  // Handles every complete line in the buffer and keeps the rest: "a\nb" handles "a" and keeps "b"
  // until its newline arrives.
  for (;;) {
    auto found = clients_.find(fd);  // a handled line may have dropped it
    if (found == clients_.end()) return;
    auto newline = found->second.buffer.find('\n');
    if (newline == std::string::npos) return;
    std::string line = found->second.buffer.substr(0, newline);
    found->second.buffer.erase(0, newline + 1);
    found->second.protocol->handle_line(line);
  }
}

void TestControl::drop(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  // The watch goes first, and the open flag is cleared before the close. The protocol moves to
  // retired_ instead of being destroyed, and erasing the entry frees the buffer.
  g_source_remove(it->second.watch);
  *it->second.open = false;
  retired_.push_back(std::move(it->second.protocol));
  ::close(fd);
  clients_.erase(it);
}

void TestControl::broadcast(const Json& line) {
  // Serialised once and written to every client.
  const std::string text = json_text(line) + "\n";
  for (auto& [fd, client] : clients_) write_all(fd, text);
}

std::optional<Json> TestControl::extension(const Json& request, const std::function<void(Outcome)>& reply) {
  // Keys are tried in the order eval, geometry, platform, monitors, so the first one present
  // decides. A request with none of them gives nullopt, and malformed values throw runtime_error.
  if (auto eval = request.find("eval"); eval != request.end()) {
    if (!eval->is_string()) throw std::runtime_error("eval must be a string");
    const std::string label = request.value("window", std::string("panel"));
    LinuxWindow* w = platform_.linux_window(label);
    if (!w) throw std::runtime_error("no such window: " + label);
    // The answer comes later through reply: evaluate's text must parse as JSON, or the reply is a
    // failure. The discarded value is returned at once, before that reply.
    w->evaluate(eval->get<std::string>(), [reply](bool ok, const std::string& text) {
      if (!ok) {
        reply(Outcome::failure(text));
        return;
      }
      Json value = Json::parse(text, nullptr, false);
      if (value.is_discarded()) {
        reply(Outcome::failure("the value is not JSON"));
      } else {
        reply(Outcome::success(std::move(value)));
      }
    });
    return Json(Json::value_t::discarded);
  }
  if (request.contains("geometry")) {
    Json out = Json::object();
    // Windows the platform does not have are left out of the object.
    for (const char* label : {"dock", "panel"}) {
      LinuxWindow* w = platform_.linux_window(label);
      if (!w) continue;
      Json g = rect_json(w->system_geometry());
      g["visible"] = w->system_mapped();
      out[label] = g;
    }
    return out;
  }
  if (auto verb = request.find("platform"); verb != request.end()) {
    if (!verb->is_string()) throw std::runtime_error("platform must be a string");
    // args defaults to an empty object when absent.
    return platform_call(verb->get<std::string>(), request.contains("args") ? request["args"] : Json::object());
  }
  if (request.contains("monitors")) {
    Json out = Json::array();
    for (const auto& m : platform_.monitors()) {
      out.push_back(Json{{"key", m.key}, {"full", rect_json(m.full)}, {"work", rect_json(m.work)},
                         {"scale", m.scale}, {"primary", m.primary}});
    }
    return out;
  }
  return std::nullopt;
}

Json TestControl::platform_call(const std::string& verb, const Json& args) {
  // A missing accelerator or key throws through at(), and each modifier defaults to false.
  auto accelerator = [&args] {
    const Json& a = args.at("accelerator");
    return Accelerator{a.value("ctrl", false), a.value("alt", false), a.value("shift", false),
                       a.value("super", false), a.at("key").get<std::string>()};
  };
  auto credential_json = [](const CredentialResult& r) {
    static const char* const kStatus[] = {"ok", "notFound", "noSession", "failure"};
    Json out{{"status", kStatus[static_cast<int>(r.status)]}, {"detail", r.detail}};
    // blob is included only when the status is Ok.
    if (r.status == CredentialResult::Status::Ok) out["blob"] = r.blob;
    return out;
  };
  // Verbs are matched in order, and an unknown one throws at the end.
  if (verb == "shortcut_register") {
    platform_.shortcuts().register_shortcut(accelerator());
    return nullptr;
  }
  if (verb == "shortcut_unregister") {
    platform_.shortcuts().unregister_shortcut(accelerator());
    return nullptr;
  }
  if (verb == "credential_write") {
    Credential c;
    c.target = args.at("target").get<std::string>();
    c.user_name = args.value("userName", std::string());
    c.blob = args.at("blob").get<std::vector<uint8_t>>();
    return credential_json(platform_.credentials().write(c));
  }
  if (verb == "credential_read") return credential_json(platform_.credentials().read(args.at("target").get<std::string>()));
  if (verb == "credential_remove") {
    return credential_json(platform_.credentials().remove(args.at("target").get<std::string>()));
  }
  if (verb == "foreground") {
    auto fg = platform_.foreground_probe();
    if (!fg) return nullptr;
    return Json{{"window", rect_json(fg->window)}, {"monitor", rect_json(fg->monitor)}, {"hasCaption", fg->has_caption}};
  }
  if (verb == "autostart_get") return platform_.autostart().is_enabled();
  if (verb == "autostart_enable") {
    platform_.autostart().enable();
    return platform_.autostart().is_enabled();
  }
  if (verb == "autostart_disable") {
    platform_.autostart().disable();
    return platform_.autostart().is_enabled();
  }
  if (verb == "tray_create") {
    // The std::function captures itself by reference so that children build nested submenus. An
    // item without children gets an empty list.
    std::function<std::vector<TrayMenuItem>(const Json&)> entries = [&entries](const Json& list) {
      std::vector<TrayMenuItem> menu;
      for (const auto& item : list) {
        menu.push_back(TrayMenuItem{item.value("id", std::string()), item.value("label", std::string()),
                                    item.value("enabled", true), entries(item.value("children", Json::array()))});
      }
      return menu;
    };
    const auto menu = entries(args.value("menu", Json::array()));
    // The id defaults to "main", and the answer is whether the tray exists after create.
    platform_.tray().create(args.value("id", std::string("main")), args.value("tooltip", std::string()), menu);
    return platform_.tray().exists(args.value("id", std::string("main")));
  }
  if (verb == "window") {
    // One Window operation, as the shell would call it; answers the window's
    // state afterwards (what the platform reports, not the X server).
    const std::string label = args.at("label").get<std::string>();
    Window* w = platform_.window(label);
    if (!w) throw std::runtime_error("no such window: " + label);
    // op defaults to "state", which changes nothing and only reports. capture_excluded answers
    // with set_capture_excluded's result instead of the state.
    const std::string op = args.value("op", std::string("state"));
    if (op == "show") w->show();
    else if (op == "show_no_activate") w->show_no_activate();
    else if (op == "hide") w->hide();
    else if (op == "focus") w->focus();
    else if (op == "set_position") w->set_position(Point{args.at("x").get<int32_t>(), args.at("y").get<int32_t>()});
    else if (op == "set_size") w->set_size(Size{args.at("width").get<uint32_t>(), args.at("height").get<uint32_t>()});
    else if (op == "capture_excluded") return w->set_capture_excluded(true);
    else if (op != "state") throw std::runtime_error("unknown window op: " + op);
    const Point p = w->outer_position();
    const Size sz = w->outer_size();
    auto monitor = w->current_monitor();
    // monitor is null when the window reports none.
    return Json{{"x", p.x}, {"y", p.y}, {"width", sz.width}, {"height", sz.height},
                {"visible", w->is_visible()}, {"focused", w->is_focused()},
                {"monitor", monitor ? Json(monitor->key) : Json(nullptr)}};
  }
  if (verb == "folders") {
    const auto& f = platform_.folders();
    return Json{{"roaming", f.roaming_app_data}, {"local", f.local_app_data}, {"downloads", f.downloads}};
  }
  if (verb == "open_url") {
    platform_.url_opener().open(args.at("url").get<std::string>());
    return nullptr;
  }
  throw std::runtime_error("unknown platform verb: " + verb);
}

}  // namespace tovira::platform::linux_desktop
