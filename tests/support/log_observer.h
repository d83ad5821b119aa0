// Hands the program's log records to a test while a guard lives.
#pragma once

#include <functional>
#include <utility>

#include "shell/log.h"

namespace tl::testing {

// The program's log records go to `observe` while the guard lives. The observer goes with
// it, also when a failing ASSERT leaves the test early: no later test's record reaches the
// locals of a test that has ended. Declare it after what `observe` writes into, so that it
// goes first.
class LogObserver {
 public:
  explicit LogObserver(std::function<void(const log::Record&)> observe) { log::set_observer(std::move(observe)); }
  ~LogObserver() { log::set_observer(nullptr); }
  LogObserver(const LogObserver&) = delete;
  LogObserver& operator=(const LogObserver&) = delete;
};

}  // namespace tl::testing
