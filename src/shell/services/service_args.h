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
#include "util/outside_json.h"
#include "util/result.h"

namespace tl::shell::services {

// The call's body as a JSON object (an empty body counts as {}).
Result<Json> parse_args(const CommandCall& call);

// Why a body the JSON reader refused is refused, as a page may read it: the reader's
// own reason for a NUL byte, a nesting too deep or a number out of range; for a
// syntax error only where reading stopped (the library's text quotes the body, which
// may hold a secret, or bytes that are no UTF-8).
std::string body_refusal_reason(const JsonReadError& error);

// A required member; `command` is the full identifier (plugin:store|get).
Result<Json> arg_value(const Json& args, std::string_view command, std::string_view key);
Result<std::string> arg_string(const Json& args, std::string_view command, std::string_view key);
Result<uint64_t> arg_u64(const Json& args, std::string_view command, std::string_view key);
// Optional members: nullopt when missing or null; an error when present with the wrong kind.
Result<std::optional<uint64_t>> arg_opt_u64(const Json& args, std::string_view command, std::string_view key);
Result<std::optional<int64_t>> arg_opt_i64(const Json& args, std::string_view command, std::string_view key);

}  // namespace tl::shell::services
