// The frozen picture for the selection page: a baseline JFIF 1.02 file, quality
// 90, 4:4:4, standard Huffman tables, with SOF0 before one DQT holding both
// tables. Pure functions, safe from any thread; they never end the process
// (the codec's errors come back as texts).
#pragma once

#include <cstdint>
#include <vector>

#include "capture/state.h"
#include "capture/types.h"
#include "util/result.h"

namespace tl::capture {

// Encodes the picture (alpha ignored); the error is the encoder's text.
Result<std::vector<uint8_t>> encode_jpeg_q90(const RgbaPicture& picture);

// `selection_image`'s blocking work: the latest capture `id` as JPEG, or
// "Aufnahme … ist nicht …" / "JPEG-Kodierung fehlgeschlagen: {}". Encoded once
// per capture (kept in the state's `selection_jpeg()`), so the capture thread can
// start it early and the command then only takes the result.
Result<std::vector<uint8_t>> encode_selection_jpeg(const CaptureState& state, uint64_t id);

// Starts encoding capture `id`'s JPEG in the blocking pool and returns at once;
// nothing happens when `id` is not the latest capture. Errors surface when
// `selection_image` asks (it encodes again then).
void prepare_selection_jpeg(const CaptureState& state, uint64_t id);

// Rewrites libjpeg's header (DQT, DQT, SOF0) into SOF0 followed by one DQT with
// both tables; other segments keep their order. Error when the header is malformed.
Result<std::vector<uint8_t>> merge_quant_tables(const std::vector<uint8_t>& jpeg);

}  // namespace tl::capture
