/*
 * Reads a further question from the page's JSON and runs it against the AI with the picture
 * already kept for that capture. `prepare_follow_up` makes its checks in order and returns the
 * first failure as an AiError, otherwise the request and key for `ai::prepare_and_run`. No picture
 * is encoded here, so a `capture_ask` for the same capture id must have stored one before.
 */
#include "capture/follow_up.h"

#include "ai/readers.h"
#include "ai/text.h"
#include "shell/command_args.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::capture {

namespace {
constexpr const char* kTarget = "tessaloop_lib::capture";
}

Result<CaptureFollowUpRequest> read_capture_follow_up_request(const Json& value) {
  CaptureFollowUpRequest r;
  auto status = args::read_struct(
      value, {"struct CaptureFollowUpRequest"},
      {{"captureId", true, ai::field::u64(r.capture_id)},
       {"model", true, ai::field::text(r.model)},
       {"reasoningEffort", true, ai::field::text(r.reasoning_effort)},
       {"instructions", true, ai::field::text(r.instructions)},
       {"webSearch", true, ai::field::boolean(r.web_search)},
       {"history", true,
        [&](const Json& v) -> Status {
          auto turns = ai::read_turns(v);
          if (!turns) return err(turns.error());
          r.history = std::move(*turns);
          return {};
        }},
       {"question", true, ai::field::text(r.question)}});
  if (!status) return err(status.error());
  return r;
}

ai::RunInput prepare_follow_up(const CaptureFollowUpRequest& request, const CaptureState& captures) {
  using ai::AiError;
  using ai::AiErrorKind;
  auto key = ai::resolve_key();
  if (auto* e = std::get_if<AiError>(&key)) return *e;
  // Trimmed only for this test: a question of nothing but blanks is refused, while any other is
  // sent with its blanks as typed.
  if (ai::trim_unicode(request.question).empty()) return AiError{AiErrorKind::InvalidInput, "Die Rückfrage ist leer."};
  // With `kMaxTurns` at 10, a history of 9 turns passes and one of 10 is refused.
  if (request.history.size() >= kMaxTurns)
    return AiError{AiErrorKind::InvalidInput, tl::format("Höchstens {} Fragen je Aufnahme. Für weitere neu aufnehmen.", kMaxTurns)};
  auto region = captures.find_sent_region(request.capture_id);
  if (!region) return AiError{AiErrorKind::InvalidInput, region.error()};
  TL_INFO(kTarget, tl::format("capture {}: follow-up after {} turn(s)", request.capture_id, request.history.size()));
  ai::PreparedImage image;
  // Works on a copy, so the kept region stays unchanged for the next follow-up.
  if (auto failure = ai::check_image_for_ai(std::vector<uint8_t>(**region), image)) return *failure;
  // History and question are copied because the request is const; only the prepared image is
  // moved.
  ai::AiRequest ai_request{request.model, request.reasoning_effort, request.instructions, request.history,
                           request.question, std::move(image), request.web_search};
  return std::make_pair(std::move(ai_request), std::move(std::get<ai::ApiKey>(key)));
}

void capture_follow_up_command(const CaptureFollowUpRequest& request, const CaptureState& captures, ai::AiState& ai,
                               const shell::ChannelPtr& channel) {
  ai::prepare_and_run([&] { return prepare_follow_up(request, captures); }, ai, channel);
}

}  // namespace tl::capture
