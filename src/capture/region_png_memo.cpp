/*
 * Callers asking for the same picture meet at one slot: the first claims it under the mutex and
 * encodes unlocked, the others sleep until the slot is filled, freed or claimed for another
 * picture.
 */
#include "capture/region_png_memo.h"

namespace tl::capture {

Result<SharedBytes> RegionPngMemo::get(uint64_t id, const std::optional<selection::Rect>& region,
                                       const Encode& encode) {
  auto shared = [](Result<std::vector<uint8_t>> r) -> Result<SharedBytes> {
    if (!r) return err(r.error());
    return SharedBytes(std::make_shared<const std::vector<uint8_t>>(std::move(*r)));
  };
  std::unique_lock lock(mutex_);
  // After a failed encode `bytes_` is still empty, so a woken waiter goes on to claim the slot
  // itself.
  done_.wait(lock, [&] { return !holds(id, region) || !encoding_; });
  if (holds(id, region) && bytes_) return bytes_;
  if (id < id_) {  // an older capture than the kept one: encoded, not kept
    lock.unlock();
    return shared(encode());
  }
  id_ = id;
  region_ = region;
  encoding_ = true;
  bytes_.reset();
  done_.notify_all();  // waiters for another picture stop waiting
  lock.unlock();
  Result<SharedBytes> result = err("");
  try {
    result = shared(encode());
  } catch (...) {
    lock.lock();
    // Left set, the flag would keep waiters for this picture asleep.
    if (holds(id, region)) encoding_ = false;
    done_.notify_all();
    throw;
  }
  lock.lock();
  // If another request claimed the slot meanwhile, `encoding_` is now its flag, and this result
  // goes only to the caller.
  if (holds(id, region)) {
    encoding_ = false;
    if (result) bytes_ = *result;
  }
  done_.notify_all();
  return result;
}

}  // namespace tl::capture
