// Events sent to a window whose page does not listen for them yet (it is still
// loading, or it was just loaded again). They are held for that window, in the
// order they were sent, and handed over when the page subscribes, so that a
// shortcut pressed in the first seconds after start is not lost.
//
// Only the latest run of each event name is kept: when an event comes that is
// already held, the held one and everything sent after it are dropped first (they
// belong to an older capture). At most `kMaxHeld` events wait per window.
//
// Not thread safe: the event hub calls it under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::shell {

class HeldEvents {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxHeld = 16;
  // How long a page that has begun to subscribe may take to subscribe to the
  // event at the front of its queue before that event is given up.
  static constexpr std::chrono::milliseconds kGrace{3000};

  struct Event {
    std::string name;
    std::string payload_json;
  };

  // True when events for `label` are waiting (a new one must queue behind them).
  bool waiting(const std::string& label) const;
  void hold(const std::string& label, std::string_view name, std::string_view payload_json);
  // The page of `label` subscribed now; true for its first subscription (which
  // starts the grace time).
  bool page_listening(const std::string& label, Clock::time_point now);
  // The window shows a new page that has not subscribed yet.
  void page_changed(const std::string& label);
  // Takes from the front of the queue, in order, the events the page listens for;
  // an event it still does not listen for after the grace time is dropped (and
  // named in `dropped`); the first other one stops the hand-over.
  std::vector<Event> release(const std::string& label, const std::function<bool(std::string_view)>& listens,
                             Clock::time_point now, std::vector<std::string>* dropped = nullptr);
  // When the event at the front of the queue of `label` is given up if its page still
  // does not listen for it: the end of the grace time, while events wait and the page
  // has begun to subscribe; otherwise none. Nothing else hands the queue over then
  // unless something more is sent or subscribed, so the owner releases it at that time.
  std::optional<Clock::time_point> give_up_at(const std::string& label) const;

 private:
  struct Queue {
    std::deque<Event> events;
    std::optional<Clock::time_point> listening_since;
  };
  std::map<std::string, Queue, std::less<>> queues_;
};

}  // namespace tl::shell
