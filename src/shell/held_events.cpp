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
  if (queue.listening_since) return false;
  queue.listening_since = now;
  return true;
}

void HeldEvents::page_changed(const std::string& label) {
  if (auto it = queues_.find(label); it != queues_.end()) it->second.listening_since.reset();
}

std::optional<HeldEvents::Clock::time_point> HeldEvents::give_up_at(const std::string& label) const {
  auto it = queues_.find(label);
  if (it == queues_.end() || it->second.events.empty() || !it->second.listening_since) return std::nullopt;
  return *it->second.listening_since + kGrace;
}

std::vector<HeldEvents::Event> HeldEvents::release(const std::string& label,
                                                   const std::function<bool(std::string_view)>& listens,
                                                   Clock::time_point now, std::vector<std::string>* dropped) {
  std::vector<Event> out;
  auto it = queues_.find(label);
  if (it == queues_.end()) return out;
  Queue& queue = it->second;
  while (!queue.events.empty()) {
    Event& front = queue.events.front();
    if (listens(front.name)) {
      out.push_back(std::move(front));
    } else if (queue.listening_since && now - *queue.listening_since >= kGrace) {
      if (dropped) dropped->push_back(front.name);
    } else {
      break;
    }
    queue.events.pop_front();
  }
  return out;
}

}  // namespace tl::shell
