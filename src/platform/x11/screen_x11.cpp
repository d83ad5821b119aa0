// Screen pixels over a private XCB connection: MIT-SHM with one segment kept
// between grabs (grown when a larger grab needs it), plain GetImage when the
// server offers no shared memory or the shared grab fails. The two pixmaps of a
// held still are kept on the server from one still to the next.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include "platform/screen.h"
#include "platform/spare_picture.h"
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
  ~X11Screen() override {
    drop_still_pixmaps();
    drop_segment();
  }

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
    std::lock_guard lock(mutex_);
    if (auto s = ready_for(x, y, width, height); !s) return err(s.error());
    return read_pixels(conn_.root(), x, y, width, height);
  }

  Result<uint64_t> fingerprint(int32_t x, int32_t y, uint32_t width, uint32_t height) override {
    std::lock_guard lock(mutex_);
    if (auto s = ready_for(x, y, width, height); !s) return err(s.error());
    if (use_shm_ && read_into_segment(conn_.root(), x, y, width, height))
      return digest(seg_addr_, size_t(width) * height * 4);
    auto picture = read_pixels(conn_.root(), x, y, width, height);
    if (!picture) return err(picture.error());
    return digest(picture->pixels.data(), picture->pixels.size());
  }

  Result<HeldStill> hold_still(int32_t x, int32_t y, uint32_t width, uint32_t height, uint64_t window) override {
    std::lock_guard lock(mutex_);
    if (auto s = ready_for(x, y, width, height); !s) return err(s.error());
    return copy_and_dim(x, y, width, height, xcb_window_t(window));
  }

  Result<RgbaPicture> read_still(const HeldStill& still) override {
    std::lock_guard lock(mutex_);
    if (auto s = ready_for(0, 0, still.width, still.height); !s) return err(s.error());
    return read_pixels(xcb_pixmap_t(still.source), 0, 0, still.width, still.height);
  }

 private:
  Status ready_for(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    if (conn_.get() && xcb_connection_has_error(conn_.get())) {  // gone with its connection
      forget_segment();
      formats_.clear();
      pixmaps_ = {};
    }
    if (auto s = conn_.ensure(); !s) return err(s.error());
    if (width == 0 || height == 0 || width > 32767 || height > 32767 || x < -32768 || x > 32767 || y < -32768 ||
        y > 32767)
      return err(tl::format("cannot read {}x{} pixels at {},{}", width, height, x, y));
    return check_format();
  }

  Result<RgbaPicture> read_pixels(xcb_drawable_t drawable, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    RgbaPicture picture = spare_.take(width, height);
    if (use_shm_) {
      if (grab_shm(drawable, x, y, width, height, picture)) return picture;
      TL_WARN(kTarget, "shared-memory screen read failed; reading pixels without it");
      use_shm_ = false;
      drop_segment();
    }
    if (auto s = grab_plain(drawable, x, y, width, height, picture); !s) return err(s.error());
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

  bool grab_shm(xcb_drawable_t drawable, int32_t x, int32_t y, uint32_t w, uint32_t h, RgbaPicture& out) {
    if (!read_into_segment(drawable, x, y, w, h)) return false;
    bgrx_to_rgba(seg_addr_, size_t(w) * 4, w, h, out.pixels.data());
    return true;
  }

  bool read_into_segment(xcb_drawable_t drawable, int32_t x, int32_t y, uint32_t w, uint32_t h) {
    xcb_connection_t* c = conn_.get();
    const size_t bytes = size_t(w) * h * 4;
    // Keep the segment large enough for the whole screen so grabs of any monitor reuse it.
    size_t want = std::max(bytes, size_t(conn_.screen()->width_in_pixels) * conn_.screen()->height_in_pixels * 4);
    if (!ensure_segment(want)) return false;
    xcb_generic_error_t* e = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        c, xcb_shm_get_image(c, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u,
                             XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        &e);
    if (!reply) {
      std::free(e);
      return false;
    }
    std::free(reply);
    return true;
  }

  // The screen rectangle copied into a pixmap on the server (the source), then into a
  // pixmap of the window's depth and visual with black at half strength laid over it,
  // which becomes the window's background. Nothing crosses the connection but requests.
  Result<HeldStill> copy_and_dim(int32_t x, int32_t y, uint32_t w, uint32_t h, xcb_window_t window) {
    xcb_connection_t* c = conn_.get();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const uint8_t depth = geometry ? geometry->depth : 0;
    const xcb_visualid_t visual = attributes ? attributes->visual : 0;
    std::free(geometry);
    std::free(attributes);
    if (!depth || !visual) return err("the window for the still is gone");
    const xcb_render_pictformat_t screen_format = format_of(conn_.screen()->root_visual);
    const xcb_render_pictformat_t window_format = format_of(visual);
    if (!screen_format || !window_format) return err("the X server cannot composite the still");

    HeldStill still;
    still.width = w;
    still.height = h;
    if (pixmaps_.width != w || pixmaps_.height != h || pixmaps_.depth != depth) {
      drop_still_pixmaps();
      pixmaps_ = {xcb_generate_id(c), xcb_generate_id(c), w, h, depth};
      xcb_create_pixmap(c, conn_.screen()->root_depth, pixmaps_.source, conn_.root(), uint16_t(w), uint16_t(h));
      xcb_create_pixmap(c, depth, pixmaps_.background, window, uint16_t(w), uint16_t(h));
    }
    const xcb_pixmap_t source = pixmaps_.source, background = pixmaps_.background;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const xcb_render_picture_t from = xcb_generate_id(c), to = xcb_generate_id(c);
    const uint32_t through_windows = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_create_gc(c, gc, source, XCB_GC_SUBWINDOW_MODE, &through_windows);
    xcb_copy_area(c, conn_.root(), source, gc, int16_t(x), int16_t(y), 0, 0, uint16_t(w), uint16_t(h));
    xcb_render_create_picture(c, from, source, screen_format, 0, nullptr);
    xcb_render_create_picture(c, to, background, window_format, 0, nullptr);
    // A plain copy where the pixels agree: the same visual, or another visual of the same depth
    // with the same picture format (GTK may give the window one). A composite converting the
    // format is many times slower: at 3840x2160 up to 200 ms instead of about 12.
    if (depth == conn_.screen()->root_depth && (visual == conn_.screen()->root_visual || window_format == screen_format))
      xcb_copy_area(c, source, background, gc, 0, 0, 0, 0, uint16_t(w), uint16_t(h));
    else
      xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, from, XCB_NONE, to, 0, 0, 0, 0, 0, 0, uint16_t(w), uint16_t(h));
    xcb_free_gc(c, gc);
    const xcb_render_color_t half_black{0, 0, 0, 0x8000};
    const xcb_rectangle_t all{0, 0, uint16_t(w), uint16_t(h)};
    xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_OVER, to, half_black, 1, &all);
    xcb_render_free_picture(c, from);
    xcb_render_free_picture(c, to);
    const uint32_t value = background;
    // The checked request waits for the server: the background is there before anyone maps the window.
    xcb_generic_error_t* e =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_BACK_PIXMAP, &value));
    if (e) {
      std::string text = tl::format("X error {} while laying the still", int(e->error_code));
      std::free(e);
      drop_still_pixmaps();
      xcb_flush(c);
      return err(text);
    }
    still.source = source;
    still.background = background;
    return still;
  }

  // A still's two pixmaps are made once and written over by each still after it: a
  // full-screen pixmap the server has just allocated costs it page faults on first
  // touch (about 35 ms for 8 MB at 1920x1080 on Xvfb, against 2 ms for one it has
  // written before), twice on every press. They go when the size or depth changes.
  void drop_still_pixmaps() {
    if (pixmaps_.source && conn_.get() && !xcb_connection_has_error(conn_.get())) {
      xcb_free_pixmap(conn_.get(), pixmaps_.source);
      xcb_free_pixmap(conn_.get(), pixmaps_.background);
      xcb_flush(conn_.get());
    }
    pixmaps_ = {};
  }

  // The picture format of a visual (0 without RENDER); asked once per connection.
  xcb_render_pictformat_t format_of(xcb_visualid_t visual) {
    xcb_connection_t* c = conn_.get();
    if (formats_.empty()) {
      formats_[0] = 0;  // asked
      const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
      if (!render || !render->present) return 0;
      auto* reply = xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
      if (!reply) return 0;
      for (auto s = xcb_render_query_pict_formats_screens_iterator(reply); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
          for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
            formats_[v.data->visual] = v.data->format;
      std::free(reply);
    }
    auto it = formats_.find(visual);
    return it == formats_.end() ? 0 : it->second;
  }

  Status grab_plain(xcb_drawable_t drawable, int32_t x, int32_t y, uint32_t w, uint32_t h, RgbaPicture& out) {
    xcb_connection_t* c = conn_.get();
    // One request per band of rows keeps each reply well below the protocol's limits.
    const uint32_t band = std::max<uint32_t>(1, uint32_t((16u << 20) / (size_t(w) * 4)));
    for (uint32_t row = 0; row < h; row += band) {
      uint32_t rows = std::min(band, h - row);
      xcb_generic_error_t* e = nullptr;
      auto* reply = xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(x), int16_t(y + int32_t(row)),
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
  std::map<xcb_visualid_t, xcb_render_pictformat_t> formats_;
  bool use_shm_;
  xcb_shm_seg_t seg_ = 0;
  uint8_t* seg_addr_ = nullptr;
  size_t seg_size_ = 0;
  struct StillPixmaps {
    xcb_pixmap_t source = 0, background = 0;
    uint32_t width = 0, height = 0;
    uint8_t depth = 0;
  } pixmaps_;
  SparePicture spare_;  // last: its maker ends before the rest goes
};

}  // namespace

std::shared_ptr<ScreenSource> make_x11_screen_source(bool use_shared_memory) {
  return std::make_shared<X11Screen>(use_shared_memory);
}

}  // namespace tl::platform
