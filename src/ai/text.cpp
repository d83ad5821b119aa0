/*
 * Decodes, checks, trims and cuts UTF-8 text without copying where a view will do. decode_scalar
 * is the strict core: trimming, validation and lossy decoding step through the text by the length
 * it returns. count_scalars and first_scalars only look for lead bytes and so rely on valid input.
 */
#include "ai/text.h"

#include <cstdint>

#include "util/format.h"

namespace tl::ai {

// `i` must lie inside the text, as the first byte is read without a test. `out` is written only on
// success.
size_t decode_scalar(std::string_view s, size_t i, char32_t& out) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  char32_t min;
  // Lead bytes C0 and C1 could only start overlong forms, so they fall through to the refusal with
  // stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and values past
  // 10FFFF are refused here too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

namespace {

// Length of the maximal invalid prefix at `i` to replace with one U+FFFD.
size_t invalid_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
  size_t k = 1;
  while (k < len && i + k < s.size() && (b(i + k) & 0xC0) == 0x80) {
    // The second byte's allowed range depends on the lead byte.
    if (k == 1) {
      unsigned char n = b(i + 1);
      // Stopping here leaves the second byte to be judged by itself: ED A0 80 becomes three
      // replacements, whereas a cut-off E2 82 at the end becomes one. The result is at least 1, so
      // the loop in utf8_lossy moves on.
      if ((c == 0xE0 && n < 0xA0) || (c == 0xED && n > 0x9F) || (c == 0xF0 && n < 0x90) || (c == 0xF4 && n > 0x8F)) break;
    }
    ++k;
  }
  return k;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    size_t n = decode_scalar(text, begin, c);
    if (n == 0 || !is_unicode_white_space(c)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t c;
    size_t n = decode_scalar(text, start, c);
    // The scalar must end exactly at `end`. With a space followed by a stray 0x80, the step back
    // lands on the space, and without this test the invalid byte would be trimmed along with it.
    if (n == 0 || start + n != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string utf8_error(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_scalar(text, i, c);
    if (n == 0) return tl::format("invalid utf-8 sequence of {} bytes from index {}", invalid_length(text, i), i);
    i += n;
  }
  return {};
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    size_t n = decode_scalar(text, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid_length(text, i);
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

size_t count_scalars(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_scalars(std::string_view text, size_t n) {
  size_t i = 0;
  size_t seen = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte after the n-th scalar, so continuation bytes stay with their
      // character: two scalars of "aéb" are three bytes. A text with fewer scalars is returned
      // whole.
      if (seen == n) break;
      ++seen;
    }
    ++i;
  }
  return text.substr(0, i);
}

}  // namespace tl::ai
