/*
 * Turns JSON arguments from a page into typed values, with refusals that name the value found and
 * the type expected. parse_arguments reads the whole body and notes repeated members by top-level
 * argument; read_struct walks a value and calls a reader for each field, and the read_ functions
 * convert single values. Errors come back as results whose texts are built by the small message
 * functions, which share describe for naming a value.
 */
#include "shell/command_args.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "util/format.h"
#include "util/quoted.h"
#include "util/outside_json.h"

namespace tl::args {

namespace {

// A floating-point number as the refusals show it: whole values keep a ".0"
// ("3.0"), others their shortest exact form.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double, which
  // fits easily in 64 characters.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string text(buffer, end);
  // 3.0 is written as 3 and gets its ".0" back, so it cannot be mistaken for an integer in a
  // message; 0.5 and 1e+30 already show what they are.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Names the kind and, for scalars, the value: 5 gives integer `5`. Arrays and objects are named by
// kind only, so a message does not carry their contents.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_unsigned: return format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_integer: return format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_float: return format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: return "nothing";
  }
  return "nothing";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return format("invalid type: {}, expected {}", describe(value), expected);
}
std::string invalid_value(const Json& value, std::string_view expected) {
  return format("invalid value: {}, expected {}", describe(value), expected);
}
std::string invalid_length(size_t length, std::string_view expected) {
  return format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view name) { return format("missing field `{}`", name); }
std::string unknown_variant(std::string_view tag, std::string_view expected) {
  return format("unknown variant `{}`, expected {}", tag, expected);
}
std::string duplicate_field(std::string_view name) { return format("duplicate field `{}`", name); }

namespace {

// Any JSON integer, as a sign and magnitude; an error for everything else.
template <class T>
Result<T> read_integer(const Json& value, std::string_view expected) {
  // Must come before the signed branch: is_number_integer is true for unsigned values too, and one
  // above the int64 range would come out negative there. For i32, 3000000000 exceeds 2147483647
  // and is an invalid value.
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return err(invalid_value(value, expected));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    // The sign is tested before the cast to uint64_t, which would turn -1 into a huge number. A
    // fraction, even 3.0, matches neither branch and is reported as an invalid type.
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0) return err(invalid_value(value, expected));
      if (static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return err(invalid_value(value, expected));
    } else {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) || v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return err(invalid_value(value, expected));
    }
    return static_cast<T>(v);
  }
  return err(invalid_type(value, expected));
}

}  // namespace

Result<uint64_t> read_u64(const Json& value) { return read_integer<uint64_t>(value, "u64"); }
Result<uint32_t> read_u32(const Json& value) { return read_integer<uint32_t>(value, "u32"); }
Result<int32_t> read_i32(const Json& value) { return read_integer<int32_t>(value, "i32"); }

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Accepts a struct as an object or as an array of its fields in order. Reading stops at the first
// error, so readers of earlier fields may already have run when it fails.
Status read_struct(const Json& value, const StructShape& shape, const std::vector<Field>& fields) {
  if (value.is_array()) {
    // In array form every field needs an element, whether required or not. Two elements for three
    // fields read both, then fail with invalid length 2. Surplus elements are reported only after
    // the known ones were read.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size())
        return err(invalid_length(i, format("{} with {} elements", shape.name, fields.size())));
      if (Status s = fields[i].read(value[i]); !s) return s;
    }
    if (value.size() > fields.size()) return err(invalid_length(value.size(), shape.too_many));
    return {};
  }
  if (!value.is_object()) return err(invalid_type(value, shape.name));
  // Json keeps its members sorted by key bytes: this is the reading order.
  std::vector<bool> seen(fields.size(), false);
  // A key that matches no field is skipped without an error. Missing required fields are looked
  // for after the loop, so a bad value is reported before a missing one.
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != it.key()) continue;
      seen[i] = true;
      if (Status s = fields[i].read(it.value()); !s) return s;
      break;
    }
  }
  for (size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].required) return err(missing_field(fields[i].name));
  return {};
}

Result<ArgumentObject> parse_arguments(std::string_view body) {
  ArgumentObject out;
  size_t first = body.find_first_not_of(" \t\r\n");
  // A blank body counts as a call without arguments, not as invalid JSON.
  if (first == std::string_view::npos) return out;

  // Track the keys of every open object, to see repeated members (the plain
  // parser would keep the last one silently).
  std::vector<std::set<std::string>> open;  // one entry per open object or array
  std::vector<bool> is_object;
  std::string top_key;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        is_object.push_back(true);
        break;
      case Json::parse_event_t::array_start:
        open.emplace_back();
        is_object.push_back(false);
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) {
          open.pop_back();
          is_object.pop_back();
        }
        break;
      case Json::parse_event_t::key: {
        if (open.empty() || !is_object.back()) break;
        const std::string& key = parsed.get_ref<const std::string&>();
        // At depth one the key names the argument that everything below belongs to. For
        // {"a":{"x":1,"x":2}} the second x is recorded under a as duplicate field `x`; parsing
        // goes on, and only the first repetition for each argument is kept.
        if (open.size() == 1) top_key = key;
        if (!open.back().insert(key).second && !out.refused.count(top_key))
          out.refused.emplace(top_key, duplicate_field(key));
        break;
      }
      case Json::parse_event_t::value:
        break;
    }
    return true;
  };
  auto read = read_json(body, callback);
  if (!read) return err(format("the argument object is no valid JSON (at byte {})", read.error().byte));
  Json& parsed = *read;
  if (!parsed.is_object()) return err("the arguments are not a JSON object");
  out.object = std::move(parsed);
  return out;
}

}  // namespace tl::args
