// PNG encoding of the region picture (declared in capture/region.h).
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "capture/region.h"
#include "util/format.h"

namespace tl::capture {

namespace {

struct PngSink {
  std::vector<uint8_t>* out;
  bool failed;
  char message[256];
};

extern "C" void png_sink_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink->failed) return;
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (...) {
    sink->failed = true;
    std::snprintf(sink->message, sizeof sink->message, "out of memory");
  }
}

extern "C" void png_sink_flush(png_structp) {}

extern "C" void png_error_jump(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

extern "C" void png_warning_ignore(png_structp, png_const_charp) {}

// Hands out row `y` (RGBA), waiting until it is there.
using RowSource = const uint8_t* (*)(void* context, uint32_t y);

// Holds no C++ objects: libpng's error handler jumps back into it.
int encode_png_c(RowSource row, void* context, uint32_t width, uint32_t height, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_error_jump, png_warning_ignore);
  if (!png) {
    std::snprintf(sink->message, sizeof sink->message, "could not create the PNG writer");
    return 1;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->message, sizeof sink->message, "could not create the PNG header");
    return 1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  png_set_write_fn(png, sink, png_sink_write, png_sink_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows come as RGBA: the alpha byte is dropped
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(row(context, y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

Result<std::vector<uint8_t>> encode_png_rgb(const RgbaPicture& picture) {
  if (picture.pixels.size() < size_t(picture.width) * picture.height * 4) return err("picture data too short");
  const RgbaPicture* source = &picture;
  return encode_png_rgb_rows(picture.width, picture.height, [source](uint32_t y) {
    return source->pixels.data() + size_t(y) * source->width * 4;
  });
}

Result<std::vector<uint8_t>> encode_png_rgb_rows(uint32_t width, uint32_t height,
                                                 const std::function<const uint8_t*(uint32_t)>& row) {
  if (width == 0 || height == 0) return err(tl::format("picture of {}x{} pixels has nothing to encode", width, height));
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * height + 1024);
  PngSink sink{&out, false, {0}};
  RowSource source = [](void* context, uint32_t y) {
    return (*static_cast<const std::function<const uint8_t*(uint32_t)>*>(context))(y);
  };
  auto* context = const_cast<void*>(static_cast<const void*>(&row));
  if (encode_png_c(source, context, width, height, &sink) != 0 || sink.failed) return err(sink.message);
  return out;
}

}  // namespace tl::capture
