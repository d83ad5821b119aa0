#include "selection/types.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

Result<uint32_t> read_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > 0xFFFFFFFFull) return err(tl::format("invalid value: integer `{}`, expected u32", n));
    return uint32_t(n);
  }
  if (v.is_number_integer()) return err(tl::format("invalid value: integer `{}`, expected u32", v.get<int64_t>()));
  return invalid_type(v, "u32");
}

}  // namespace

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "unit value";
    case Json::value_t::boolean: return tl::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_unsigned: return tl::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_integer: return tl::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_float: return tl::format("floating point `{}`", float_text(v.get<double>()));
    case Json::value_t::string: return "string " + debug_quoted(v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<Rect> read_rect(const Json& v, RectContext context) {
  Rect r;
  uint32_t* fields[4] = {&r.x, &r.y, &r.width, &r.height};
  static const char* names[4] = {"x", "y", "width", "height"};
  if (v.is_object()) {
    for (int i = 0; i < 4; ++i) {
      auto it = v.find(names[i]);
      if (it == v.end()) return missing_field(names[i]);
    }
    for (int i = 0; i < 4; ++i) {
      auto n = read_u32(v.at(names[i]));
      if (!n) return err(n.error());
      *fields[i] = *n;
    }
    return r;
  }
  if (v.is_array()) {
    for (size_t i = 0; i < 4 && i < v.size(); ++i) {
      auto n = read_u32(v[i]);
      if (!n) return err(n.error());
      *fields[i] = *n;
    }
    if (v.size() < 4) return invalid_length(v.size(), "struct Rect with 4 elements");
    if (v.size() > 4)
      return invalid_length(v.size(), context == RectContext::Region ? "fewer elements in array" : "4 elements in sequence");
    return r;
  }
  return invalid_type(v, "struct Rect");
}

Result<std::optional<Rect>> read_region(const Json& v) {
  if (v.is_null()) return std::optional<Rect>{};
  auto r = read_rect(v, RectContext::Region);
  if (!r) return err(r.error());
  return std::optional<Rect>(*r);
}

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
    size_t rest = v.size() - 1;
    if (tag == "cancelled") {
      if (rest > 0) return invalid_length(rest, "0 elements in sequence");
      return SelectionResult(Cancelled{});
    }
    if (tag == "selected") {
      if (rest == 0) return invalid_length(0, "struct variant SelectionResult::Selected with 1 element");
      auto r = read_rect(v[1], RectContext::InSelectionResult);
      if (!r) return err(r.error());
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
  return R"({"kind":"failed","message":)" + Json(std::get<Failed>(result).message).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

Json to_json(const Rect& r) { return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

Json to_json(const SelectionResult& result) {
  if (auto* s = std::get_if<Selected>(&result)) return Json{{"kind", "selected"}, {"rect", to_json(s->rect)}};
  if (std::holds_alternative<Cancelled>(result)) return Json{{"kind", "cancelled"}};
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
