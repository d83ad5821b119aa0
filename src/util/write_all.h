// Writes every byte to a descriptor, retrying after signals. False on any other failure.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tl {

inline bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tl
