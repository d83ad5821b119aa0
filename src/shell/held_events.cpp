#include "shell/held_events.h"

#include <algorithm>

namespace tl::shell {

bool HeldEvents::waiting(const std::string& label) const {
  auto it = queues_.find(label);
  return it != queues_.end() && !it->second.events.empty();
}

void HeldEvents::hold(const std::string& label, std::string_view name, std::string_view payload_json) {
  auto& events = queues_[label].events;
  auto older = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; });
  events.erase(older, events.end());
  events.push_back({std::string(name), std::string(payload_json)});
  while (events.size() > kMaxHeld) events.pop_front();
}

bool HeldEvents::page_listening(const std::string& label, Clock::time_point now) {
  auto& queue = queues_[label];
  const bool first = !queue.last_subscription;
  queue.last_subscription = now;
  return first;
}

void HeldEvents::page_changed(const std::string& label) {
  if (auto it = queues_.find(label); it != queues_.end()) it->second.last_subscription.reset();
}

std::optional<HeldEvents::Clock::time_point> HeldEvents::give_up_at(const std::string& label) const {
  auto it = queues_.find(label);
  if (it == queues_.end() || it->second.events.empty() || !it->second.last_subscription) return std::nullopt;
  return *it->second.last_subscription + kGrace;
}

std::vector<HeldEvents::Event> HeldEvents::release(const std::string& label,
                                                   const std::function<bool(std::string_view)>& listens) {
  std::vector<Event> out;
  auto it = queues_.find(label);
  if (it == queues_.end()) return out;
  auto& events = it->second.events;
  while (!events.empty() && listens(events.front().name)) {
    out.push_back(std::move(events.front()));
    events.pop_front();
  }
  return out;
}

HeldEvents::Released HeldEvents::release_at_grace_end(const std::string& label,
                                                      const std::function<bool(std::string_view)>& listens,
                                                      Clock::time_point due, Clock::time_point now) {
  Released out;
  auto it = queues_.find(label);
  if (it == queues_.end()) return out;
  Queue& queue = it->second;
  bool give_up = false;
  if (queue.last_subscription) {
    if (now - due > kLateRelease) {
      queue.last_subscription = now;  // the page's requests may have waited behind the stall too
    } else {
      give_up = std::max(now, due) - *queue.last_subscription >= kGrace;
    }
  }
  while (!queue.events.empty()) {
    Event& front = queue.events.front();
    if (listens(front.name)) {
      out.handed_over.push_back(std::move(front));
    } else if (give_up) {
      out.given_up.push_back(std::move(front));
    } else {
      break;
    }
    queue.events.pop_front();
  }
  return out;
}

}  // namespace tl::shell
