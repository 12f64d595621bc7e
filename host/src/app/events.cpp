/*
 * Routes named events from the host and the pages to windows and observers. Subscriptions are kept
 * per window label and event name as sets of ids drawn from one counter. emit and emit_to read
 * them under mutex_ to pick the target windows, then deliver one JSON text to each window outside
 * the lock. Last, they hand the event to every observer, whether or not any window was subscribed.
 */
#include "app/events.h"

#include "app/json_text.h"
#include "platform/platform.h"

namespace tovira {

void EventBus::emit(const std::string& event, const Json& payload) {
  // Labels are copied out so that no page delivery runs with mutex_ held. An event name whose id
  // set was emptied by unlisten counts as unsubscribed.
  std::vector<std::string> windows;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& [window, events] : subscriptions_) {
      auto it = events.find(event);
      if (it != events.end() && !it->second.empty()) windows.push_back(window);
    }
  }
  for (const auto& w : windows) deliver(w, event, payload);
  notify(event, payload, std::nullopt);
}

void EventBus::emit_to(const std::string& target, const std::string& event, const Json& payload) {
  bool subscribed = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto w = subscriptions_.find(target);
    if (w != subscriptions_.end()) {
      auto it = w->second.find(event);
      subscribed = it != w->second.end() && !it->second.empty();
    }
  }
  if (subscribed) deliver(target, event, payload);
  notify(event, payload, target);
}

uint64_t EventBus::listen(const std::string& window, const std::string& event) {
  std::lock_guard<std::mutex> g(mutex_);
  // Ids are unique across all windows and events, starting at 1.
  uint64_t id = next_id_++;
  subscriptions_[window][event].insert(id);
  return id;
}

void EventBus::unlisten(const std::string& window, const std::string& event, uint64_t id) {
  std::lock_guard<std::mutex> g(mutex_);
  auto w = subscriptions_.find(window);
  if (w == subscriptions_.end()) return;
  auto it = w->second.find(event);
  if (it == w->second.end()) return;
  // An unknown window, event or id changes nothing.
  it->second.erase(id);
}

void EventBus::add_observer(Observer observer) {
  std::lock_guard<std::mutex> g(mutex_);
  observers_.push_back(std::move(observer));
}

void EventBus::deliver(const std::string& window, const std::string& event, const Json& payload) {
  platform::Window* w = platform_.window(window);
  if (!w) return;
  Json message = Json::object();
  message["event"] = event;
  message["payload"] = payload;
  w->deliver(json_text(message));
}

void EventBus::notify(const std::string& event, const Json& payload,
                      const std::optional<std::string>& target) {
  std::vector<Observer> observers;
  {
    std::lock_guard<std::mutex> g(mutex_);
    observers = observers_;
  }
  for (const auto& o : observers) o(event, payload, target);
}

}  // namespace tovira
