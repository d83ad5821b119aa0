#include "platform/glib_main_thread.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <string>

#include "shell/log.h"

namespace tl::platform {

namespace {
void run_task(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    TL_ERROR("tessaloop_lib::shell", std::string("a main-thread task failed: ") + e.what());
  } catch (...) {
    TL_ERROR("tessaloop_lib::shell", "a main-thread task failed");
  }
}

gboolean run_once(gpointer data) {
  run_task(*static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void GlibMainThread::post(std::function<void()> task) {
  // An idle source on the default context, never a direct call: the task must
  // run on the thread that iterates the context, whoever posts it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(task)), drop_task);
}

void GlibMainThread::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_once, new std::function<void()>(std::move(task)), drop_task);
}

}  // namespace tl::platform
