// The selection JPEG and the region PNG: file layout, sizes, pixels, errors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "capture/jpeg.h"
#include "capture/region.h"
#include "selection/frozen.h"

namespace tl::capture {
namespace {

// Makes a repeatable picture in which red follows x, green follows y and blue follows both, each
// wrapping at 256, so that shifted or swapped pixels show up in a comparison.
RgbaPicture gradient(uint32_t w, uint32_t h, uint8_t alpha = 255) {
  RgbaPicture p(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p.pixels.data() + (size_t(y) * w + x) * 4;
      px[0] = uint8_t(x * 7);
      px[1] = uint8_t(y * 3);
      px[2] = uint8_t((x + y) * 5);
      px[3] = alpha;
    }
  return p;
}

struct Segment {
  uint8_t marker;
  std::vector<uint8_t> body;  // without marker and length
};

// Splits the JPEG header into segments, starting after the two-byte start marker. The stored
// length counts its own two bytes, so a body runs from pos + 4 to pos + 2 + len. Expects a
// well-formed file.
std::vector<Segment> header_segments(const std::vector<uint8_t>& f) {
  std::vector<Segment> out;
  size_t pos = 2;
  while (pos + 4 <= f.size()) {
    uint8_t m = f[pos + 1];
    size_t len = (size_t(f[pos + 2]) << 8) | f[pos + 3];
    out.push_back({m, std::vector<uint8_t>(f.begin() + pos + 4, f.begin() + pos + 2 + len)});
    // After the start-of-scan segment comes compressed data without a length, so the walk can't go
    // on.
    if (m == 0xDA) break;
    pos += 2 + len;
  }
  return out;
}

// Pins the exact header, including the order of the segments: the frame header stands before the
// quantisation tables, and each Huffman table has a segment of its own.
TEST(SelectionJpeg, SegmentLayoutApp0AndTables) {
  auto jpeg = encode_jpeg_q90(gradient(37, 21));
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  const auto& f = *jpeg;
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1], 0xD8);
  EXPECT_EQ(f[f.size() - 2], 0xFF);
  EXPECT_EQ(f[f.size() - 1], 0xD9);
  auto segs = header_segments(f);
  std::vector<uint8_t> markers;
  for (auto& s : segs) markers.push_back(s.marker);
  EXPECT_EQ(markers, (std::vector<uint8_t>{0xE0, 0xC0, 0xDB, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  // APP0: "JFIF\0", 1.02, unit 0, density 1x1, no thumbnail.
  EXPECT_EQ(segs[0].body, (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0}));
  // SOF0: 8 bits, height, width, 3 components 1x1 with tables 0, 1, 1.
  EXPECT_EQ(segs[1].body, (std::vector<uint8_t>{8, 0, 21, 0, 37, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // One DQT with both 8-bit tables; luminance starts with 3, chrominance with (17*20+50)/100 = 3.
  ASSERT_EQ(segs[2].body.size(), 130u);
  // The 130 bytes are two tables of one id byte and 64 entries, so the second id is at 65 and its
  // first entry at 66.
  EXPECT_EQ(segs[2].body[0], 0x00);
  // Quality 90 scales the standard tables by 20 %: the first luminance entry 16 becomes (16 * 20 +
  // 50) / 100 = 3 in whole numbers.
  EXPECT_EQ(segs[2].body[1], 3);
  EXPECT_EQ(segs[2].body[65], 0x01);
  EXPECT_EQ(segs[2].body[66], 3);
  EXPECT_EQ(segs[2].body[64], (99 * 20 + 50) / 100);  // last luminance entry in zigzag order
  // DHT: DC0, AC0, DC1, AC1 with the standard table sizes.
  EXPECT_EQ(segs[3].body[0], 0x00);
  // One byte for class and id, 16 counts of codes per length, then the symbols: 12 for DC here and
  // 162 for AC below. In the first byte the high digit 1 means AC and the low digit is the table
  // id.
  EXPECT_EQ(segs[3].body.size(), 1u + 16 + 12);
  EXPECT_EQ(segs[4].body[0], 0x10);
  EXPECT_EQ(segs[4].body.size(), 1u + 16 + 162);
  EXPECT_EQ(segs[5].body[0], 0x01);
  EXPECT_EQ(segs[6].body[0], 0x11);
  // SOS: components 1, 2, 3 with tables 0/0, 1/1, 1/1; spectral 0..63, no approximation.
  EXPECT_EQ(segs[7].body, (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes with libjpeg to tightly packed RGB, as a check that doesn't rely on the encoder under
// test. The file must be valid: libjpeg's standard error handler ends the process on a fatal
// error.
Decoded decode_jpeg(const std::vector<uint8_t>& f) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, f.data(), f.size());
  jpeg_read_header(&cinfo, TRUE);
  // Has to stand between reading the header, which sets a default, and the start of decompression,
  // which fixes the output format.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Decoded d{cinfo.output_width, cinfo.output_height, {}};
  d.rgb.resize(size_t(d.width) * d.height * 3);
  // Each read moves `output_scanline` on, which both ends the loop and picks the next row to fill.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = d.rgb.data() + size_t(cinfo.output_scanline) * d.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// The colour is the same everywhere and only alpha alternates between 128 and 0. If alpha had any
// effect on the colours, neighbouring pixels would come out different.
TEST(SelectionJpeg, DecodesAtPictureSizeAndIgnoresAlpha) {
  RgbaPicture p(16, 8);
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    p.pixels[i] = 200;
    p.pixels[i + 1] = 40;
    p.pixels[i + 2] = 90;
    p.pixels[i + 3] = (i / 4) % 2 ? 0 : 128;  // partly transparent
  }
  auto jpeg = encode_jpeg_q90(p);
  ASSERT_TRUE(jpeg.ok());
  auto d = decode_jpeg(*jpeg);
  EXPECT_EQ(d.width, 16u);
  EXPECT_EQ(d.height, 8u);
  for (size_t i = 0; i < d.rgb.size(); i += 3) {
    // JPEG is lossy, so the colour may be off by up to 2 per channel.
    EXPECT_NEAR(d.rgb[i], 200, 2);
    EXPECT_NEAR(d.rgb[i + 1], 40, 2);
    EXPECT_NEAR(d.rgb[i + 2], 90, 2);
  }
}

// Tells apart a lookup before any capture exists from one whose picture a newer capture has
// replaced; the second message also names the current id.
TEST(SelectionJpeg, CaptureLookupAndEncoderErrors) {
  CaptureState s;
  EXPECT_EQ(encode_selection_jpeg(s, 1).error(), "Aufnahme 1 ist nicht vorhanden");
  for (uint64_t id : {1, 2, 3}) {
    s.begin_capture();
    s.store_picture(id, std::make_shared<RgbaPicture>(gradient(8, 8)), {});
    s.captured(id, CaptureMode::Fullscreen);
  }
  s.begin_capture();
  s.store_picture(4, std::make_shared<RgbaPicture>(gradient(8, 8)), {});
  s.captured(4, CaptureMode::Region);
  EXPECT_EQ(encode_selection_jpeg(s, 3).error(), "Aufnahme 3 ist nicht mehr vorhanden (aktuell: 4)");
  EXPECT_TRUE(encode_selection_jpeg(s, 4).ok());
  s.end_selection(4);
  EXPECT_TRUE(encode_selection_jpeg(s, 4).ok());  // no phase check
  s.begin_capture();
  // A picture of width 0 passes the lookup and fails only in the encoder.
  s.store_picture(5, std::make_shared<RgbaPicture>(0, 10), {});
  auto zero = encode_selection_jpeg(s, 5);
  ASSERT_FALSE(zero.ok());
  // `rfind` with position 0 tests for a prefix; the reason after it is left open.
  EXPECT_EQ(zero.error().rfind("JPEG-Kodierung fehlgeschlagen: ", 0), 0u) << zero.error();
}

// The longer side is limited to 1568 and the other follows in proportion, rounded to nearest:
// 1000x3000 gives 522.67, so 523, and 3136x1965 gives 982.5, so 983. A side never drops below 1
// (5000x1), and a picture that fits keeps its size.
TEST(RegionPicture, ScaledSizeTable) {
  struct Case {
    uint32_t w, h, ew, eh;
  } cases[] = {
      {3024, 1964, 1568, 1018}, {1568, 1568, 1568, 1568}, {1569, 1569, 1568, 1568}, {1569, 785, 1568, 784},
      {1000, 3000, 523, 1568},  {3136, 1965, 1568, 983},  {5000, 1, 1568, 1},       {1, 5000, 1, 1568},
      {1920, 1080, 1568, 882},  {3840, 2160, 1568, 882},  {100, 50, 100, 50},
  };
  for (const auto& c : cases) {
    auto [w, h] = scaled_size(c.w, c.h);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
}

TEST(RegionPicture, ResizeAveragesWithTriangleWeights) {
  // Halving a 4x1 row: each output takes the two nearest inputs' weighted mean.
  RgbaPicture p(4, 1);
  uint8_t values[4] = {0, 100, 200, 40};
  for (int i = 0; i < 4; ++i) p.pixels[i * 4] = values[i], p.pixels[i * 4 + 3] = 255;
  // Output 0 is 0 + 75 + 50 = 125 over a weight sum of 1.75, which is 71.4 and rounds to 71. The
  // sum isn't 2 because the place left of input 0 is outside the picture and must not count.
  auto r = resize_triangle(p, 2, 1);
  // ratio 2, support 2: out 0 centre 1.0 → inputs 0,1,2 with weights .25,.75? see filter: x=(i+.5-c)/2
  // i=0: |(-0.5)/2|=.25 → .75; i=1: .25 → .75; i=2: .75 → .25 → (0*.75+100*.75+200*.25)/1.75
  EXPECT_EQ(r.pixels[0], uint8_t(std::lround((0 * .75 + 100 * .75 + 200 * .25) / 1.75)));
  // Dividing by the sum of the weights actually used keeps an opaque picture opaque at the edges
  // too.
  EXPECT_EQ(r.pixels[3], 255);
}

// The number of threads may change only the speed. The one-thread result is the reference for
// every other count, 0 included.
TEST(RegionPicture, ResizeInBandsOnThreadsGivesTheSameBytes) {
  RgbaPicture p(1900, 1000);
  uint32_t seed = 12345;
  for (auto& byte : p.pixels) {
    // Repeatable noise from a fixed seed. The top byte is taken because the low bits of such a
    // generator repeat quickly.
    seed = seed * 1664525u + 1013904223u;
    byte = uint8_t(seed >> 24);
  }
  const auto one = resize_triangle(p, 1568, 825, 1);
  for (uint32_t threads : {2u, 3u, 4u, 0u}) {
    const auto banded = resize_triangle(p, 1568, 825, threads);
    ASSERT_EQ(banded.width, one.width);
    ASSERT_EQ(banded.height, one.height);
    EXPECT_TRUE(banded.pixels == one.pixels) << threads << " threads";
    // Encoded while the bands are made: the bytes of the PNG of the whole scaled picture.
    auto streamed = scaled_png(p, 1568, 825, threads);
    auto whole = encode_png_rgb(one);
    ASSERT_TRUE(streamed.ok() && whole.ok());
    EXPECT_TRUE(*streamed == *whole) << threads << " threads";
  }
}

// What the tests compare of a PNG: the order of its chunks, the main header fields and the decoded
// pixels at three bytes each.
struct PngInfo {
  std::vector<std::string> chunks;
  uint32_t width = 0, height = 0;
  int depth = 0, colour = 0;
  std::vector<uint8_t> rgb;
};

// Reads the file twice: by hand for the chunk layout, then through libpng for the pixels. A chunk
// takes 12 bytes besides its data: length, type and checksum at 4 each.
PngInfo read_png(const std::vector<uint8_t>& f) {
  PngInfo info;
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  EXPECT_EQ(std::memcmp(f.data(), sig, 8), 0);
  size_t pos = 8;
  while (pos + 12 <= f.size()) {
    uint32_t len = (uint32_t(f[pos]) << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
    std::string type(f.begin() + pos + 4, f.begin() + pos + 8);
    // Neighbouring chunks of one type are listed once, so the expected list doesn't depend on how
    // many IDAT chunks the data is split into.
    if (info.chunks.empty() || info.chunks.back() != type) info.chunks.push_back(type);
    if (type == "IHDR") {
      const uint8_t* d = f.data() + pos + 8;
      info.width = (uint32_t(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
      info.height = (uint32_t(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7];
      info.depth = d[8];
      info.colour = d[9];
    }
    pos += 12 + len;
  }
  png_image image;
  // libpng's simplified interface requires a zeroed structure with the version set before the
  // first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, f.data(), f.size()));
  // Set after the header is read, which fills in the file's own format, and before the size is
  // computed, which depends on it.
  image.format = PNG_FORMAT_RGB;
  info.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, info.rgb.data(), 0, nullptr));
  return info;
}

// The IDAT bytes joined, and what zlib makes of them as one stream (Adler-32 checked).
struct Inflated {
  std::vector<uint8_t> zlib;
  std::vector<uint8_t> raw;
  int rc = 0;
};

// Joins the data of the IDAT chunks before inflating, since one zlib stream may be split among
// them at any byte. `expected` is the raw size the caller counts on.
Inflated inflate_idat(const std::vector<uint8_t>& f, size_t expected) {
  Inflated out;
  for (size_t pos = 8; pos + 12 <= f.size();) {
    uint32_t len = (uint32_t(f[pos]) << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
    if (std::string(f.begin() + pos + 4, f.begin() + pos + 8) == "IDAT")
      out.zlib.insert(out.zlib.end(), f.begin() + pos + 8, f.begin() + pos + 8 + len);
    pos += 12 + len;
  }
  // The 16 spare bytes let slightly too much data show up as a wrong size instead of a full
  // buffer.
  out.raw.resize(expected + 16);
  uLongf size = uLongf(out.raw.size());
  out.rc = uncompress(out.raw.data(), &size, out.zlib.data(), uLong(out.zlib.size()));
  // `uncompress` has put the real length in `size`, so callers can compare it with what they
  // expected.
  out.raw.resize(size);
  return out;
}

TEST(RegionPicture, PngDecodesToExactPixelsForEveryBandLayout) {
  // One row, one pixel, a single band, two and four bands of unequal length, the AI's widest picture.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1},    {7, 1},     {1568, 1},  {300, 40},
                                                 {1568, 127}, {1000, 399}, {1568, 882}};
  for (auto [w, h] : sizes) {
    RgbaPicture p(w, h);
    // Each size gets its own noise, the same on every run.
    uint32_t seed = w * 31 + h;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* px = p.pixels.data() + (size_t(y) * w + x) * 4;
        seed = seed * 1664525u + 1013904223u;
        // Smooth areas, edges and noise, so that every filter has rows it wins.
        const bool noisy = (y / 16 + x / 64) % 3 == 0;
        // Noise fills blocks of 64x16 pixels, one in three along each direction; the rest are
        // ramps and steps.
        px[0] = uint8_t(noisy ? seed >> 24 : x * 3 + y);
        px[1] = uint8_t(noisy ? seed >> 16 : (x / 8) * 20);
        px[2] = uint8_t(noisy ? seed >> 8 : y * 5);
        px[3] = uint8_t(seed);  // dropped
      }
    auto png = encode_png_rgb(p);
    ASSERT_TRUE(png.ok()) << png.error();
    auto info = read_png(*png);
    EXPECT_EQ(info.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << w << "x" << h;
    EXPECT_EQ(info.depth, 8);
    EXPECT_EQ(info.colour, 2);
    // Past the 8-byte signature and the chunk's length and type, the last of the 13 header bytes
    // tells the interlacing.
    EXPECT_EQ((*png)[8 + 8 + 12], 0) << "not interlaced";
    ASSERT_EQ(info.rgb.size(), size_t(w) * h * 3);
    // The source has four bytes a pixel and the result three, hence the two indices; the noise in
    // alpha must leave no trace.
    for (size_t i = 0, j = 0; j < info.rgb.size(); i += 4, j += 3)
      ASSERT_TRUE(std::memcmp(info.rgb.data() + j, p.pixels.data() + i, 3) == 0) << w << "x" << h << " at " << j / 3;

    // One valid zlib stream at the fastest level, every row behind a filter type byte.
    const size_t row = size_t(w) * 3 + 1;
    auto z = inflate_idat(*png, row * h);
    ASSERT_EQ(z.rc, Z_OK) << w << "x" << h;
    ASSERT_EQ(z.raw.size(), row * h);
    // 0x78 stands for deflate with a 32 KB window; the top two bits of the next byte give the
    // level.
    EXPECT_EQ(z.zlib[0], 0x78);
    EXPECT_EQ(z.zlib[1] >> 6, 0) << "fastest level";
    std::set<uint8_t> filters;
    for (uint32_t y = 0; y < h; ++y) filters.insert(z.raw[y * row]);
    // PNG knows the filter types 0 to 4, and the encoder is expected never to leave a row
    // unfiltered. The set is sorted, so its last element is the largest type.
    EXPECT_TRUE(filters.count(0) == 0 && *filters.rbegin() <= 4) << w << "x" << h;
    // Small pictures may well use one filter throughout; from 127 rows on, at least two must
    // occur.
    if (h >= 127) EXPECT_GE(filters.size(), 2u) << "chosen per row: " << w << "x" << h;
  }
}

// The region is small enough to stay unscaled, so each pixel must equal the one at the same place,
// shifted by 10 and 5, in the whole picture.
TEST(RegionPicture, PngChunksAndExactPixelsOfCrop) {
  CaptureState s;
  s.begin_capture();
  auto whole = std::make_shared<RgbaPicture>(gradient(64, 40, 100));
  s.store_picture(1, whole, {});
  auto png = prepare_region_png(s, 1, selection::Rect{10, 5, 30, 20});
  ASSERT_TRUE(png.ok()) << png.error();
  auto info = read_png(*png);
  EXPECT_EQ(info.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(info.width, 30u);
  EXPECT_EQ(info.height, 20u);
  EXPECT_EQ(info.depth, 8);
  EXPECT_EQ(info.colour, 2);
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 30; ++x) {
      const uint8_t* src = whole->pixel(10 + x, 5 + y);
      const uint8_t* got = info.rgb.data() + (size_t(y) * 30 + x) * 3;
      ASSERT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(src, src + 3)) << x << "," << y;
    }
}

// Encoding a region straight from the whole picture must give the same file as cropping first. No
// region is wider or higher than 1568, so scaling stays out of it; one is exactly that wide.
TEST(RegionPicture, UnscaledRegionGivesTheBytesOfItsCropInEveryBandLayout) {
  const RgbaPicture whole = gradient(1700, 700);
  for (const selection::Rect r : {selection::Rect{3, 2, 1, 1}, selection::Rect{10, 5, 30, 20},
                                  selection::Rect{1, 1, 1568, 600}, selection::Rect{100, 0, 1200, 700}}) {
    auto png = region_png(whole, r);
    auto cropped = crop(whole, r);
    ASSERT_TRUE(png.ok() && cropped.ok()) << selection::debug(r);
    auto expected = encode_png_rgb(*cropped);
    ASSERT_TRUE(expected.ok());
    EXPECT_TRUE(*png == *expected) << selection::debug(r);
  }
}

// 3136x30 is halved to 1568x15. The reference is the resampler's own output, compared in the red
// channel.
TEST(RegionPicture, WholePictureIsScaledAndMatchesResampler) {
  CaptureState s;
  s.begin_capture();
  auto whole = std::make_shared<RgbaPicture>(gradient(3136, 30));
  s.store_picture(1, whole, {});
  auto png = prepare_region_png(s, 1, std::nullopt);
  ASSERT_TRUE(png.ok()) << png.error();
  auto info = read_png(*png);
  EXPECT_EQ(info.width, 1568u);
  EXPECT_EQ(info.height, 15u);
  auto expected = resize_triangle(*whole, 1568, 15);
  for (size_t i = 0, j = 0; i < expected.pixels.size(); i += 4, j += 3)
    ASSERT_EQ(info.rgb[j], expected.pixels[i]) << i;
}

// The capture is looked up first, then an empty region is refused, then one outside the picture.
// Rows with several faults fix that order: x 4000000000 with width 0 is reported as empty. At x
// 4294967295 with width 1 the right edge would wrap to 0 in 32 bits and seem to fit, yet it must
// be refused.
TEST(RegionPicture, RefusalsInTheirOrder) {
  CaptureState s;
  EXPECT_EQ(prepare_region_png(s, 1, selection::Rect{0, 0, 0, 0}).error(), "Aufnahme 1 ist nicht vorhanden");
  s.begin_capture();
  s.store_picture(2, std::make_shared<RgbaPicture>(gradient(100, 50)), {});
  struct Case {
    uint64_t id;
    selection::Rect rect;
    const char* error;  // null: accepted
  } cases[] = {
      {1, {0, 0, 0, 0}, "Aufnahme 1 ist nicht mehr vorhanden (aktuell: 2)"},
      {2, {4000000000u, 0, 0, 5}, "Leerer Bereich Rect { x: 4000000000, y: 0, width: 0, height: 5 }"},
      {2, {0, 0, 5, 0}, "Leerer Bereich Rect { x: 0, y: 0, width: 5, height: 0 }"},
      {2, {0, 0, 100, 50}, nullptr},
      {90, {0, 0, 0, 0}, "Aufnahme 90 ist nicht mehr vorhanden (aktuell: 2)"},
      {2, {99, 49, 1, 1}, nullptr},
      {2, {0, 0, 101, 50}, "Bereich Rect { x: 0, y: 0, width: 101, height: 50 } liegt außerhalb des Bildes 100x50"},
      {2, {0, 1, 100, 50}, "Bereich Rect { x: 0, y: 1, width: 100, height: 50 } liegt außerhalb des Bildes 100x50"},
      {2, {4294967295u, 0, 1, 1},
       "Bereich Rect { x: 4294967295, y: 0, width: 1, height: 1 } liegt außerhalb des Bildes 100x50"},
      {2, {0, 4294967295u, 1, 2},
       "Bereich Rect { x: 0, y: 4294967295, width: 1, height: 2 } liegt außerhalb des Bildes 100x50"},
  };
  for (const auto& c : cases) {
    auto r = prepare_region_png(s, c.id, c.rect);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << selection::debug(c.rect);
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
  // Without a region there are no bounds to check, so an empty picture is refused only by the
  // encoder.
  s.begin_capture();
  s.store_picture(3, std::make_shared<RgbaPicture>(0, 0), {});
  auto empty = prepare_region_png(s, 3, std::nullopt);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().rfind("PNG-Kodierung fehlgeschlagen: ", 0), 0u);
}

}  // namespace
}  // namespace tl::capture

// The natively shown frozen picture: each channel halved (black at 50 % over it, as
// the selection page dims), alpha dropped, the same on every band of a large picture.
TEST(FrozenPicture, HalvesEveryChannelInEveryBand) {
  tl::capture::RgbaPicture small(3, 1);
  // Halves are rounded down: 200, 40, 41 become 100, 20, 20, or 0x64, 0x14, 0x14, and 255 becomes
  // 0x7F. The result is opaque whether the source alpha was 128, 0 or 255.
  small.pixels = {200, 40, 41, 128, 0, 1, 255, 0, 255, 255, 255, 255};
  auto f = tl::selection::make_frozen_picture(small);
  EXPECT_EQ(f.width, 3u);
  EXPECT_EQ(f.argb, (std::vector<uint32_t>{0xFF641414u, 0xFF00007Fu, 0xFF7F7F7Fu}));

  tl::capture::RgbaPicture large(2000, 1003);  // split in bands; the last one is shorter
  for (size_t i = 0; i < large.pixels.size(); i += 4) {
    size_t row = i / 4 / large.width;
    // Red carries the row number modulo 256, so a band written to the wrong rows is noticed.
    large.pixels[i] = uint8_t(row), large.pixels[i + 1] = 90, large.pixels[i + 2] = 30, large.pixels[i + 3] = 255;
  }
  auto g = tl::selection::make_frozen_picture(large);
  ASSERT_EQ(g.argb.size(), size_t(2000) * 1003);
  // Checks the first and last column of rows from top to bottom. Row 1002 is stored as 234 and
  // halved to 117, so the row must be cut to a byte before the shift.
  for (uint32_t row : {0u, 250u, 251u, 752u, 1002u})
    for (uint32_t x : {0u, 1999u})
      EXPECT_EQ(g.argb[size_t(row) * 2000 + x], 0xFF000000u | uint32_t(uint8_t(row) >> 1) << 16 | 45u << 8 | 15u)
          << row << "," << x;

  // A picture without pixels gives an empty result.
  EXPECT_EQ(tl::selection::make_frozen_picture(tl::capture::RgbaPicture(0, 0)).argb.size(), 0u);
}
