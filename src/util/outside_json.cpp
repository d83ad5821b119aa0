#include "util/outside_json.h"

#include <cstring>

#include "util/format.h"
#include "util/outside_text.h"

namespace tl {
namespace {

// Finds where the library stops reading a text it refused with an exception that
// carries no position (a number beyond the double range, for one).
struct StopFinder : nlohmann::json_sax<Json> {
  std::size_t stopped = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    stopped = position;
    return false;
  }
};

std::size_t stop_byte(std::string_view text) {
  StopFinder finder;
  try {
    Json::sax_parse(text.begin(), text.end(), &finder);
  } catch (const Json::exception&) {
  }
  return finder.stopped;
}

// The library's message quotes the text where it stopped ("last read: '…'", "number
// overflow parsing '…'"): the whole rest of a long string or number, which is cut here.
std::string cut_quoted_token(std::string message) {
  for (std::string_view marker : {std::string_view("last read: '"), std::string_view("parsing '")}) {
    std::size_t start = message.find(marker);
    if (start == std::string::npos) continue;
    start += marker.size();
    std::size_t end = message.rfind("'; expected ");
    if (end == std::string::npos || end < start) {
      if (message.size() <= start || message.back() != '\'') return message;
      end = message.size() - 1;
    }
    return message.substr(0, start) + quoted_value(std::string_view(message).substr(start, end - start)) +
           message.substr(end);
  }
  return message;
}

}  // namespace

JsonDepth json_depth(std::string_view text, std::size_t limit) {
  JsonDepth out;
  std::size_t depth = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    char c = *p;
    if (c == '"') {
      // Skip the string: to the next quote that no backslash escapes.
      ++p;
      while (p < end) {
        const void* hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (!hit) return out;  // an open string: the parser refuses the text
        const char* quote = static_cast<const char*>(hit);
        const char* back = quote;
        while (back > p && back[-1] == '\\') --back;
        p = quote + 1;
        if ((quote - back) % 2 == 0) break;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > out.deepest) out.deepest = depth;
      if (depth > limit && out.first_too_deep == 0) {
        out.first_too_deep = static_cast<std::size_t>(p - text.data()) + 1;
        return out;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++p;
  }
  return out;
}

std::string json_error_text(const Json::exception& e) {
  std::string what = e.what();
  if (what.rfind("[json.exception.", 0) == 0) {
    size_t close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

std::string exception_text(const std::exception& e) {
  if (const auto* json = dynamic_cast<const Json::exception*>(&e)) return json_error_text(*json);
  return e.what();
}

JsonRead read_json(std::string_view text, const Json::parser_callback_t& callback) {
  // The library takes a NUL byte for the end of the input and would accept what precedes it;
  // no JSON text holds one.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return JsonReadError{tl::format("the JSON holds a NUL byte at byte {}", nul + 1), nul + 1, JsonReadError::Kind::Nul};
  if (auto depth = json_depth(text, kMaxJsonDepth); depth.first_too_deep != 0)
    return JsonReadError{tl::format("the JSON nests deeper than {} levels at byte {}", kMaxJsonDepth, depth.first_too_deep),
                         depth.first_too_deep, JsonReadError::Kind::Depth};
  try {
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::parse_error& e) {
    return JsonReadError{cut_quoted_token(json_error_text(e)), e.byte, JsonReadError::Kind::Syntax};
  } catch (const Json::exception& e) {
    // A number beyond the double range ("number overflow parsing '1e400'").
    return JsonReadError{cut_quoted_token(json_error_text(e)), stop_byte(text), JsonReadError::Kind::Number};
  }
}

Result<Json> read_json_value(std::string_view text) {
  auto read = read_json(text);
  if (!read) return err(read.error().message);
  return std::move(read).value();
}

}  // namespace tl
