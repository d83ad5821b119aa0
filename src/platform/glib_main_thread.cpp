#include "platform/glib_main_thread.h"

#include <glib.h>

namespace tl::platform {

void GlibMainThread::post(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // An idle source on the default context, never a direct call: the task must
  // run on the thread that iterates the context, whoever posts it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tl::platform
