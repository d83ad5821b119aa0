// The frozen picture's JPEG, encoded once per capture: the capture thread starts
// the encode as soon as the selection page was told about the capture, and
// `selection_image` takes that result (waiting for it when it is still being
// encoded) instead of encoding again. Holds the JPEG of one capture, the latest.
// Every call is safe from any thread; `encode` runs without the lock held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "util/result.h"

namespace tl::capture {

class JpegMemo {
 public:
  using Encode = std::function<Result<std::vector<uint8_t>>()>;

  // The JPEG of capture `id`: the kept one; or the one another thread is encoding
  // right now, once it is done; or `encode`'s result, kept when it succeeded and
  // `id` is not older than the kept capture. A failed encode is not kept: the next
  // caller tries again.
  Result<std::vector<uint8_t>> get(uint64_t id, const Encode& encode);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  uint64_t id_ = 0;
  bool encoding_ = false;
  std::optional<std::vector<uint8_t>> bytes_;
};

}  // namespace tl::capture
