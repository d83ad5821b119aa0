#include "util/outside_text.h"

namespace tl {

std::string quoted_value(std::string_view text, std::size_t max_chars) {
  // A character starts at every byte that is no continuation byte (10xxxxxx); the cut
  // goes before the start of the first character past the limit.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == max_chars) {
      std::string out(text.substr(0, i));
      out += kCutMark;
      return out;
    }
    ++seen;
  }
  return std::string(text);
}

}  // namespace tl
