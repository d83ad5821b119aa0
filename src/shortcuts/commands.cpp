/*
 * Lets the main page rerun an apply or read the failures of the latest one. An apply publishes its
 * list under published_lock and then notifies; the read waits on that condition variable in the
 * blocking pool until a list exists or the limit has passed.
 */
#include "shortcuts/commands.h"

#include "shell/runtime.h"
#include "shortcuts/apply.h"
#include "util/format.h"

namespace tl::shortcuts {

namespace {

class SteadyWaitClock : public WaitClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                std::chrono::nanoseconds limit) override {
    // No predicate is needed: after an early return the caller's loop tests the list and the time
    // again.
    cv.wait_for(lock, limit);
  }
};

}  // namespace

WaitClock& steady_wait_clock() {
  static SteadyWaitClock clock;
  return clock;
}

Json shortcuts_apply(shell::App& app) { return failures_json(apply_shortcuts(app)); }

std::optional<std::vector<ShortcutFailure>> wait_for_shortcut_failures(ShortcutFailures& state, WaitClock& clock) {
  const std::chrono::nanoseconds limit = std::chrono::seconds(kFailureWaitSeconds);
  std::unique_lock lock(state.published_lock);
  const auto start = clock.now();
  for (;;) {
    // Copied while the lock is held, since a later apply replaces the list.
    if (state.published) return *state.published;
    auto now = clock.now();
    std::chrono::nanoseconds elapsed = now > start ? now - start : std::chrono::nanoseconds(0);
    if (elapsed > limit) return std::nullopt;
    // Only the remaining time is waited: woken after 4 s with nothing published, the next wait
    // gets at most 6 s.
    clock.wait_for(state.applied, lock, limit - elapsed);
  }
}

Result<Json> shortcut_failures(shell::App& app) {
  ShortcutFailures* state = &app.state<ShortcutFailures>();
  std::optional<std::vector<ShortcutFailure>> list;
  try {
    list = shell::Runtime::global().blocking([state] { return wait_for_shortcut_failures(*state); }).get();
  } catch (const std::exception& e) {
    return err(format("Hintergrundarbeit fehlgeschlagen: {}", e.what()));
  }
  if (!list) return err(format("Registrierung nach {} s nicht abgeschlossen", kFailureWaitSeconds));
  return failures_json(*list);
}

}  // namespace tl::shortcuts
