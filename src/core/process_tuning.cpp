#include "core/process_tuning.h"

#include <malloc.h>
#include <stdlib.h>

namespace tl::core {

namespace {
// Blocks of this size and larger are mapped on their own and unmapped when freed.
// Fixing it also stops glibc from raising it after the first large free.
constexpr int kMmapThreshold = 256 * 1024;
}  // namespace

void apply_process_tuning() {
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0);
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

}  // namespace tl::core
