/*
 * Admits a picture by size and leading bytes, never by a declared type, and fills `out` only on
 * success.
 */
#include "ai/request.h"

#include <cstring>

namespace tl::ai {

std::optional<AiError> check_image_for_ai(std::vector<uint8_t>&& bytes, PreparedImage& out) {
  // Moving into a local empties the caller's vector at once, so a refused picture's bytes are
  // freed on return.
  std::vector<uint8_t> taken = std::move(bytes);
  if (taken.size() > kImageLimitBytes) return AiError{AiErrorKind::ImageTooLarge, image_too_large_message()};
  static const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const char* mime = nullptr;
  if (taken.size() >= 8 && std::memcmp(taken.data(), png, 8) == 0) {
    mime = "image/png";
  } else if (taken.size() >= 3 && taken[0] == 0xFF && taken[1] == 0xD8 && taken[2] == 0xFF) {
    mime = "image/jpeg";
  } else if (taken.size() >= 12 && std::memcmp(taken.data(), "RIFF", 4) == 0 && std::memcmp(taken.data() + 8, "WEBP", 4) == 0) {
    mime = "image/webp";
  }
  if (!mime) return AiError{AiErrorKind::InvalidInput, "Bildformat nicht unterstützt (PNG, JPEG oder WebP)."};
  out.bytes = std::move(taken);
  out.mime = mime;
  return std::nullopt;
}

}  // namespace tl::ai
