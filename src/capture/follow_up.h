// The command `capture_follow_up`: a further question about a capture already
// sent to the AI, with the earlier rounds and, once more, the region kept by
// the last successful `capture_ask` of that capture.
//
// Threads: `capture_follow_up_command` blocks for the whole request and belongs
// on the blocking pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/mod.h"
#include "ai/request.h"
#include "capture/state.h"
#include "shell/channel.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::capture {

// At most this many earlier rounds per capture (a history of 10 or more is refused).
inline constexpr size_t kMaxTurns = 10;

struct CaptureFollowUpRequest {
  uint64_t capture_id = 0;
  std::string model;
  std::string reasoning_effort;
  std::string instructions;
  bool web_search = false;
  std::vector<ai::Turn> history;
  std::string question;
};

Result<CaptureFollowUpRequest> read_capture_follow_up_request(const Json& value);

// The checks before the request (key, question, rounds, kept region, picture), then the run.
ai::RunInput prepare_follow_up(const CaptureFollowUpRequest& request, const CaptureState& captures);
void capture_follow_up_command(const CaptureFollowUpRequest& request, const CaptureState& captures, ai::AiState& ai,
                               const shell::ChannelPtr& channel);

}  // namespace tl::capture
