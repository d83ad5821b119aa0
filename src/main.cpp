// Process entry: make the standard descriptors safe, ignore SIGPIPE, then run.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "core/run.h"
#include "util/timeline.h"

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
  tl::timeline::mark("main entered");
  // The main thread keeps the program's name: on Linux it is the process name.
  tl::run();
}
