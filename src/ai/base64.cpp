/*
 * Turns bytes into Base64 text and back. Encoding packs three bytes into a 24-bit number and reads
 * it out as four 6-bit symbols, padding a short last group. Decoding makes two passes: the first
 * settles characters, padding and length, so the second can take four symbols at a time without
 * checking them again.
 */
#include "ai/base64.h"

#include <cstdio>

#include "util/format.h"

namespace tl::ai {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for "=" too, so the decoder has to test for padding before it treats -1 as a bad byte.
int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Names a byte for an error message: "-" reads as '-' (0x2D), while a space or a byte from 0x7F up
// is given in hex alone.
std::string byte_text(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return tl::format("'{}' (0x{})", static_cast<char>(c), [&] {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", c);
    return std::string(b);
  }());
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", c);
  return b;
}
}  // namespace

std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left fills two symbols, the second with four zero bits at its end: 0x4D gives 19 and
  // 16, so "TQ==".
  if (size - i == 1) {
    uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  const size_t n = text.size();
  // First pass: every byte must be of the alphabet, "=" only as the last one or two.
  size_t padding = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      bool tail = (i == n - 1) || (i == n - 2 && text[n - 1] == '=');
      if (!tail || n % 4 != 0) return err(tl::format("invalid padding at offset {}", i));
      ++padding;
      continue;
    }
    if (value_of(c) < 0) return err(tl::format("invalid byte {} at offset {}", byte_text(c), i));
  }
  // Reached by unpadded text such as "TQ". Empty text passes and decodes to no bytes.
  if (n % 4 != 0) return err(tl::format("invalid length {} (padding to a multiple of four is required)", n));
  std::vector<uint8_t> out((n + 3) / 4 * 3, 0);
  size_t o = 0;
  for (size_t i = 0; i < n; i += 4) {
    int a = value_of(text[i]), b = value_of(text[i + 1]);
    // -1 now marks padding, which the first pass allows only in the last group.
    int c = text[i + 2] == '=' ? -1 : value_of(text[i + 2]);
    int d = text[i + 3] == '=' ? -1 : value_of(text[i + 3]);
    uint32_t v = (a << 18) | (b << 12) | ((c < 0 ? 0 : c) << 6) | (d < 0 ? 0 : d);
    out[o++] = (v >> 16) & 0xFF;
    if (c >= 0) out[o++] = (v >> 8) & 0xFF;
    if (d >= 0) out[o++] = v & 0xFF;
    // The bits of the last symbol that fall outside the decoded bytes must be zero.
    if (c < 0 && (b & 0x0F) != 0)
      return err(tl::format("invalid last symbol {} at offset {}", byte_text(text[i + 1]), i + 1));
    // Three symbols carry 18 bits for 16 bits of data, leaving two spare: "TWE=" passes (E is 4),
    // "TWF=" fails (F is 5, and 5 & 3 is 1).
    if (c >= 0 && d < 0 && (c & 0x03) != 0)
      return err(tl::format("invalid last symbol {} at offset {}", byte_text(text[i + 2]), i + 2));
  }
  out.resize(o);
  return out;
}

}  // namespace tl::ai
