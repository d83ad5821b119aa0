// A screen picture's memory made ready ahead. A fresh picture is megabytes of memory the
// process never touched, and its first write pays a page fault per 4 KiB: tens of
// milliseconds on a virtual machine, right between a press and its pixels. So a while after
// each picture handed out (once the work on that picture is done), the next one of the same
// size is made on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/picture.h"

namespace tl::platform {

class SparePicture {
 public:
  // `delay`: how long after a take the next spare is made.
  explicit SparePicture(std::chrono::milliseconds delay = std::chrono::milliseconds(400)) : delay_(delay) {}
  SparePicture(const SparePicture&) = delete;
  SparePicture& operator=(const SparePicture&) = delete;
  ~SparePicture();  // ends a wait for the next spare, waits for one being made

  // A picture of width x height (its pixels all zero): the spare when it has that size,
  // else a new one. Then starts making the next spare of this size, unless one is under way.
  RgbaPicture take(uint32_t width, uint32_t height);

  // True when a spare of width x height is ready to be taken.
  bool ready(uint32_t width, uint32_t height);

 private:
  void make_next(uint32_t width, uint32_t height);

  const std::chrono::milliseconds delay_;
  std::mutex mutex_;  // guards `spare_`, `making_` and `ending_`
  std::condition_variable ending_changed_;
  std::optional<RgbaPicture> spare_;
  bool making_ = false;
  bool ending_ = false;
  std::mutex maker_mutex_;  // guards `maker_`
  std::thread maker_;
};

}  // namespace tl::platform
