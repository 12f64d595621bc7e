// The host's event bus: host events to the pages, and the pages' own
// broadcast events between windows.
//
// A page subscribes through the platform commands (`event_listen`); an event
// is delivered to a window only while that window has a subscription for its
// name, either to all windows (`emit`) or to one (`emit_to`). Observers (the
// headless harness, the test-control socket) see every event whatever the
// subscriptions.
//
// Wire form delivered to a page: {"event": name, "payload": value}.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/json.h"

namespace tovira {

namespace platform {
class Platform;
}

class EventBus {
 public:
  using Observer = std::function<void(const std::string& event, const Json& payload,
                                      const std::optional<std::string>& target)>;

  explicit EventBus(platform::Platform& platform) : platform_(platform) {}

  // Sends `event` to every subscribed window. Loop thread only.
  void emit(const std::string& event, const Json& payload);
  // Sends `event` to window `target` only (if subscribed). Loop thread only.
  void emit_to(const std::string& target, const std::string& event, const Json& payload);

  uint64_t listen(const std::string& window, const std::string& event);
  void unlisten(const std::string& window, const std::string& event, uint64_t id);

  void add_observer(Observer observer);

 private:
  void deliver(const std::string& window, const std::string& event, const Json& payload);
  void notify(const std::string& event, const Json& payload,
              const std::optional<std::string>& target);

  platform::Platform& platform_;
  std::mutex mutex_;
  uint64_t next_id_ = 1;
  // window label -> event name -> subscription ids
  std::map<std::string, std::map<std::string, std::set<uint64_t>>> subscriptions_;
  std::vector<Observer> observers_;
};

}  // namespace tovira
