#include "platform/spare_picture.h"

#include <system_error>
#include <utility>

namespace tl::platform {

SparePicture::~SparePicture() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ending_changed_.notify_all();
  std::lock_guard lock(maker_mutex_);
  if (maker_.joinable()) maker_.join();
}

RgbaPicture SparePicture::take(uint32_t width, uint32_t height) {
  std::optional<RgbaPicture> ready;
  {
    std::lock_guard lock(mutex_);
    if (spare_ && spare_->width == width && spare_->height == height) ready = std::move(spare_);
    spare_.reset();
  }
  make_next(width, height);
  if (ready) return std::move(*ready);
  return RgbaPicture(width, height);
}

bool SparePicture::ready(uint32_t width, uint32_t height) {
  std::lock_guard lock(mutex_);
  return spare_ && spare_->width == width && spare_->height == height;
}

void SparePicture::make_next(uint32_t width, uint32_t height) {
  std::lock_guard maker_lock(maker_mutex_);
  std::unique_lock lock(mutex_);
  if (making_) return;
  making_ = true;
  lock.unlock();
  if (maker_.joinable()) maker_.join();  // ended: `making_` was off
  try {
    maker_ = std::thread([this, width, height] {
      {
        std::unique_lock wait(mutex_);
        if (ending_changed_.wait_for(wait, delay_, [this] { return ending_; })) {
          making_ = false;
          return;
        }
      }
      std::optional<RgbaPicture> next;
      try {
        next.emplace(width, height);  // writes every byte: the memory is in place from now on
      } catch (const std::bad_alloc&) {
        // No spare: the next picture is made when it is needed.
      }
      std::lock_guard done(mutex_);
      if (next) spare_ = std::move(next);
      making_ = false;
    });
  } catch (const std::system_error&) {
    lock.lock();
    making_ = false;  // no thread to be had: the next picture is made when it is needed
  }
}

}  // namespace tl::platform
