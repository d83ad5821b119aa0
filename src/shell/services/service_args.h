// Reading the argument object of a shell-service command. Refusals name the
// command and the key; argument values are never logged or echoed (a page may
// pass a secret).
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell::services {

// The call's body as a JSON object (an empty body counts as {}).
Result<Json> parse_args(const CommandCall& call);

// A required member; `command` is the full identifier (plugin:store|get).
Result<Json> arg_value(const Json& args, std::string_view command, std::string_view key);
Result<std::string> arg_string(const Json& args, std::string_view command, std::string_view key);
Result<uint64_t> arg_u64(const Json& args, std::string_view command, std::string_view key);
// Optional members: nullopt when missing or null; an error when present with the wrong kind.
Result<std::optional<uint64_t>> arg_opt_u64(const Json& args, std::string_view command, std::string_view key);
Result<std::optional<int64_t>> arg_opt_i64(const Json& args, std::string_view command, std::string_view key);

}  // namespace tl::shell::services
