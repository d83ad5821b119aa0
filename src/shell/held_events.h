// Events sent to a window whose page does not listen for them yet (it is still
// loading, or it was just loaded again). They are held for that window, in the
// order they were sent, and handed over when the page subscribes, so that a
// shortcut pressed in the first seconds after start is not lost.
//
// A page asks for all its events at start, but on a busy machine its requests can
// be handled seconds apart. So an event is given up only when the page has gone a
// whole grace time without subscribing to anything more, counted from its latest
// subscription, and only by the release its owner sets for the end of that time:
// sending or subscribing never gives anything up. A release that runs well after
// its time has waited behind a stalled main loop, with the page's requests maybe
// still queued behind it; it gives the page a new grace time instead.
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
  // How long a page that has begun to subscribe may go without subscribing to anything
  // more before the event at the front of its queue, which it still does not listen
  // for, is given up.
  static constexpr std::chrono::milliseconds kGrace{3000};
  // A release that runs later than this after its time waited behind a stalled main loop.
  static constexpr std::chrono::milliseconds kLateRelease{1000};

  struct Event {
    std::string name;
    std::string payload_json;
  };
  struct Released {
    std::vector<Event> handed_over;  // in the order they were sent
    std::vector<Event> given_up;
  };

  // True when events for `label` are waiting (a new one must queue behind them).
  bool waiting(const std::string& label) const;
  void hold(const std::string& label, std::string_view name, std::string_view payload_json);
  // The page of `label` subscribed now: its grace time starts again. True for its
  // first subscription.
  bool page_listening(const std::string& label, Clock::time_point now);
  // The window shows a new page that has not subscribed yet.
  void page_changed(const std::string& label);
  // Takes from the front of the queue, in order, the events the page listens for;
  // the first other one stops the hand-over. Nothing is given up.
  std::vector<Event> release(const std::string& label, const std::function<bool(std::string_view)>& listens);
  // The release set to run at `due` (see `give_up_at`), running at `now`: as `release`,
  // but when the grace time has ended by then, an event the page still does not listen
  // for is given up rather than stopping the hand-over. Run more than `kLateRelease`
  // after `due`, it gives up nothing and starts the grace time again at `now`. A `now`
  // before `due` counts as `due`.
  Released release_at_grace_end(const std::string& label, const std::function<bool(std::string_view)>& listens,
                                Clock::time_point due, Clock::time_point now);
  // When the event at the front of the queue of `label` may be given up if its page
  // still does not listen for it: the end of the grace time, while events wait and the
  // page has begun to subscribe; otherwise none. Nothing else gives the queue up, so
  // the owner runs `release_at_grace_end` at that time (or at once, if it has passed).
  std::optional<Clock::time_point> give_up_at(const std::string& label) const;

 private:
  struct Queue {
    std::deque<Event> events;
    std::optional<Clock::time_point> last_subscription;
  };
  std::map<std::string, Queue, std::less<>> queues_;
};

}  // namespace tl::shell
