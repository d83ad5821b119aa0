/*
 * Encodes RGBA pixels with libjpeg, then rewrites the header so that SOF0 precedes a single DQT
 * segment. `encode_jpeg_q90` checks the picture, runs the C-style encoder and passes its bytes to
 * `merge_quant_tables`. The two selection functions share one memo in the capture state, so a
 * background encode and a later request for the same id normally cost one encode.
 */
#include "capture/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "shell/runtime.h"
#include "util/format.h"

namespace tl::capture {

namespace {

// `mgr` must stay the first member: libjpeg only knows a pointer to it, and `jpeg_error_jump`
// casts that pointer back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, and its default ends the process. The text is
// formatted before the jump, while the failing state is still intact.
extern "C" void jpeg_error_jump(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

// Replaces the default, which prints libjpeg's messages to stderr.
extern "C" void jpeg_no_output(j_common_ptr) {}

// Holds no C++ objects: the codec's error handler jumps back into it.
// Returns 0 on success with *out malloc'ed (the caller frees it).
int encode_rgbx_c(const uint8_t* pixels, uint32_t width, uint32_t height, unsigned char** out,
                  unsigned long* out_size, char* message) {
  struct jpeg_compress_struct cinfo;
  JpegError error;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_error_jump;
  error.mgr.output_message = jpeg_no_output;
  error.message[0] = 0;
  *out = nullptr;
  *out_size = 0;
  // Has to come before the first libjpeg call that can fail. It returns 0 when set and 1 when
  // `jpeg_error_jump` lands here.
  if (setjmp(error.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
    jpeg_destroy_compress(&cinfo);
    if (*out) std::free(*out);
    *out = nullptr;
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;  // the fourth byte (alpha) is ignored
  // Needs `in_color_space` set beforehand and resets the other parameters, so the settings below
  // must follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.optimize_coding = FALSE;
  cinfo.write_JFIF_header = TRUE;
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.restart_interval = 0;
  // The defaults halve the colour resolution in both directions; factors of 1 for each component
  // give 4:4:4.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    // `next_scanline` is advanced by libjpeg as rows are written. At width 100 the stride is 400,
    // so row 2 starts at byte 800.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

// Walks the segments up to SOS, collecting table payloads and the positions of the other segments,
// then writes them out in the new order.
Result<std::vector<uint8_t>> merge_quant_tables(const std::vector<uint8_t>& in) {
  if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8) return err("not a JPEG stream");
  std::vector<uint8_t> out;
  out.reserve(in.size() + 16);
  out.push_back(0xFF);
  out.push_back(0xD8);
  std::vector<uint8_t> tables;  // Pq/Tq + entries of every DQT, in order
  std::vector<std::pair<size_t, size_t>> others;  // header segments other than DQT
  size_t pos = 2;
  size_t sof_index = SIZE_MAX;
  while (true) {
    if (pos + 4 > in.size() || in[pos] != 0xFF) return err("malformed JPEG header");
    uint8_t marker = in[pos + 1];
    // The length counts its own two bytes but not the marker: at 67, the payload is 65 bytes and
    // the next segment starts 69 bytes on.
    size_t length = (size_t(in[pos + 2]) << 8) | in[pos + 3];
    // A length below 2 would put the end of the payload before its start.
    if (length < 2 || pos + 2 + length > in.size()) return err("malformed JPEG segment");
    if (marker == 0xDA) break;  // SOS: the rest is copied as it is
    if (marker == 0xDB) {
      tables.insert(tables.end(), in.begin() + pos + 4, in.begin() + pos + 2 + length);
    } else {
      // An index into `others`, taken just before this segment is appended.
      if (marker == 0xC0) sof_index = others.size();
      others.emplace_back(pos, length + 2);
    }
    pos += 2 + length;
  }
  // Only marker 0xC0 counts as a frame header here, so a progressive file is refused.
  if (sof_index == SIZE_MAX || tables.empty()) return err("JPEG header without SOF0 or DQT");
  for (size_t i = 0; i < others.size(); ++i) {
    out.insert(out.end(), in.begin() + others[i].first, in.begin() + others[i].first + others[i].second);
    if (i == sof_index) {
      // Two 8-bit tables of 65 bytes each give 130 + 2 = 132, written as 0x00 0x84.
      size_t length = tables.size() + 2;
      out.push_back(0xFF);
      out.push_back(0xDB);
      out.push_back(uint8_t(length >> 8));
      out.push_back(uint8_t(length & 0xFF));
      out.insert(out.end(), tables.begin(), tables.end());
    }
  }
  // `pos` still points at the SOS marker, because the loop breaks before advancing.
  out.insert(out.end(), in.begin() + pos, in.end());
  return out;
}

Result<std::vector<uint8_t>> encode_jpeg_q90(const RgbaPicture& picture) {
  // JPEG stores each side in 16 bits.
  if (picture.width == 0 || picture.height == 0 || picture.width > 65535 || picture.height > 65535)
    return err(tl::format("picture of {}x{} pixels cannot be encoded (each side must be 1 to 65535)", picture.width,
                          picture.height));
  if (picture.pixels.size() < size_t(picture.width) * picture.height * 4) return err("picture data too short");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX];
  if (encode_rgbx_c(picture.pixels.data(), picture.width, picture.height, &buffer, &size, message) != 0)
    return err(message);
  std::vector<uint8_t> raw(buffer, buffer + size);
  std::free(buffer);
  return merge_quant_tables(raw);
}

namespace {

Result<std::vector<uint8_t>> encode_for_selection(const RgbaPicture& picture) {
  auto jpeg = encode_jpeg_q90(picture);
  if (!jpeg) return err("JPEG-Kodierung fehlgeschlagen: " + jpeg.error());
  return jpeg;
}

}  // namespace

// The id is looked up on every call, so an outdated capture is refused even if its JPEG is still
// in the memo.
Result<std::vector<uint8_t>> encode_selection_jpeg(const CaptureState& state, uint64_t id) {
  auto found = state.find_capture(id);
  if (!found) return err(found.error());
  return state.selection_jpeg()->get(id, [&] { return encode_for_selection(*found->image); });
}

void prepare_selection_jpeg(const CaptureState& state, uint64_t id) {
  auto found = state.find_capture(id);
  if (!found) return;
  // The task holds the memo and the picture themselves rather than a reference to `state`, since
  // it runs after this function has returned.
  shell::Runtime::global().spawn_blocking([memo = state.selection_jpeg(), picture = found->image, id] {
    (void)memo->get(id, [&] { return encode_for_selection(*picture); });
  });
}

}  // namespace tl::capture
