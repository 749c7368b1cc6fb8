/*
 * Keeps a table of window labels, each with a sink and its listeners, and turns an emit into one
 * sink call per matching listener. emit and emit_to both go through deliver, which gathers the
 * calls under mutex_ and makes them once it is released. deliver_to looks up just the sink and
 * bypasses the listeners. Attach a window before its page listens, because attaching starts the
 * window with an empty listener list.
 */
#include "shell/event_bus.hpp"

#include <utility>

namespace quorvel::shell {

Json delivery_json(const EventDelivery& delivery) {
  Json out = Json::object();
  out["event"] = delivery.event;
  out["id"] = delivery.listener_id;
  out["handler"] = delivery.handler;
  out["payload"] = delivery.payload;
  return out;
}

void EventBus::attach(std::string label, EventSink sink) {
  std::scoped_lock lock(mutex_);
  windows_.insert_or_assign(std::move(label), Window{std::move(sink), {}});
}

void EventBus::detach(std::string_view label) {
  std::scoped_lock lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

std::uint64_t EventBus::listen(std::string_view label, std::string event, std::uint64_t handler) {
  std::scoped_lock lock(mutex_);
  const auto id = next_id_++;
  auto it = windows_.find(label);
  // A label with no entry gets one with an empty sink: the listener is stored, but deliver passes
  // over it.
  if (it == windows_.end()) it = windows_.emplace(std::string(label), Window{}).first;
  it->second.listeners.push_back(Listener{id, std::move(event), handler});
  return id;
}

void EventBus::unlisten(std::string_view label, std::uint64_t listener_id) {
  std::scoped_lock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::erase_if(it->second.listeners, [&](const Listener& l) { return l.id == listener_id; });
}

std::size_t EventBus::emit(std::string_view event, const Json& payload) { return deliver(nullptr, event, payload); }

std::size_t EventBus::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  const std::string only(label);
  return deliver(&only, event, payload);
}

bool EventBus::deliver_to(std::string_view label, std::uint64_t handler, const Json& payload) {
  EventSink sink;
  {
    std::scoped_lock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second.sink) return false;
    // Copied so that the call runs without the lock; a sink that calls back into the bus would
    // otherwise lock mutex_ twice on one thread.
    sink = it->second.sink;
  }
  sink(EventDelivery{std::string(), 0, handler, payload});
  return true;
}

std::size_t EventBus::listener_count(std::string_view label) const {
  std::scoped_lock lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? 0 : it->second.listeners.size();
}

std::size_t EventBus::deliver(const std::string* only_label, std::string_view event, const Json& payload) {
  std::vector<std::pair<EventSink, EventDelivery>> out;
  {
    std::scoped_lock lock(mutex_);
    for (const auto& [label, window] : windows_) {
      if (only_label && label != *only_label) continue;
      if (!window.sink) continue;
      for (const auto& listener : window.listeners) {
        if (listener.event != event) continue;
        out.emplace_back(window.sink, EventDelivery{std::string(event), listener.id, listener.handler, payload});
      }
    }
  }
  // These are copies, so a sink can still be called just after another thread detached its window.
  // One window with two listeners for the event gets two calls, and they count as 2 in the result.
  for (auto& [sink, delivery] : out) sink(delivery);
  return out.size();
}

}  // namespace quorvel::shell
