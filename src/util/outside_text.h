// Texts from outside the program (an update description's fields, a server's error
// text, a file's content) quoted inside the program's own messages and log lines.
// Such a text can be of any length; quoted whole it would fill a window or a log
// file, so it is cut to a fixed number of characters and the cut is marked.
// Plain functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tl {

// At most this many characters of an outside text stand in a message.
inline constexpr std::size_t kQuotedValueMaxChars = 200;
// What follows a text that was cut: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr std::string_view kCutMark = "\u2026";

// The text as a message quotes it: unchanged when it has at most `max_chars`
// characters, else its first `max_chars` characters followed by kCutMark. A character
// is a UTF-8 sequence: the cut never falls inside one, so a valid text stays valid.
std::string quoted_value(std::string_view text, std::size_t max_chars = kQuotedValueMaxChars);

}  // namespace tl
