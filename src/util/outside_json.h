// Reading JSON that comes from outside the program: files, pages, servers, peers.
//
// The library parses without recursion, but copying, comparing and dumping a value
// recurse once per level: a few hundred kilobytes of nested brackets would overflow
// the stack later, far from the reader. So every reader of outside JSON refuses
// nesting deeper than `kMaxJsonDepth` up front, and turns every error of the library
// (syntax, numbers beyond the double range, …) into its own refusal. The texts carry
// no "[json.exception.…]" prefix.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace tl {

// Far above anything the program writes or any server sends (settings nest five deep),
// far below what the stack can take when a value is copied or dumped.
inline constexpr std::size_t kMaxJsonDepth = 512;

struct JsonReadError {
  // Syntax: the library's parse error, whose message quotes the text it stopped at;
  // Number: a number beyond the double range, quoted. The quote is cut as every outside
  // text is (util/outside_text.h). The other kinds' messages quote nothing of the text.
  enum class Kind { Syntax, Nul, Depth, Number };
  std::string message;  // e.g. "parse error at line 1, column 1: syntax error while parsing value - …"
  std::size_t byte = 0;  // where reading stopped, counted from 1 (as the library counts)
  Kind kind = Kind::Syntax;
};

// A value, or why the text is refused.
class JsonRead {
 public:
  JsonRead(Json value) : value_(std::move(value)) {}          // NOLINT: implicit on purpose
  JsonRead(JsonReadError e) : error_(std::move(e)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  Json& value() & { return value_; }
  Json&& value() && { return std::move(value_); }
  Json& operator*() & { return value_; }
  Json* operator->() { return &value_; }
  const JsonReadError& error() const { return error_; }

 private:
  Json value_;
  JsonReadError error_;
  bool ok_ = true;
};

// Parses outside JSON: refuses nesting deeper than `kMaxJsonDepth` and catches every
// error of the library. `callback` is the library's parser callback (or null).
JsonRead read_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// The same as a plain result: the error is the message alone.
Result<Json> read_json_value(std::string_view text);

// The deepest nesting of brackets outside strings, and the byte (from 1) of the first
// bracket that goes past `limit` (0 when none does). Exposed for the benchmark.
struct JsonDepth {
  std::size_t deepest = 0;
  std::size_t first_too_deep = 0;
};
JsonDepth json_depth(std::string_view text, std::size_t limit);

// The library's message without its "[json.exception.<kind>.<id>] " prefix.
std::string json_error_text(const Json::exception& e);

// An exception's text as a user may see it: the library's prefix left out.
std::string exception_text(const std::exception& e);

}  // namespace tl
