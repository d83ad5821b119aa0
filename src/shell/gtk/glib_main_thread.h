// The main thread of the GLib default main context: posted work runs there in
// the order it was posted. `post` and `is_current` are safe from any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/main_thread.h"

namespace tl::shell::gtk {

class GlibMainThread final : public MainThread {
 public:
  GlibMainThread();  // the calling thread becomes the main thread
  bool is_current() const override;
  void post(std::function<void()> task) override;
  // Runs what is queued now (main thread only).
  void drain();

 private:
  std::thread::id owner_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

}  // namespace tl::shell::gtk
