#include "capture/state.h"

#include "util/format.h"

namespace tl::capture {

Result<FoundCapture> CaptureState::find_capture(uint64_t id) const {
  std::lock_guard lock(mutex_);
  if (!image_) return err(tl::format("Aufnahme {} ist nicht vorhanden", id));
  if (image_capture_id_ != id)
    return err(tl::format("Aufnahme {} ist nicht mehr vorhanden (aktuell: {})", id, image_capture_id_));
  return FoundCapture{image_, bounds_};
}

std::optional<uint64_t> CaptureState::selecting_capture_id() const {
  std::lock_guard lock(mutex_);
  if (phase_.kind == PhaseKind::Selecting) return phase_.capture_id;
  return std::nullopt;
}

void CaptureState::store_sent_region(uint64_t id, SharedBytes png) {
  std::lock_guard lock(mutex_);
  if (sent_region_ && sent_capture_id_ > id) return;
  sent_region_ = std::move(png);
  sent_capture_id_ = id;
}

Result<SharedBytes> CaptureState::find_sent_region(uint64_t id) const {
  std::lock_guard lock(mutex_);
  if (!sent_region_) return err(tl::format("Ausschnitt von Aufnahme {} ist nicht vorhanden", id));
  if (sent_capture_id_ != id)
    return err(tl::format("Ausschnitt von Aufnahme {} ist nicht mehr vorhanden (zuletzt gesendet: {})", id,
                          sent_capture_id_));
  return sent_region_;
}

void CaptureState::clear_sent_region() {
  SharedBytes old;
  std::lock_guard lock(mutex_);
  old.swap(sent_region_);
}

CapturePhase CaptureState::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

uint64_t CaptureState::last_capture_id() const {
  std::lock_guard lock(mutex_);
  return last_capture_id_;
}

std::optional<uint64_t> CaptureState::begin_capture() {
  std::lock_guard lock(mutex_);
  if (phase_.kind != PhaseKind::Idle) return std::nullopt;
  phase_ = {PhaseKind::Capturing, 0};
  return ++last_capture_id_;
}

void CaptureState::end_capturing() {
  std::lock_guard lock(mutex_);
  if (phase_.kind == PhaseKind::Capturing) phase_ = {};
}

bool CaptureState::store_picture(uint64_t id, SharedPicture image, MonitorBounds bounds) {
  SharedPicture old;
  std::lock_guard lock(mutex_);
  if (failing_capture_id_ == id) return false;
  old = std::move(image_);  // freed after the lock is released
  image_ = std::move(image);
  image_capture_id_ = id;
  bounds_ = bounds;
  return true;
}

bool CaptureState::captured(uint64_t id, CaptureMode mode) {
  std::lock_guard lock(mutex_);
  if (failing_capture_id_ == id) return false;
  if (phase_.kind != PhaseKind::Capturing) return true;
  phase_ = mode == CaptureMode::Region ? CapturePhase{PhaseKind::Selecting, id} : CapturePhase{};
  return true;
}

bool CaptureState::end_selection(uint64_t id) {
  std::lock_guard lock(mutex_);
  if (!phase_.selecting(id)) return false;
  phase_ = {};
  return true;
}

CaptureState::Missed CaptureState::overlay_missed(uint64_t id) {
  std::lock_guard lock(mutex_);
  if (id == 0 || id != last_capture_id_ || failing_capture_id_ == id) return Missed::Nothing;
  failing_capture_id_ = id;
  // Only the latest capture can be Capturing: its picture is being taken.
  return phase_.kind == PhaseKind::Capturing ? Missed::ByTheRun : Missed::Now;
}

void CaptureState::capture_failed(uint64_t id) {
  std::lock_guard lock(mutex_);
  failing_capture_id_ = id;
}

}  // namespace tl::capture
