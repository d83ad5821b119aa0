#include "capture/ai_picture.h"

#include "capture/region.h"
#include "shell/runtime.h"
#include "util/timeline.h"

namespace tl::capture {

Result<SharedBytes> ai_picture(const CaptureState& state, uint64_t capture_id,
                               const std::optional<selection::Rect>& region) {
  // Only the latest capture is asked about, as without the kept picture.
  auto found = state.find_capture(capture_id);
  if (!found) return err(found.error());
  return state.ai_png()->get(capture_id, region, [&] { return region_png(*found->image, region); });
}

namespace {

void start(const std::shared_ptr<RegionPngMemo>& memo, uint64_t capture_id, SharedPicture picture,
           const std::optional<selection::Rect>& region) {
  if (!picture) return;
  shell::Runtime::global().spawn_blocking([memo, picture = std::move(picture), capture_id, region] {
    try {
      timeline::mark("ai picture: started ahead");
      (void)memo->get(capture_id, region, [&] { return region_png(*picture, region); });
      timeline::mark("ai picture: made ahead");
    } catch (...) {
      // Not kept: the ask makes the picture again and reports what went wrong.
    }
  });
}

}  // namespace

void start_ai_picture(const CaptureState& state, uint64_t capture_id, const std::optional<selection::Rect>& region) {
  auto found = state.find_capture(capture_id);
  if (!found) return;  // the ask reports it
  start(state.ai_png(), capture_id, found->image, region);
}

void start_ai_picture(const CaptureState& state, uint64_t capture_id, SharedPicture picture) {
  start(state.ai_png(), capture_id, std::move(picture), std::nullopt);
}

}  // namespace tl::capture
