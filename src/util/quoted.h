// A text in double quotes with the escapes of a debug print: quote, backslash,
// \n, \r, \t and \0 by name, other control bytes and DEL as \u{hex}; every other
// byte (UTF-8 included) as it is. Safe from any thread.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tl {

inline std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The text as a quoted literal: "…" with '"' and '\' escaped, \t \r \n \0, other
// control or invisible characters (and bytes that are no UTF-8) as \u{hex};
// everything else unchanged.
std::string quoted_literal(std::string_view text);

}  // namespace tl
