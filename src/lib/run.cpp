/*
 * Prints a start-up message to stderr and exits with status 1.
 */
#include "lib/run.h"

#include <cstdio>
#include <cstdlib>

namespace tl {

void run() {
  std::fprintf(stderr, "tessaloop: start-up is not wired yet\n");
  std::exit(1);
}

}  // namespace tl
