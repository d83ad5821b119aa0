// The main thread as the GLib default main context sees it: the thread that
// created this object runs the loop (GTK's main loop runs that context).
// Posted work runs there in the order it was posted. Safe from any thread.
#pragma once

#include <thread>

#include "shell/main_thread.h"

namespace tl::platform {

class GlibMainThread final : public shell::MainThread {
 public:
  GlibMainThread() : owner_(std::this_thread::get_id()) {}
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  // Runs the task on the next turn of the default main context; a task that
  // never runs (the loop ended) is destroyed with the context's source. A task
  // that throws is logged, never passed on into the loop.
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  // At idle priority: below GTK's drawing and WebKit's message dispatch.

 private:
  std::thread::id owner_;
};

}  // namespace tl::platform
