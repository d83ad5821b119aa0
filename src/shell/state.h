// Shared state registered once by type and looked up by type.
// A duplicate registration or a lookup of a missing type is a programming error
// and ends the process with a message naming the type.
// Registration happens on the main thread at start; lookups are safe from any thread
// once the registry is complete.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "util/demangle.h"

namespace tl::shell {

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(value));
    if (!inserted) fatal("state of type " + demangle(typeid(T).name()) + " is already managed");
  }

  template <class T>
  T& get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end())
      fatal("state of type " + demangle(typeid(T).name()) + " is not managed; register it at start");
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  bool has() const {
    std::lock_guard lock(mutex_);
    return states_.count(std::type_index(typeid(T))) != 0;
  }

 private:
  [[noreturn]] static void fatal(const std::string& message) {
    std::fprintf(stderr, "fatal: %s\n", message.c_str());
    std::abort();
  }

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tl::shell
