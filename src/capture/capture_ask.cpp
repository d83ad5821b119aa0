/*
 * Reads the page's JSON into a `CaptureAskRequest` and runs it against the AI with a PNG of the
 * capture. The command hands `prepare` to `ai::prepare_and_run` as a callback, which yields either
 * an AiError or the pair of finished request and key. The PNG is also stored in the capture state
 * under its capture id, where `prepare_follow_up` looks it up.
 */
#include "capture/capture_ask.h"

#include "ai/readers.h"
#include "capture/ai_picture.h"
#include "shell/command_args.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::capture {

namespace {
constexpr const char* kTarget = "tessaloop_lib::capture";

// Builds the request run's input; every failure before the request is an AiError.
ai::RunInput prepare(const CaptureAskRequest& request, CaptureState& captures) {
  // Resolved first, so that a key error returns before any picture work is done.
  auto key = ai::resolve_key();
  if (auto* e = std::get_if<ai::AiError>(&key)) return *e;

  timeline::mark("capture_ask: key read");
  // Declared outside the try so that it outlives it; this value is replaced by the assignment or
  // dropped when an exception leaves the block.
  Result<SharedBytes> png = err("");
  try {
    png = ai_picture(captures, request.capture_id, request.region);
  } catch (const std::exception& e) {
    return ai::AiError{ai::AiErrorKind::Api, tl::format("Bildaufbereitung abgestürzt: {}", e.what())};
  }
  if (!png) return ai::AiError{ai::AiErrorKind::InvalidInput, png.error()};
  timeline::mark("capture_ask: picture ready");

  TL_INFO(kTarget, tl::format("capture {}: sending region {} to the AI", request.capture_id, selection::debug(request.region)));
  SharedBytes kept = *png;
  ai::PreparedImage image;
  // The check gets a copy of the bytes, since `kept` is shared and stored below.
  if (auto failure = ai::check_image_for_ai(std::vector<uint8_t>(*kept), image)) return *failure;
  // Stored only after the check, so a refused picture does not become the one that follow-ups
  // send.
  captures.store_sent_region(request.capture_id, kept);
  // The empty history and the missing question mark a first round; `prepare_follow_up` fills both.
  ai::AiRequest ai_request{request.model, request.reasoning_effort, request.instructions, {}, std::nullopt, std::move(image),
                           request.web_search};
  return std::make_pair(std::move(ai_request), std::move(std::get<ai::ApiKey>(key)));
}
}  // namespace

Result<CaptureAskRequest> read_capture_ask_request(const Json& value) {
  CaptureAskRequest r;
  auto status = args::read_struct(
      value, {"struct CaptureAskRequest"},
      {{"captureId", true, ai::field::u64(r.capture_id)},
       {"region", false,
        [&](const Json& v) -> Status {
          auto region = selection::read_region(v);
          if (!region) return err(region.error());
          r.region = *region;
          return {};
        }},
       {"model", true, ai::field::text(r.model)},
       {"reasoningEffort", true, ai::field::text(r.reasoning_effort)},
       {"instructions", true, ai::field::text(r.instructions)},
       {"webSearch", true, ai::field::boolean(r.web_search)}});
  if (!status) return err(status.error());
  return r;
}

void capture_ask_command(const CaptureAskRequest& request, CaptureState& captures, ai::AiState& ai,
                         const shell::ChannelPtr& channel) {
  ai::prepare_and_run([&] { return prepare(request, captures); }, ai, channel);
}

}  // namespace tl::capture
