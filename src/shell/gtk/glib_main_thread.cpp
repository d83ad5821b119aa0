/*
 * Gathers tasks in a mutex-guarded queue that a single one-shot source on GLib's default context
 * empties in batches.
 */
#include "shell/gtk/glib_main_thread.h"

#include <glib.h>

#include "shell/log.h"

namespace tl::shell::gtk {

GlibMainThread::GlibMainThread() : owner_(std::this_thread::get_id()) {}

bool GlibMainThread::is_current() const { return std::this_thread::get_id() == owner_; }

void GlibMainThread::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // The pending drain will take this task too.
  if (scheduled_) return;
  scheduled_ = true;
  GSource* source = g_idle_source_new();
  // Idle sources otherwise run at a lower priority, after GTK's redraws.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer self) -> gboolean {
        static_cast<GlibMainThread*>(self)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void GlibMainThread::drain() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Tasks run from the local queue without the lock, so one may call post, which then schedules
    // another drain.
    tasks.swap(queue_);
    scheduled_ = false;
  }
  for (auto& task : tasks) {
    // An exception must not unwind into GLib's C code or cost later tasks their turn.
    try {
      task();
    } catch (const std::exception& e) {
      TL_ERROR("tessaloop_lib::shell", std::string("a main-thread task failed: ") + e.what());
    } catch (...) {
      TL_ERROR("tessaloop_lib::shell", "a main-thread task failed");
    }
  }
}

}  // namespace tl::shell::gtk
