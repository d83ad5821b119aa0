// Events sent to one window whose page does not take events yet: it is still loading,
// it was just loaded again, or it has not yet set the listeners it sets at start.
//
// A page tells when it has set its start listeners (its ready sign); however long a
// busy machine makes that take, until then every event to its window that it does not
// listen for yet is held, in the order sent, and those behind it wait too. Each
// subscription hands over the events at the front that the page now listens for. At
// the ready sign the rest is handed over, in order, and an event the page still does
// not listen for is given up then. After it, an event the page does not listen for is
// given up at once; nothing is held. A new page in the window is not ready until it
// says so. Nothing here goes by time.
//
// Events of one capture carry its id as their run: an event of a newer run takes the
// place of the held events of older runs (dropped, as that capture is over). Every
// other event keeps its place and order. At most `kMaxHeld` events wait per window;
// one more gives up the oldest.
//
// Not thread safe: the event hub calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tl::shell {

class HeldEvents {
 public:
  static constexpr size_t kMaxHeld = 16;

  struct Event {
    std::string name;
    std::string payload_json;
    uint64_t run = 0;  // the capture it belongs to; 0: none
  };
  // What becomes of events: handed to the page now (in the order sent), given up (its
  // sender is told), dropped for a newer run's.
  struct Outcome {
    std::vector<Event> handed_over;
    std::vector<Event> given_up;
    std::vector<Event> replaced;
  };
  using Listens = std::function<bool(std::string_view name)>;

  // An event sent to the window `label`, whose page listens for the names `listens` says.
  Outcome send(const std::string& label, Event event, const Listens& listens);
  // The page of `label` subscribed to something; true for its first subscription.
  bool page_listening(const std::string& label);
  // The events at the front of the queue of `label` that its page listens for now, in
  // order; the first other one stops the hand-over. Nothing is given up.
  std::vector<Event> release(const std::string& label, const Listens& listens);
  // The page has set its start listeners: what waits is handed over or given up, in order.
  Outcome page_ready(const std::string& label, const Listens& listens);
  // The window shows a new page, which has neither subscribed nor said it is ready.
  void page_changed(const std::string& label);

  bool ready(const std::string& label) const;
  // How many events wait for the page of `label`.
  size_t held(const std::string& label) const;

 private:
  struct Queue {
    std::deque<Event> events;
    bool subscribed = false;
    bool ready = false;
  };
  static void hand_over_front(Queue& queue, const Listens& listens, std::vector<Event>& out);
  std::map<std::string, Queue, std::less<>> queues_;
};

}  // namespace tl::shell
