/*
 * Turns the body of a command call into a JSON object and reads typed members from it.
 * `parse_args` comes first; the `arg_` functions then take single keys from its result, and
 * failures come back as errors that name the command instead of being thrown.
 */
#include "shell/services/service_args.h"

#include "util/format.h"
#include "util/outside_json.h"

namespace tl::shell::services {
namespace {

Error invalid(std::string_view command, std::string_view key, std::string_view reason) {
  return err(tl::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

}  // namespace

Result<Json> parse_args(const CommandCall& call) {
  if (call.body.empty()) return Json::object();
  auto args = read_json(call.body);
  if (!args) return err(tl::format("invalid args for command `{}`: {}", call.name, body_refusal_reason(args.error())));
  if (!args->is_object())
    return err(tl::format("invalid args for command `{}`: the argument is not a JSON object", call.name));
  return std::move(args).value();
}

std::string body_refusal_reason(const JsonReadError& error) {
  if (error.kind == JsonReadError::Kind::Syntax)
    return tl::format("the argument object is no valid JSON (at byte {})", error.byte);
  return error.message;
}

// Only an absent key fails here. A member that is null comes back as a null value, and the typed
// readers built on this refuse it by its kind.
Result<Json> arg_value(const Json& args, std::string_view command, std::string_view key) {
  auto it = args.find(std::string(key));
  if (it == args.end()) return invalid(command, key, tl::format("command {} missing required key {}", command, key));
  return *it;
}

Result<std::string> arg_string(const Json& args, std::string_view command, std::string_view key) {
  auto v = arg_value(args, command, key);
  if (!v) return Error{v.error()};
  if (!v->is_string()) return invalid(command, key, "expected a string");
  return v->get<std::string>();
}

Result<uint64_t> arg_u64(const Json& args, std::string_view command, std::string_view key) {
  auto v = arg_value(args, command, key);
  if (!v) return Error{v.error()};
  // Read as unsigned first, so values above INT64_MAX survive. The signed branch takes integers
  // stored as signed if they are not negative; 5.0 is a float and is refused.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return invalid(command, key, "expected an unsigned integer");
}

Result<std::optional<uint64_t>> arg_opt_u64(const Json& args, std::string_view command, std::string_view key) {
  auto it = args.find(std::string(key));
  // Tested before `arg_u64`, which would report an absent or null member as an error.
  if (it == args.end() || it->is_null()) return std::optional<uint64_t>{};
  auto v = arg_u64(args, command, key);
  if (!v) return Error{v.error()};
  return std::optional<uint64_t>{*v};
}

Result<std::optional<int64_t>> arg_opt_i64(const Json& args, std::string_view command, std::string_view key) {
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return std::optional<int64_t>{};
  // The library's `is_number_integer` is also true for unsigned values, so this branch must come
  // first: 9223372036854775808 is refused here, where reading it as int64_t would turn it
  // negative.
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return invalid(command, key, "integer out of range");
    return std::optional<int64_t>{static_cast<int64_t>(u)};
  }
  if (it->is_number_integer()) return std::optional<int64_t>{it->get<int64_t>()};
  return invalid(command, key, "expected an integer");
}

}  // namespace tl::shell::services
