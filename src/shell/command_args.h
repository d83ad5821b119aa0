// The strict JSON reader for command arguments and the structured values
// inside them (rectangles, selection results, request objects).
//
// Integers must be JSON integers inside the type's range: 3 is taken; 3.0,
// 3e0, "3", null, a negative number for an unsigned type and anything out of
// range are refused. Refusal texts follow one set of templates:
//   invalid type: {value}, expected {what}
//   invalid value: {value}, expected {what}
//   invalid length {n}, expected {what}
//   missing field `{name}`
//   unknown variant `{tag}`, expected {what}
//   duplicate field `{name}`
// where {value} describes the offending JSON value ("floating point `3.0`",
// "integer `-1`", "string \"3\"", "null", "boolean `true`", "map", "sequence").
//
// Everything here is a plain function of its input: safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tl::args {

// ---- refusal texts -----------------------------------------------------------

// The short description of a JSON value used inside refusals.
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string unknown_variant(std::string_view tag, std::string_view expected);
std::string duplicate_field(std::string_view name);

// ---- scalar readers ------------------------------------------------------------

Result<uint64_t> read_u64(const Json& value);  // expected "u64"
Result<uint32_t> read_u32(const Json& value);  // expected "u32"
Result<int32_t> read_i32(const Json& value);   // expected "i32"
Result<std::string> read_string(const Json& value);  // expected "a string"; the empty string is taken
Result<bool> read_bool(const Json& value);     // expected "a boolean"

// ---- struct reader -------------------------------------------------------------

// One member of a struct. `read` stores the value into the caller's struct and
// returns the reader's refusal, if any.
struct Field {
  std::string_view name;
  bool required = true;  // false: absent is taken (the caller's default stays)
  std::function<Status(const Json& value)> read;
};

struct StructShape {
  // Used in "invalid type: {}, expected {}" and, with " with N elements", for a
  // short array: "struct Rect".
  std::string_view name;
  // What a too long array is told: "fewer elements in array" (the default) or,
  // inside a sequence, "4 elements in sequence".
  std::string_view too_many = "fewer elements in array";
};

// Reads a struct from a JSON object or from an array of its fields in order.
// Object: members are read in ascending byte order of their keys, unknown
// members are ignored, then missing required members are reported in the
// order of `fields`. Array: exactly one element per field, in order. The first
// problem ends the read.
Status read_struct(const Json& value, const StructShape& shape, const std::vector<Field>& fields);

// ---- the argument object of one call -----------------------------------------------

struct ArgumentObject {
  Json object = Json::object();
  // Argument keys whose value must be refused although it parsed: a member
  // repeated at the top level or anywhere inside that argument, with the reason.
  std::map<std::string, std::string, std::less<>> refused;
};

// Parses the body a page sent. An empty body is the empty object. Not JSON, or
// JSON that is no object, is an error (a text naming the problem, without the body).
Result<ArgumentObject> parse_arguments(std::string_view body);

}  // namespace tl::args
