/*
 * Turns a mangled C++ name into readable text, or returns it unchanged when that fails.
 */
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <string>

namespace tl {

inline std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = (status == 0 && out) ? out : name;
  // The buffer comes from malloc and is already copied; free accepts null.
  std::free(out);
  return result;
}

}  // namespace tl
