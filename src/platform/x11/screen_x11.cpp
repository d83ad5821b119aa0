// Screen pixels over a private XCB connection: MIT-SHM with one segment kept
// between grabs (grown when a larger grab needs it), plain GetImage when the
// server offers no shared memory or the shared grab fails.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <xcb/randr.h>
#include <xcb/shm.h>

#include "platform/screen.h"
#include "platform/x11/xcb_connection.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::platform {

namespace {

constexpr const char* kTarget = "tessaloop_lib::desktop";

// BGRX (32 bits per pixel, least significant byte first) → RGBA with alpha 255.
void bgrx_to_rgba(const uint8_t* src, size_t src_stride, uint32_t width, uint32_t height, uint8_t* dst) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src + size_t(y) * src_stride);
    uint32_t* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * width * 4);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t p = s[x];  // 0xXXRRGGBB
      d[x] = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16) | 0xFF000000u;
    }
  }
}

class X11Screen : public ScreenSource {
 public:
  explicit X11Screen(bool use_shm) : use_shm_(use_shm) {}
  ~X11Screen() override { drop_segment(); }

  Result<std::vector<ScreenMonitor>> monitors() override {
    std::lock_guard lock(mutex_);
    if (auto s = conn_.ensure(); !s) return err(s.error());
    xcb_connection_t* c = conn_.get();
    std::vector<ScreenMonitor> out;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
      xcb_generic_error_t* e = nullptr;
      auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, conn_.root(), 1), &e);
      if (reply) {
        auto it = xcb_randr_get_monitors_monitors_iterator(reply);
        for (; it.rem; xcb_randr_monitor_info_next(&it))
          out.push_back({it.data->x, it.data->y, it.data->width, it.data->height, bool(it.data->primary)});
        std::free(reply);
      }
      std::free(e);
    }
    if (out.empty()) {
      xcb_screen_t* s = conn_.screen();
      out.push_back({0, 0, s->width_in_pixels, s->height_in_pixels, true});
    }
    return out;
  }

  Result<RgbaPicture> grab(int32_t x, int32_t y, uint32_t width, uint32_t height) override {
    uint64_t no_still = 0;
    return grab_locked(x, y, width, height, 0, &no_still);
  }

  Result<RgbaPicture> grab_with_still(int32_t x, int32_t y, uint32_t width, uint32_t height, uint64_t window,
                                      uint64_t* still) override {
    *still = 0;
    return grab_locked(x, y, width, height, window, still);
  }

 private:
  Result<RgbaPicture> grab_locked(int32_t x, int32_t y, uint32_t width, uint32_t height, uint64_t window,
                                  uint64_t* still) {
    std::lock_guard lock(mutex_);
    if (conn_.get() && xcb_connection_has_error(conn_.get())) forget_segment();  // gone with its connection
    if (auto s = conn_.ensure(); !s) return err(s.error());
    if (width == 0 || height == 0 || width > 32767 || height > 32767 || x < -32768 || x > 32767 || y < -32768 ||
        y > 32767)
      return err(tl::format("cannot read {}x{} pixels at {},{}", width, height, x, y));
    if (auto f = check_format(); !f) return err(f.error());
    RgbaPicture picture(width, height);
    if (use_shm_) {
      if (grab_shm(x, y, width, height, picture)) {
        if (window) *still = lay_still(xcb_window_t(window), width, height);
        return picture;
      }
      TL_WARN(kTarget, "shared-memory screen read failed; reading pixels without it");
      use_shm_ = false;
      drop_segment();
    }
    if (auto s = grab_plain(x, y, width, height, picture); !s) return err(s.error());
    return picture;
  }

  Status check_format() {
    const xcb_setup_t* setup = xcb_get_setup(conn_.get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
      return err("the X server sends pixels in an unsupported byte order");
    uint8_t depth = conn_.screen()->root_depth;
    auto it = xcb_setup_pixmap_formats_iterator(setup);
    for (; it.rem; xcb_format_next(&it))
      if (it.data->depth == depth) {
        if (it.data->bits_per_pixel != 32) return err(tl::format("unsupported pixel size of {} bits", int(it.data->bits_per_pixel)));
        return {};
      }
    return err(tl::format("no pixel format for depth {}", int(depth)));
  }

  bool ensure_segment(size_t bytes) {
    xcb_connection_t* c = conn_.get();
    if (seg_ && seg_size_ >= bytes) return true;
    drop_segment();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) return false;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0));
    shmctl(id, IPC_RMID, nullptr);  // freed once both sides detach
    if (e) {
      std::free(e);
      shmdt(addr);
      return false;
    }
    seg_ = seg;
    seg_addr_ = static_cast<uint8_t*>(addr);
    seg_size_ = bytes;
    return true;
  }

  void drop_segment() {
    if (seg_ && conn_.get() && !xcb_connection_has_error(conn_.get())) xcb_shm_detach(conn_.get(), seg_);
    forget_segment();
  }
  void forget_segment() {
    if (seg_addr_) shmdt(seg_addr_);
    seg_ = 0;
    seg_addr_ = nullptr;
    seg_size_ = 0;
  }

  bool grab_shm(int32_t x, int32_t y, uint32_t w, uint32_t h, RgbaPicture& out) {
    xcb_connection_t* c = conn_.get();
    const size_t bytes = size_t(w) * h * 4;
    // Keep the segment large enough for the whole screen so grabs of any monitor reuse it.
    size_t want = std::max(bytes, size_t(conn_.screen()->width_in_pixels) * conn_.screen()->height_in_pixels * 4);
    if (!ensure_segment(want)) return false;
    xcb_generic_error_t* e = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, conn_.root(), int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u,
                             XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        &e);
    if (!reply) {
      std::free(e);
      return false;
    }
    std::free(reply);
    bgrx_to_rgba(seg_addr_, size_t(w) * 4, w, h, out.pixels.data());
    return true;
  }

  // The segment's pixels (the grab just made) dimmed in place and put into a new
  // pixmap of the window's depth, which becomes the window's background. 0 when the
  // window's visual is not 32-bit xRGB/ARGB or the server refused.
  uint64_t lay_still(xcb_window_t window, uint32_t w, uint32_t h) {
    xcb_connection_t* c = conn_.get();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const uint8_t depth = geometry ? geometry->depth : 0;
    const xcb_visualid_t visual = attributes ? attributes->visual : 0;
    std::free(geometry);
    std::free(attributes);
    if (!pixel_layout_fits(depth, visual)) return 0;
    uint32_t* p = reinterpret_cast<uint32_t*>(seg_addr_);
    const size_t count = size_t(w) * h;
    for (size_t i = 0; i < count; ++i) p[i] = ((p[i] >> 1) & 0x007F7F7Fu) | 0xFF000000u;
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap, window, uint16_t(w), uint16_t(h));
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    xcb_shm_put_image(c, pixmap, gc, uint16_t(w), uint16_t(h), 0, 0, uint16_t(w), uint16_t(h), 0, 0, depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg_, 0);
    xcb_free_gc(c, gc);
    const uint32_t background = pixmap;
    xcb_void_cookie_t set = xcb_change_window_attributes_checked(c, window, XCB_CW_BACK_PIXMAP, &background);
    // The checked request waits for the server: the background is set before anyone maps the window.
    if (xcb_generic_error_t* e = xcb_request_check(c, set)) {
      std::free(e);
      xcb_free_pixmap(c, pixmap);
      xcb_flush(c);
      return 0;
    }
    return pixmap;
  }

  // A depth of 24 or 32 with 32 bits per pixel and 8-bit red, green, blue at the usual places.
  bool pixel_layout_fits(uint8_t depth, xcb_visualid_t visual) {
    if ((depth != 24 && depth != 32) || !visual) return false;
    const xcb_setup_t* setup = xcb_get_setup(conn_.get());
    bool bits_fit = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == depth) bits_fit = f.data->bits_per_pixel == 32;
    if (!bits_fit) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(conn_.screen()); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != depth) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return v.data->red_mask == 0xFF0000u && v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu;
    }
    return false;
  }

  Status grab_plain(int32_t x, int32_t y, uint32_t w, uint32_t h, RgbaPicture& out) {
    xcb_connection_t* c = conn_.get();
    // One request per band of rows keeps each reply well below the protocol's limits.
    const uint32_t band = std::max<uint32_t>(1, uint32_t((16u << 20) / (size_t(w) * 4)));
    for (uint32_t row = 0; row < h; row += band) {
      uint32_t rows = std::min(band, h - row);
      xcb_generic_error_t* e = nullptr;
      auto* reply = xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, conn_.root(), int16_t(x), int16_t(y + int32_t(row)),
                           uint16_t(w), uint16_t(rows), ~0u),
          &e);
      if (!reply) {
        std::string text = e ? tl::format("X error {} while reading the screen", int(e->error_code))
                             : std::string("the X connection failed while reading the screen");
        std::free(e);
        return err(text);
      }
      size_t length = size_t(xcb_get_image_data_length(reply));
      if (length < size_t(w) * rows * 4) {
        std::free(reply);
        return err("the X server sent fewer pixel rows than asked for");
      }
      bgrx_to_rgba(xcb_get_image_data(reply), size_t(w) * 4, w, rows, out.pixels.data() + size_t(row) * w * 4);
      std::free(reply);
    }
    return {};
  }

  std::mutex mutex_;
  x11::XcbConnection conn_;
  bool use_shm_;
  xcb_shm_seg_t seg_ = 0;
  uint8_t* seg_addr_ = nullptr;
  size_t seg_size_ = 0;
};

}  // namespace

std::shared_ptr<ScreenSource> make_x11_screen_source(bool use_shared_memory) {
  return std::make_shared<X11Screen>(use_shared_memory);
}

}  // namespace tl::platform
