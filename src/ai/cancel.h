// A one-shot cancel signal: it fires when the sender sends on it or when the
// sender is dropped (a newer request took its place). The receiving run can
// register a waker that interrupts its current wait. Safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tl::ai {

namespace detail {
struct CancelShared {
  std::mutex mutex;
  bool fired = false;
  bool closed = false;  // the receiver finished its race
  std::function<void()> waker;
};
}  // namespace detail

class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<detail::CancelShared> shared) : shared_(std::move(shared)) {}
  CancelSender(CancelSender&&) = default;
  CancelSender& operator=(CancelSender&&) = delete;
  CancelSender(const CancelSender&) = delete;
  ~CancelSender() { fire(); }

  // True when the receiver still listened.
  bool send() { return fire(); }

 private:
  bool fire() {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    if (shared_->fired) return !shared_->closed;
    if (shared_->closed) return false;
    shared_->fired = true;
    if (shared_->waker) shared_->waker();
    return true;
  }
  std::shared_ptr<detail::CancelShared> shared_;
};

class CancelReceiver {
 public:
  CancelReceiver() : shared_(std::make_shared<detail::CancelShared>()) {}
  CancelSender sender() { return CancelSender(shared_); }

  bool fired() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->fired;
  }
  // `wake` runs (under the signal's lock) when the signal fires, or at once when it has fired.
  void set_waker(std::function<void()> wake) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->fired) {
      wake();
      return;
    }
    shared_->waker = std::move(wake);
  }
  void clear_waker() {
    std::lock_guard lock(shared_->mutex);
    shared_->waker = nullptr;
  }
  // Ends the race: a later send answers false. Answers whether the signal had fired.
  bool close() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->waker = nullptr;
    return shared_->fired;
  }

 private:
  std::shared_ptr<detail::CancelShared> shared_;
};

}  // namespace tl::ai
