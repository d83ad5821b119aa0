// The two failure commands of the main page. `shortcuts_apply` runs on the
// main thread; `shortcut_failures` is a task whose wait runs in the runtime's
// blocking pool, never on the main thread or a worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app.h"
#include "shortcuts/state.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shortcuts {

inline constexpr int kFailureWaitSeconds = 10;

// `shortcuts_apply`: applies again and answers this run's failures.
Json shortcuts_apply(shell::App& app);

// The clock of the wait: monotonic (it stands still while the machine sleeps).
class WaitClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~WaitClock() = default;
  virtual time_point now() = 0;
  // Waits on `cv` (with `lock` held on entry and on return) for at most `limit`;
  // may return early (a wake-up, or spuriously).
  virtual void wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                        std::chrono::nanoseconds limit) = 0;
};
WaitClock& steady_wait_clock();

// Waits until the first apply has published, at most 10 s in all; a copy of
// the published list, or none after 10 s.
std::optional<std::vector<ShortcutFailure>> wait_for_shortcut_failures(ShortcutFailures& state,
                                                                       WaitClock& clock = steady_wait_clock());

// `shortcut_failures` (runs in a task): the published list as JSON, or
// "Registrierung nach 10 s nicht abgeschlossen".
Result<Json> shortcut_failures(shell::App& app);

}  // namespace tl::shortcuts
