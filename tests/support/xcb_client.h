// A test's own X client on a connection of its own: reads what the X server and
// the window manager did with the program's windows. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace tl::testing {

class XcbClient {
 public:
  XcbClient() : c(xcb_connect(nullptr, nullptr)), screen(xcb_setup_roots_iterator(xcb_get_setup(c)).data) {}
  ~XcbClient() { xcb_disconnect(c); }
  XcbClient(const XcbClient&) = delete;
  XcbClient& operator=(const XcbClient&) = delete;

  xcb_atom_t intern(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  // The 32-bit values of a window property (empty when it is missing or of another format).
  std::vector<uint32_t> property(xcb_window_t w, const char* name, xcb_atom_t type) {
    std::vector<uint32_t> out;
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, intern(name), type, 0, 64), nullptr);
    if (r && r->format == 32) {
      auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
  }
  // The window manager's active window (0 without one).
  xcb_window_t active() {
    auto v = property(screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return v.empty() ? 0 : v[0];
  }
  bool viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return v;
  }
  void unmap(xcb_window_t w) {
    xcb_unmap_window(c, w);
    sync();
  }
  void destroy(xcb_window_t w) {
    xcb_destroy_window(c, w);
    sync();
  }
  // A round trip: every request sent before has reached the server.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  xcb_connection_t* c;
  xcb_screen_t* screen;
};

}  // namespace tl::testing
