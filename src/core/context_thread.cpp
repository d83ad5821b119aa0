/*
 * Runs the caller's factory on a second thread and blocks until that thread ends. A Slot on the
 * caller's stack carries the factory in and the context or a failure flag out. The join keeps the
 * slot alive while the thread uses it and orders its writes before they are read.
 */
#include "core/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/log.h"
#include "util/format.h"

namespace tl::core {

namespace {
constexpr const char* kTarget = "tessaloop_lib";
constexpr size_t kStackBytes = 8 * 1024 * 1024;

struct Slot {
  std::function<context::AppContext()> make;
  std::shared_ptr<const context::AppContext> context;
  bool failed = false;
};

void* build(void* p) {
  auto* slot = static_cast<Slot*>(p);
  pthread_setname_np(pthread_self(), "gen-context");
  // An exception leaving a pthread start routine would terminate the process, so it becomes a
  // flag.
  try {
    slot->context = std::make_shared<const context::AppContext>(slot->make());
  } catch (...) {
    slot->failed = true;
  }
  return nullptr;
}
}  // namespace

std::shared_ptr<const context::AppContext> build_context_on_large_stack(std::function<context::AppContext()> make) {
  Slot slot{std::move(make), nullptr, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    auto message = tl::format("unable to create thread with 8MiB stack: {}", std::strerror(rc));
    TL_ERROR(kTarget, message);
    std::fprintf(stderr, "tessaloop: %s\n", message.c_str());
    // _Exit flushes no stdio buffers, so all output streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(1);
  }
  pthread_join(thread, nullptr);
  if (slot.failed || !slot.context) {
    std::fprintf(stderr, "tessaloop: creating the generated context failed\n");
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return slot.context;
}

}  // namespace tl::core
