// The command `capture_ask`: the latest capture (whole or a rectangle) as a PNG
// to the AI, with the model, effort, instruction and web-search choice the page
// sends; the answer streams over the page's channel.
//
// Threads: `capture_ask_command` blocks for the whole request (picture work
// and network) and belongs on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai/mod.h"
#include "capture/state.h"
#include "selection/types.h"
#include "shell/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::capture {

struct CaptureAskRequest {
  uint64_t capture_id = 0;
  std::optional<selection::Rect> region;
  std::string model;
  std::string reasoning_effort;
  std::string instructions;
  bool web_search = false;
};

Result<CaptureAskRequest> read_capture_ask_request(const Json& value);

// Key, picture (crop, scale, PNG), image check, kept region, then the request run.
// Returns after the run's final message.
void capture_ask_command(const CaptureAskRequest& request, CaptureState& captures, ai::AiState& ai,
                         const shell::ChannelPtr& channel);

}  // namespace tl::capture
