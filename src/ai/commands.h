// The bodies of the AI commands: ai_ask, ai_list_models, ai_set_key,
// ai_delete_key, ai_key_source, and the key-change announcement.
//
// Threads: `ask_command` and `list_models_command` block on the network and
// belong on the blocking pool. The key commands block on the credential store
// for its duration (the command table runs them on the main thread); they are
// safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ai/error.h"
#include "ai/key.h"
#include "ai/mod.h"
#include "shell/app.h"
#include "shell/channel.h"
#include "util/json.h"

namespace tl::ai {

// The argument `request` of ai_ask.
struct AskRequest {
  std::string model;
  std::string reasoning_effort;
  std::string instructions;
  bool web_search = false;
  std::optional<std::string> text;
  std::optional<std::string> image_base64;
};

// Base64 text limit: a 20 MiB picture in Base64 without padding.
inline constexpr size_t kBase64LimitBytes = 27962027;

// Picture, then key, then the request: the input of the request run.
RunInput prepare_ask(const AskRequest& request);
// The whole command: returns after the run's final message.
void ask_command(const AskRequest& request, AiState& state, const shell::ChannelPtr& channel);

std::variant<OrderedJson, AiError> list_models_command(AiState& state);

// Stores the key and announces the change; answers the source of the key in effect
// afterwards (the environment still wins). When no key is in effect after storing (a
// blank or unreadable OPENAI_API_KEY wins over the stored one) it fails with that
// resolution's error: the key stays stored and the event has gone out with no source.
std::variant<KeySource, AiError> set_key(shell::App& app, const std::string& secret);
std::optional<AiError> delete_key(shell::App& app);
std::variant<KeySource, AiError> key_source();
// Resolves the key, sends "ai://key-changed" {source} to every window, answers the resolution.
std::variant<KeySource, AiError> announce_key_change(shell::App& app);

}  // namespace tl::ai
