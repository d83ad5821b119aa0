// CaptureState: what the capture machinery is doing, the capture ids, the one
// picture of the latest capture and the one region last sent to the AI.
//
// Created once at start and registered as shared state. Every call is safe
// from any thread; each takes the one mutex for its own duration only and
// never sends an event, calls a window or encodes while holding it. Pictures
// and regions are handed out as references; readers work on them unlocked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/jpeg_memo.h"
#include "capture/region_png_memo.h"
#include "capture/types.h"
#include "util/result.h"

namespace tl::capture {

enum class PhaseKind { Idle, Capturing, Selecting };

struct CapturePhase {
  PhaseKind kind = PhaseKind::Idle;
  uint64_t capture_id = 0;  // set for Selecting
  bool selecting(uint64_t id) const { return kind == PhaseKind::Selecting && capture_id == id; }
  bool operator==(const CapturePhase&) const = default;
};

struct FoundCapture {
  SharedPicture image;
  MonitorBounds bounds;
};

class CaptureState {
 public:
  // --- reading the picture and the kept region -----------------------------
  // The latest picture if it is capture `id`; otherwise
  // "Aufnahme {} ist nicht vorhanden" / "Aufnahme {} ist nicht mehr vorhanden (aktuell: {})".
  Result<FoundCapture> find_capture(uint64_t id) const;
  // The capture id of the open selection; none in Idle and Capturing.
  std::optional<uint64_t> selecting_capture_id() const;
  // Keeps `png` for follow-up questions unless a region of a newer capture is held.
  void store_sent_region(uint64_t id, SharedBytes png);
  // "Ausschnitt von Aufnahme {} ist nicht vorhanden" /
  // "Ausschnitt von Aufnahme {} ist nicht mehr vorhanden (zuletzt gesendet: {})".
  Result<SharedBytes> find_sent_region(uint64_t id) const;
  void clear_sent_region();

  // --- phase moves of the capture and selection runs -------------------------
  CapturePhase phase() const;
  uint64_t last_capture_id() const;
  // Idle → Capturing with the next id, in one step; none when not Idle.
  std::optional<uint64_t> begin_capture();
  // Capturing → Idle; no change in any other phase.
  void end_capturing();
  // Stores the picture of capture `id` (replacing the previous one); the phase is not tested.
  // False, and nothing stored, when that capture is to fail (see `overlay_missed`).
  bool store_picture(uint64_t id, SharedPicture image, MonitorBounds bounds);
  // After "capture://captured": Capturing → Selecting(id) in region mode, → Idle otherwise.
  // False, and the phase left as it is, when that capture is to fail (see `overlay_missed`).
  bool captured(uint64_t id, CaptureMode mode);
  // Selecting(id) → Idle; true when this call ended that selection (the one test-and-set).
  bool end_selection(uint64_t id);

  // --- a capture whose events the overlay's page did not take ----------------
  // What becomes of capture `id` when the overlay's page did not take one of its events.
  // It ends once, as a failure, and only the latest capture does.
  enum class Missed {
    Nothing,   // an older capture, or one that failed or is to fail already
    ByTheRun,  // its picture is still being taken: the run ends it as a failure once it is
               // read (`store_picture` or `captured` answers false)
    Now,       // the caller ends it as a failure now
  };
  Missed overlay_missed(uint64_t id);
  // The run ended capture `id` as a failure: a later miss of it changes nothing.
  void capture_failed(uint64_t id);

  // The JPEG of the latest capture for the selection page (see capture/jpeg.h).
  const std::shared_ptr<JpegMemo>& selection_jpeg() const { return selection_jpeg_; }
  // The PNG of the latest capture (or region of it) for the AI (see capture/ai_picture.h).
  const std::shared_ptr<RegionPngMemo>& ai_png() const { return ai_png_; }

 private:
  mutable std::mutex mutex_;
  CapturePhase phase_;
  uint64_t last_capture_id_ = 0;
  SharedPicture image_;
  uint64_t image_capture_id_ = 0;
  MonitorBounds bounds_;
  SharedBytes sent_region_;
  uint64_t sent_capture_id_ = 0;
  uint64_t failing_capture_id_ = 0;  // the capture that failed or is to fail (0: none)
  const std::shared_ptr<JpegMemo> selection_jpeg_ = std::make_shared<JpegMemo>();
  const std::shared_ptr<RegionPngMemo> ai_png_ = std::make_shared<RegionPngMemo>();
};

}  // namespace tl::capture
