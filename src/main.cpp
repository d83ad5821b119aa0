// Process entry: make the standard descriptors safe, ignore SIGPIPE, then run.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include "lib/run.h"

int main() {
  // A closed standard descriptor would be reused by the next open(): point it at /dev/null.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
  // A write to a closed pipe or socket fails with EPIPE instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Captured frames are megabytes each. glibc raises its mmap threshold after the first such
  // buffer is freed, so later frames come from the heaps of whichever threads touched them and
  // stay resident there after they are freed. A fixed threshold keeps every big buffer mapped on
  // its own: it goes back to the system when it is freed.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // The main thread keeps the program's name: on Linux it is the process name.
  tl::run();
}
