/*
 * Sorts events per window label into those to pass on now, those to keep and those to drop, and
 * returns them to the caller without delivering anything itself. `send` fills a label's queue
 * while `release` and `page_ready` drain it. A ready queue is always empty, since `page_ready`
 * clears it and `send` then returns before storing.
 */
#include "shell/held_events.h"

#include <algorithm>
#include <iterator>

namespace tl::shell {

void HeldEvents::hand_over_front(Queue& queue, const Listens& listens, std::vector<Event>& out) {
  // Stops at the first name not listened for, even if later ones would match, so no event
  // overtakes another.
  while (!queue.events.empty() && listens(queue.events.front().name)) {
    out.push_back(std::move(queue.events.front()));
    queue.events.pop_front();
  }
}

HeldEvents::Outcome HeldEvents::send(const std::string& label, Event event, const Listens& listens) {
  Outcome out;
  Queue& queue = queues_[label];
  if (queue.ready) {  // nothing waits once the page is ready
    (listens(event.name) ? out.handed_over : out.given_up).push_back(std::move(event));
    return out;
  }
  // Only an empty queue allows this shortcut; otherwise the event must line up behind those
  // waiting.
  if (queue.events.empty() && listens(event.name)) {
    out.handed_over.push_back(std::move(event));
    return out;
  }
  if (event.run != 0) {
    auto older = [&](const Event& held) { return held.run != 0 && held.run < event.run; };
    // Held runs 1, 0, 2 and a new run 2: 1 moves to the tail and is replaced, 0 and 2 stay in
    // order.
    auto kept = std::stable_partition(queue.events.begin(), queue.events.end(),
                                      [&](const Event& held) { return !older(held); });
    std::move(kept, queue.events.end(), std::back_inserter(out.replaced));
    queue.events.erase(kept, queue.events.end());
  }
  queue.events.push_back(std::move(event));
  while (queue.events.size() > kMaxHeld) {
    out.given_up.push_back(std::move(queue.events.front()));
    queue.events.pop_front();
  }
  // Removing events above may have uncovered a front the page already listens for.
  hand_over_front(queue, listens, out.handed_over);
  return out;
}

bool HeldEvents::page_listening(const std::string& label) {
  Queue& queue = queues_[label];
  const bool first = !queue.subscribed;
  queue.subscribed = true;
  return first;
}

std::vector<HeldEvents::Event> HeldEvents::release(const std::string& label, const Listens& listens) {
  std::vector<Event> out;
  auto it = queues_.find(label);
  if (it != queues_.end()) hand_over_front(it->second, listens, out);
  return out;
}

HeldEvents::Outcome HeldEvents::page_ready(const std::string& label, const Listens& listens) {
  Queue& queue = queues_[label];
  queue.ready = true;
  Outcome out;
  for (auto& event : queue.events) (listens(event.name) ? out.handed_over : out.given_up).push_back(std::move(event));
  // The loop left moved-from events behind.
  queue.events.clear();
  return out;
}

// Held events stay queued for the new page.
void HeldEvents::page_changed(const std::string& label) {
  Queue& queue = queues_[label];
  queue.subscribed = false;
  queue.ready = false;
}

bool HeldEvents::ready(const std::string& label) const {
  auto it = queues_.find(label);
  return it != queues_.end() && it->second.ready;
}

size_t HeldEvents::held(const std::string& label) const {
  auto it = queues_.find(label);
  return it == queues_.end() ? 0 : it->second.events.size();
}

}  // namespace tl::shell
