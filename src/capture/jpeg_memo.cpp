#include "capture/jpeg_memo.h"

namespace tl::capture {

Result<std::vector<uint8_t>> JpegMemo::get(uint64_t id, const Encode& encode) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return id_ != id || !encoding_; });
  if (id_ == id && bytes_) return *bytes_;
  if (id < id_) {  // an older capture than the kept one: encoded, not kept
    lock.unlock();
    return encode();
  }
  id_ = id;
  encoding_ = true;
  bytes_.reset();
  done_.notify_all();  // waiters for an older capture stop waiting
  lock.unlock();
  Result<std::vector<uint8_t>> result = err("");
  try {
    result = encode();
  } catch (...) {
    lock.lock();
    if (id_ == id) encoding_ = false;
    done_.notify_all();
    throw;
  }
  lock.lock();
  if (id_ == id) {
    encoding_ = false;
    if (result) bytes_ = *result;
  }
  done_.notify_all();
  return result;
}

}  // namespace tl::capture
