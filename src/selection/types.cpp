/*
 * Reads rectangles and selection results from JSON and writes them out as JSON text, JSON values
 * and debug text. A result may come as an object with a `kind` member or as an array that starts
 * with the kind; both ways hand a rectangle to read_rect, which leaves the walk over its members
 * to the argument reader. The first refusal ends a read and goes up to the caller as error text.
 */
#include "selection/types.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "shell/command_args.h"
#include "util/format.h"

namespace tl::selection {

namespace {

std::string float_text(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, end);
  if (std::isfinite(d) && s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

Error invalid_type(const Json& v, std::string_view expected) {
  return err(tl::format("invalid type: {}, expected {}", describe_json(v), expected));
}
Error invalid_length(size_t n, std::string_view expected) {
  return err(tl::format("invalid length {}, expected {}", n, expected));
}
Error missing_field(std::string_view name) { return err(tl::format("missing field `{}`", name)); }

}  // namespace

std::string describe_json(const Json& v) { return args::describe(v); }

// Each field's closure writes straight into `r` through a reference, so `r` has to outlive the
// read_struct call. After a refusal the partly filled rectangle is dropped.
Result<Rect> read_rect(const Json& v, RectContext context) {
  Rect r;
  auto field = [](std::string_view name, uint32_t& slot) {
    return args::Field{name, true, [&slot](const Json& value) -> Status {
                         auto n = args::read_u32(value);
                         if (!n) return err(n.error());
                         slot = *n;
                         return {};
                       }};
  };
  args::StructShape shape{"struct Rect",
                          context == RectContext::Region ? "fewer elements in array" : "4 elements in sequence"};
  if (auto s = args::read_struct(v, shape, {field("x", r.x), field("y", r.y), field("width", r.width),
                                            field("height", r.height)});
      !s)
    return err(s.error());
  return r;
}

Result<std::optional<Rect>> read_region(const Json& v) {
  // Null is a success that holds an empty optional, so callers must check the Result first and the
  // optional second.
  if (v.is_null()) return std::optional<Rect>{};
  auto r = read_rect(v, RectContext::Region);
  if (!r) return err(r.error());
  return std::optional<Rect>(*r);
}

// The object form ignores members it does not ask for, while the array form counts its elements:
// {"kind":"cancelled","x":1} reads as Cancelled, but ["cancelled",1] is refused with length 1.
Result<SelectionResult> read_selection_result(const Json& v) {
  constexpr std::string_view kVariants = "one of `selected`, `cancelled`, `failed`";
  if (v.is_object()) {
    auto kind = v.find("kind");
    if (kind == v.end()) return missing_field("kind");
    if (!kind->is_string()) return invalid_type(*kind, "variant identifier");
    const auto& tag = kind->get_ref<const std::string&>();
    if (tag == "cancelled") return SelectionResult(Cancelled{});
    if (tag == "selected") {
      auto rect = v.find("rect");
      if (rect == v.end()) return missing_field("rect");
      auto r = read_rect(*rect, RectContext::InSelectionResult);
      if (!r) return err(r.error());
      return SelectionResult(Selected{*r});
    }
    if (tag == "failed") {
      auto message = v.find("message");
      if (message == v.end()) return missing_field("message");
      if (!message->is_string()) return invalid_type(*message, "a string");
      return SelectionResult(Failed{message->get<std::string>()});
    }
    return err(tl::format("unknown variant `{}`, expected {}", tag, kVariants));
  }
  if (v.is_array()) {
    if (v.empty()) return missing_field("kind");
    const Json& kind = v[0];
    if (!kind.is_string()) return invalid_type(kind, "variant identifier");
    const auto& tag = kind.get_ref<const std::string&>();
    // Counts the elements after the kind, and the length refusals give this number. The empty
    // array has already returned, so the subtraction cannot wrap.
    size_t rest = v.size() - 1;
    if (tag == "cancelled") {
      if (rest > 0) return invalid_length(rest, "0 elements in sequence");
      return SelectionResult(Cancelled{});
    }
    if (tag == "selected") {
      if (rest == 0) return invalid_length(0, "struct variant SelectionResult::Selected with 1 element");
      auto r = read_rect(v[1], RectContext::InSelectionResult);
      if (!r) return err(r.error());
      // Checked after the rectangle, so a bad rectangle is reported before a surplus element; a
      // good one followed by one more element gives "invalid length 2".
      if (rest > 1) return invalid_length(rest, "1 element in sequence");
      return SelectionResult(Selected{*r});
    }
    if (tag == "failed") {
      if (rest == 0) return invalid_length(0, "struct variant SelectionResult::Failed with 1 element");
      if (!v[1].is_string()) return invalid_type(v[1], "a string");
      if (rest > 1) return invalid_length(rest, "1 element in sequence");
      return SelectionResult(Failed{v[1].get<std::string>()});
    }
    return err(tl::format("unknown variant `{}`, expected {}", tag, kVariants));
  }
  return invalid_type(v, "internally tagged enum SelectionResult");
}

std::string to_json_text(const Rect& r) {
  return tl::format(R"({"x":{},"y":{},"width":{},"height":{}})", r.x, r.y, r.width, r.height);
}

std::string to_json_text(const SelectionResult& result) {
  if (auto* s = std::get_if<Selected>(&result)) return R"({"kind":"selected","rect":)" + to_json_text(s->rect) + "}";
  if (std::holds_alternative<Cancelled>(result)) return R"({"kind":"cancelled"})";
  // Only the message needs JSON escaping. With the `replace` handler, bytes that are not valid
  // UTF-8 become U+FFFD, where the default handler would throw.
  return R"({"kind":"failed","message":)" + Json(std::get<Failed>(result).message).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

Json to_json(const Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

Json to_json(const SelectionResult& result) {
  if (auto* s = std::get_if<Selected>(&result)) return Json{{"kind", "selected"}, {"rect", to_json(s->rect)}};
  if (std::holds_alternative<Cancelled>(result)) return Json{{"kind", "cancelled"}};
  // Failed is what remains after the two tests above. A further alternative in SelectionResult
  // needs its own branch before this line, or std::get throws.
  return Json{{"kind", "failed"}, {"message", std::get<Failed>(result).message}};
}

std::string debug(const Rect& r) {
  return tl::format("Rect { x: {}, y: {}, width: {}, height: {} }", r.x, r.y, r.width, r.height);
}

std::string debug(const std::optional<Rect>& r) { return r ? "Some(" + debug(*r) + ")" : "None"; }

std::string debug(const SelectionResult& result) {
  if (auto* s = std::get_if<Selected>(&result)) return "Selected { rect: " + debug(s->rect) + " }";
  if (std::holds_alternative<Cancelled>(result)) return "Cancelled";
  return "Failed { message: " + debug_quoted(std::get<Failed>(result).message) + " }";
}

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t len = 1;
    // The lead byte sets the length, and the size tests keep the reads inside the text. A sequence
    // cut off at the end is taken as a single byte, so `i` never passes the end.
    if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
      cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
      cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
      len = 3;
    } else if (c >= 0xF0 && i + 3 < text.size()) {
      cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      len = 4;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        // Control characters, the soft hyphen, zero-width and direction marks, line separators and
        // the byte order mark would be invisible or disturb the line, so they are written as hex.
        // The largest value here is 0xFEFF, which fits `buf` with room to spare.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
            (cp >= 0x2028 && cp <= 0x202E) || cp == 0xFEFF) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
          out += buf;
        } else {
          out.append(text, i, len);
        }
    }
    i += len;
  }
  return out + "\"";
}

}  // namespace tl::selection
