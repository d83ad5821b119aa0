// Fills "{}" placeholders in order: format("Aufnahme {} ist nicht vorhanden", 3).
// Arguments are written with operator<<; "{{" and "}}" stand for literal braces.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace tl {

namespace detail {
// Ends the recursion once the arguments are used up: doubled braces still shrink to one, and a
// leftover {} is written as it stands.
inline void format_rest(std::ostringstream& out, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if ((pattern[i] == '{' || pattern[i] == '}') && i + 1 < pattern.size() && pattern[i + 1] == pattern[i]) {
      out << pattern[i];
      ++i;
    } else {
      out << pattern[i];
    }
  }
}

// Writes the pattern up to the first placeholder, then recurses on the rest with one argument
// fewer. Argument text goes straight to the stream, so braces inside it are not read as
// placeholders.
template <class First, class... Rest>
void format_rest(std::ostringstream& out, std::string_view pattern, const First& first, const Rest&... rest) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out << c;
      // Skipping the second brace keeps it from opening a placeholder: {{{}}} with 7 gives {, then
      // 7, then }.
      ++i;
      continue;
    }
    if (c == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out << first;
      format_rest(out, pattern.substr(i + 2), rest...);
      return;
    }
    out << c;
  }
}
}  // namespace detail

template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  std::ostringstream out;
  detail::format_rest(out, pattern, args...);
  return out.str();
}

}  // namespace tl
