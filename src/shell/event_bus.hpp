#pragma once
// Events to the pages: a page listens by event name with a callback id of its own; an emit
// reaches every listening window, or only the window with a given label. Front doors register
// one sink per window and turn a delivery into whatever reaches their page.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quorvel::shell {

struct EventDelivery {
  std::string event;
  std::uint64_t listener_id = 0;
  std::uint64_t handler = 0;  // the page's callback id
  Json payload;
};

// {"event", "id", "handler", "payload"}: what a front door hands its page.
Json delivery_json(const EventDelivery& delivery);

using EventSink = std::function<void(const EventDelivery&)>;

class EventBus {
 public:
  // The window's sink; replacing it (a reloaded page) drops the window's old listeners.
  void attach(std::string label, EventSink sink);
  void detach(std::string_view label);

  std::uint64_t listen(std::string_view label, std::string event, std::uint64_t handler);
  void unlisten(std::string_view label, std::uint64_t listener_id);

  // Sinks run on the calling thread, after the lock is released. Returns the deliveries made.
  std::size_t emit(std::string_view event, const Json& payload);
  std::size_t emit_to(std::string_view label, std::string_view event, const Json& payload);
  // A channel message: straight to one callback of one window's page, with no listener behind it
  // (the delivery has an empty event name and listener id 0). False when the window has no sink.
  bool deliver_to(std::string_view label, std::uint64_t handler, const Json& payload);

  std::size_t listener_count(std::string_view label) const;

 private:
  struct Listener {
    std::uint64_t id = 0;
    std::string event;
    std::uint64_t handler = 0;
  };
  struct Window {
    EventSink sink;
    std::vector<Listener> listeners;
  };
  std::size_t deliver(const std::string* only_label, std::string_view event, const Json& payload);

  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;  // guarded by mutex_
  std::uint64_t next_id_ = 1;                           // guarded by mutex_
};

}  // namespace quorvel::shell
