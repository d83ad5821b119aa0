// The picture `capture_ask` sends, made once per capture and region (see
// capture/region_png_memo.h): `start_ai_picture` begins it on the blocking pool as
// soon as the picture and the region are known; `ai_picture` takes that result,
// waiting for it while it is being made, or makes it itself. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/state.h"
#include "selection/types.h"
#include "util/result.h"

namespace tl::capture {

// The PNG of `prepare_region_png` (same bytes, same German errors).
Result<SharedBytes> ai_picture(const CaptureState& state, uint64_t capture_id,
                               const std::optional<selection::Rect>& region);

// Starts `ai_picture` in the background; a failure there is left for the ask to meet.
void start_ai_picture(const CaptureState& state, uint64_t capture_id, const std::optional<selection::Rect>& region);
// The same for the whole of capture `capture_id`'s picture, before it is stored.
void start_ai_picture(const CaptureState& state, uint64_t capture_id, SharedPicture picture);

}  // namespace tl::capture
