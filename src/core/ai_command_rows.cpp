/*
 * Builds the table rows that connect the page's AI calls to the functions in ai and capture. The
 * asking commands go through answer_null_after, which puts the work on the blocking pool, returns
 * Answer::later() and resolves the call with null once the work ends. The model list follows the
 * same path with its own closure, because it has a value or an error to deliver. The cancel and
 * key commands run on the main thread and answer directly. AiError values reach the page as
 * structured rejections.
 */
#include "core/ai_command_rows.h"

#include "ai/commands.h"
#include "ai/readers.h"
#include "capture/capture_ask.h"
#include "capture/follow_up.h"
#include "shell/log.h"
#include "shell/runtime.h"

namespace tl::core {

namespace {

using namespace ai;

// Parses the error's serialised text back into Json, so the page receives an object it can inspect
// and not a string that contains JSON.
Json rejection(const AiError& e) { return Json::parse(e.into_invoke_error()); }

core::Answer source_answer(const std::variant<KeySource, AiError>& r) {
  if (auto* e = std::get_if<AiError>(&r)) return core::Answer::reject_value(rejection(*e));
  return core::Answer::value(std::string(source_json_name(std::get<KeySource>(r))));
}

// Runs `work` on the blocking pool and answers the call with null when it ends.
template <class Work>
core::Answer answer_null_after(Invocation& in, Work work) {
  // Copied out because the Invocation is a local of the row's run function and is gone once the
  // body has returned, while the work may still be running.
  auto responder = in.responder;
  shell::Runtime::global().spawn_blocking([responder, work = std::move(work)]() mutable {
    try {
      // A std::exception thrown by the work is only logged; the call is still resolved with null
      // below, so the page does not wait forever.
      work();
    } catch (const std::exception& e) {
      TL_ERROR("tessaloop_lib::ai", std::string("ai command failed: ") + e.what());
    }
    if (responder) responder->resolve(Json(nullptr));
  });
  return core::Answer::later();
}

}  // namespace

std::vector<CommandRow> ai_command_rows() {
  std::vector<core::CommandRow> rows;
  rows.push_back(command(
      "ai_ask", Runs::Task, Caller::Any,
      [](Invocation& in, AskRequest request, shell::ChannelPtr channel) {
        // The closure keeps just a reference to the state, so the AiState must outlive the work;
        // the request is moved in and belongs to the closure.
        auto& state = in.app.state<AiState>();
        return answer_null_after(in, [&state, request = std::move(request), channel] { ask_command(request, state, channel); });
      },
      arg::Value<AskRequest>{"request", read_ask_request}, arg::Channel{"onEvent"}));
  rows.push_back(command(
      "ai_cancel", Runs::MainThread, Caller::Any,
      [](Invocation& in, uint64_t id) { return core::Answer::value(cancel_request(in.app.state<AiState>(), id)); },
      arg::U64{"requestId"}));
  rows.push_back(command(
      "ai_set_key", Runs::MainThread, Caller::Any,
      [](Invocation& in, std::string secret) { return source_answer(set_key(in.app, secret)); }, arg::Text{"secret"}));
  // delete_key returns something only on failure, so an empty result is the success case and is
  // answered with null.
  rows.push_back(command("ai_delete_key", Runs::MainThread, Caller::Any, [](Invocation& in) {
    if (auto e = delete_key(in.app)) return core::Answer::reject_value(rejection(*e));
    return core::Answer::null();
  }));
  rows.push_back(command("ai_key_source", Runs::MainThread, Caller::Any, [](Invocation&) { return source_answer(key_source()); }));
  rows.push_back(command("ai_list_models", Runs::Task, Caller::Any, [](Invocation& in) {
    auto& state = in.app.state<AiState>();
    auto responder = in.responder;
    shell::Runtime::global().spawn_blocking([&state, responder] {
      // Preset to an error, so that if list_models_command throws, the catch block needs only to
      // log and the call is rejected with this text.
      std::variant<OrderedJson, AiError> result = AiError{AiErrorKind::Api, "Interner Fehler bei der Modellliste."};
      try {
        result = list_models_command(state);
      } catch (const std::exception& e) {
        TL_ERROR("tessaloop_lib::ai", std::string("model list failed: ") + e.what());
      }
      if (!responder) return;
      if (auto* e = std::get_if<AiError>(&result)) {
        responder->reject(rejection(*e));
      } else {
        responder->resolve_ordered(std::get<OrderedJson>(result));
      }
    });
    return core::Answer::later();
  }));
  rows.push_back(command(
      "capture_ask", Runs::Task, Caller::Any,
      [](Invocation& in, capture::CaptureAskRequest request, shell::ChannelPtr channel) {
        auto& captures = in.app.state<capture::CaptureState>();
        auto& state = in.app.state<AiState>();
        return answer_null_after(in, [&captures, &state, request = std::move(request), channel] {
          capture::capture_ask_command(request, captures, state, channel);
        });
      },
      arg::Value<capture::CaptureAskRequest>{"request", capture::read_capture_ask_request}, arg::Channel{"onEvent"}));
  rows.push_back(command(
      "capture_follow_up", Runs::Task, Caller::Any,
      [](Invocation& in, capture::CaptureFollowUpRequest request, shell::ChannelPtr channel) {
        auto& captures = in.app.state<capture::CaptureState>();
        auto& state = in.app.state<AiState>();
        return answer_null_after(in, [&captures, &state, request = std::move(request), channel] {
          capture::capture_follow_up_command(request, captures, state, channel);
        });
      },
      arg::Value<capture::CaptureFollowUpRequest>{"request", capture::read_capture_follow_up_request}, arg::Channel{"onEvent"}));
  return rows;
}

}  // namespace tl::core
