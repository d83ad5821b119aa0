// The AI picture of a capture (the PNG `capture_ask` sends), encoded once: the
// capture thread starts it as soon as the picture is grabbed (whole screen) and the
// selection's end starts it as soon as the rectangle is known, so it is ready or
// under way when the overlay page asks. Holds the PNG of one capture and region,
// the latest; a request for another one encodes it and keeps that instead, unless it
// belongs to an older capture. Every call is safe from any thread; `encode` runs
// without the lock held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/types.h"
#include "selection/types.h"
#include "util/result.h"

namespace tl::capture {

class RegionPngMemo {
 public:
  using Encode = std::function<Result<std::vector<uint8_t>>()>;

  // The PNG of capture `id` and `region` (none: the whole picture): the kept one; or
  // the one another thread is encoding right now, once it is done; or `encode`'s
  // result. A failed encode is not kept: the next caller tries again.
  Result<SharedBytes> get(uint64_t id, const std::optional<selection::Rect>& region, const Encode& encode);

 private:
  bool holds(uint64_t id, const std::optional<selection::Rect>& region) const {
    return id_ == id && region_ == region;
  }

  std::mutex mutex_;
  std::condition_variable done_;
  uint64_t id_ = 0;
  std::optional<selection::Rect> region_;
  bool encoding_ = false;
  SharedBytes bytes_;
};

}  // namespace tl::capture
