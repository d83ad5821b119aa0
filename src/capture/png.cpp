// PNG encoding of the region picture (declared in capture/region.h).
//
// The picture is cut into a few bands of rows; each band's rows are filtered and
// deflated on a thread of its own into a piece of one zlib stream (each piece is
// an independent raw deflate stream ended on a byte boundary, so pieces never
// refer to each other), and the pieces are joined behind one zlib header with the
// Adler-32 of the whole combined from the bands' own. Decoders see one ordinary
// stream; deflate, the slow part, runs on several cores.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

#include "capture/region.h"
#include "util/format.h"
#include "util/joined_threads.h"

namespace tl::capture {

namespace {

// Bands depend only on the picture's size, so the bytes do not depend on the machine.
constexpr uint32_t kMaxBands = 4;
constexpr size_t kBandMinPixels = 96 * 1024;

uint32_t png_band_count(uint32_t width, uint32_t height) {
  const size_t pixels = size_t(width) * height;
  return uint32_t(std::clamp<size_t>(pixels / kBandMinPixels, 1, std::min<size_t>(kMaxBands, height)));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t length) {
  put32(out, uint32_t(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length) out.insert(out.end(), data, data + length);
  put32(out, uint32_t(crc32(0, out.data() + start, uInt(length + 4))));
}

void rgba_to_rgb(const uint8_t* rgba, uint8_t* rgb, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    rgb[x * 3 + 0] = rgba[x * 4 + 0];
    rgb[x * 3 + 1] = rgba[x * 4 + 1];
    rgb[x * 3 + 2] = rgba[x * 4 + 2];
  }
}

// The Paeth predictor without branches (the same choice as the usual form: a, then b,
// then c on ties), so that the compiler can run it on many bytes at once.
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int16_t pa = int16_t(std::abs(int16_t(b) - int16_t(c)));                   // |p - a|
  const int16_t pb = int16_t(std::abs(int16_t(a) - int16_t(c)));                   // |p - b|
  const int16_t pc = int16_t(std::abs(int16_t(a) + int16_t(b) - 2 * int16_t(c)));  // |p - c|
  const uint8_t bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// A filtered byte's part of its row's cost: the byte taken as a signed value, made absolute.
inline uint32_t cost_of(uint8_t v) { return uint32_t(std::abs(int(int8_t(v)))); }

// Filters one RGB row against the one above (zeros above the first row) with each of
// Sub, Up, Average and Paeth, and keeps the cheapest by the sum of absolute signed bytes
// (the first of equals): `out` gets the filter byte and row.
void filter_row(const uint8_t* __restrict cur, const uint8_t* __restrict prev, size_t n, uint8_t* __restrict out,
                uint8_t* __restrict scratch) {
  constexpr size_t bpp = 3;
  uint8_t* __restrict sub = scratch;
  uint8_t* __restrict up = scratch + n;
  uint8_t* __restrict avg = scratch + 2 * n;
  uint8_t* __restrict pae = scratch + 3 * n;
  const size_t head = std::min(bpp, n);
  for (size_t i = 0; i < head; ++i) {
    sub[i] = cur[i];
    up[i] = uint8_t(cur[i] - prev[i]);
    avg[i] = uint8_t(cur[i] - (prev[i] >> 1));
    pae[i] = uint8_t(cur[i] - prev[i]);  // Paeth of (0, b, 0) is b
  }
  // Vectorised by the compiler: every output byte depends only on the input rows.
  for (size_t i = bpp; i < n; ++i) {
    const uint8_t a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    sub[i] = uint8_t(cur[i] - a);
    up[i] = uint8_t(cur[i] - b);
    avg[i] = uint8_t(cur[i] - uint8_t((unsigned(a) + b) >> 1));
    pae[i] = uint8_t(cur[i] - paeth(a, b, c));
  }
  uint64_t costs[4] = {0, 0, 0, 0};
  // Summed in 32 bits a piece at a time (at most 128 per byte), which the compiler vectorises.
  constexpr size_t kPiece = size_t(1) << 24;
  for (size_t from = 0; from < n; from += kPiece) {
    uint32_t cost_sub = 0, cost_up = 0, cost_avg = 0, cost_pae = 0;
    const size_t to = std::min(n, from + kPiece);
    for (size_t i = from; i < to; ++i) {
      cost_sub += cost_of(sub[i]);
      cost_up += cost_of(up[i]);
      cost_avg += cost_of(avg[i]);
      cost_pae += cost_of(pae[i]);
    }
    costs[0] += cost_sub, costs[1] += cost_up, costs[2] += cost_avg, costs[3] += cost_pae;
  }
  uint8_t best = 1;
  for (uint8_t f = 2; f <= 4; ++f)
    if (costs[f - 1] < costs[best - 1]) best = f;
  out[0] = best;
  std::memcpy(out + 1, scratch + (best - 1) * n, n);
}

// One band of rows [first, last), filtered and deflated into a raw deflate piece.
struct Band {
  uint32_t first = 0, last = 0;
  bool final = false;
  // Room for the worst case, left uninitialised: only the pages deflate writes are touched.
  std::unique_ptr<uint8_t[]> deflated;
  size_t deflated_size = 0;
  uLong adler = 1;
  uLong length = 0;  // filtered bytes
  const char* error = nullptr;
};

void encode_band(Band& band, uint32_t width, const std::function<const uint8_t*(uint32_t)>& row) {
  try {
    const size_t n = size_t(width) * 3;
    std::vector<uint8_t> prev(n, 0), cur(n), filtered(n + 1), scratch(4 * n);
    if (band.first > 0) rgba_to_rgb(row(band.first - 1), prev.data(), width);
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      band.error = "could not start deflate";
      return;
    }
    const size_t rows = band.last - band.first;
    const size_t room = deflateBound(&z, uLong(rows * (n + 1))) + 64;
    band.deflated.reset(new uint8_t[room]);
    z.next_out = band.deflated.get();
    z.avail_out = uInt(room);
    bool failed = false;
    for (uint32_t y = band.first; y < band.last && !failed; ++y) {
      rgba_to_rgb(row(y), cur.data(), width);
      filter_row(cur.data(), prev.data(), n, filtered.data(), scratch.data());
      band.adler = adler32(band.adler, filtered.data(), uInt(n + 1));
      band.length += uLong(n + 1);
      z.next_in = filtered.data();
      z.avail_in = uInt(n + 1);
      const bool end = y + 1 == band.last;
      const int flush = !end ? Z_NO_FLUSH : band.final ? Z_FINISH : Z_SYNC_FLUSH;
      const int rc = deflate(&z, flush);
      if (z.avail_in != 0 || (rc != Z_OK && rc != Z_STREAM_END) || (flush == Z_FINISH && rc != Z_STREAM_END))
        failed = true;
      std::swap(prev, cur);
    }
    band.deflated_size = room - z.avail_out;
    deflateEnd(&z);
    if (failed) band.error = "deflate failed";
  } catch (const std::bad_alloc&) {
    band.error = "out of memory";
  }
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
  if (size_t(width) * 3 + 1 > 0x3FFFFFFFu) return err("picture too wide");
  try {
    const uint32_t count = png_band_count(width, height);
    std::vector<Band> bands(count);
    for (uint32_t b = 0; b < count; ++b) {
      bands[b].first = uint32_t(uint64_t(height) * b / count);
      bands[b].last = uint32_t(uint64_t(height) * (b + 1) / count);
      bands[b].final = b + 1 == count;
    }
    {
      JoinedThreads helpers;
      for (uint32_t b = 1; b < count; ++b) {
        try {
          helpers.threads.emplace_back([&, b] { encode_band(bands[b], width, row); });
        } catch (const std::system_error&) {
          encode_band(bands[b], width, row);  // no thread to be had: done here
        }
      }
      encode_band(bands[0], width, row);
    }
    size_t total = 0;
    for (const auto& band : bands) {
      if (band.error) return err(band.error);
      total += band.deflated_size;
    }
    uLong adler = bands[0].adler;
    for (uint32_t b = 1; b < count; ++b) adler = adler32_combine(adler, bands[b].adler, z_off_t(bands[b].length));

    std::vector<uint8_t> idat;
    idat.reserve(total + 6);
    idat.push_back(0x78);  // deflate, 32 KiB window
    idat.push_back(0x01);  // fastest level, no dictionary; (0x78 << 8 | 0x01) % 31 == 0
    for (const auto& band : bands) idat.insert(idat.end(), band.deflated.get(), band.deflated.get() + band.deflated_size);
    put32(idat, uint32_t(adler));

    std::vector<uint8_t> out;
    out.reserve(idat.size() + 64);
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    out.insert(out.end(), signature, signature + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, not interlaced
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
    constexpr size_t kMaxChunk = size_t(1) << 30;  // chunk lengths stay below 2^31
    for (size_t at = 0; at < idat.size(); at += kMaxChunk)
      put_chunk(out, "IDAT", idat.data() + at, std::min(kMaxChunk, idat.size() - at));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
  } catch (const std::bad_alloc&) {
    return err("out of memory");
  }
}

}  // namespace tl::capture
