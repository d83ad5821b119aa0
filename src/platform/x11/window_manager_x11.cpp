// The active window and its hand-back over a private XCB connection (EWMH:
// _NET_ACTIVE_WINDOW, _NET_WM_PID).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_manager.h"
#include "platform/x11/xcb_connection.h"
#include "util/format.h"

namespace tl::platform {

namespace {

// Asks the X server about windows and asks the window manager to activate one. Each public method
// takes the mutex, checks the connection, and then uses private helpers that expect the lock to be
// held and lock nothing themselves. The connection check also looks up the atoms again when the
// connection has changed, so it has to come before any use of them. A window that vanishes between
// two requests shows up as a missing reply, which the helpers turn into an empty, zero or false
// result.
class X11WindowManager : public WindowManager {
 public:
  std::optional<ActiveWindow> active_window() override {
    std::lock_guard lock(mutex_);
    if (!ready()) return std::nullopt;
    // A missing property and a stored window id of 0 both end as no active window.
    auto active = property_u32(conn_.root(), net_active_window_, XCB_ATOM_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    auto pid = pid_of(*active);
    if (!pid) return std::nullopt;
    return ActiveWindow{*active, *pid};
  }

  bool activate(const ActiveWindow& w) override {
    std::lock_guard lock(mutex_);
    // X window ids have 32 bits, but the caller's field has 64. Without the range check the casts
    // below would cut 0x100000005 down to 5, another window's id.
    if (!ready() || w.window == 0 || w.window > 0xFFFFFFFFull) return false;
    auto pid = pid_of(xcb_window_t(w.window));
    if (!pid || *pid != w.pid) return false;  // gone, or the id now belongs to someone else
    // The message carries a server timestamp, which window managers may compare with the latest
    // user activity before they let a window take the focus.
    auto time = server_time();
    if (!time) return false;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(w.window);
    ev.type = net_active_window_;
    ev.data.data32[0] = 2;  // source indication: a pager or other tool acting for the user
    ev.data.data32[1] = *time;
    ev.data.data32[2] = 0;
    // The event goes to the root with the substructure masks, because that is where a window
    // manager listens for such requests. A true result means the request left on a working
    // connection, not that the window has become active.
    xcb_send_event(conn_.get(), 0, conn_.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_.get());
    return !xcb_connection_has_error(conn_.get());
  }

  bool wait_unmapped(uint64_t window, std::chrono::milliseconds limit) override {
    // Taken before the first lock, so time spent waiting for another call counts towards the
    // limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Under a reparenting window manager the frame (with its decorations) leaves the
    // screen a little after the window itself: wait for both.
    xcb_window_t frame = 0;
    {
      // The frame is looked up once, before polling: when the window is withdrawn or destroyed,
      // its parent chain may no longer lead to the frame.
      std::lock_guard lock(mutex_);
      if (!ready()) return false;
      frame = top_level(xcb_window_t(window));
    }
    while (true) {
      {
        // The lock is taken anew for each look and released during the sleep, so calls from other
        // threads get their turn.
        std::lock_guard lock(mutex_);
        if (!ready()) return false;
        if (!viewable_locked(window) && (frame == 0 || !viewable_locked(frame))) return true;
      }
      // Tested after the look, so even a limit of zero checks the windows once.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  bool viewable(uint64_t window) override {
    std::lock_guard lock(mutex_);
    // Needs no atoms, so a working connection is enough here.
    return window != 0 && window <= 0xFFFFFFFFull && conn_.ensure() && viewable_locked(window);
  }

  CompositingManager compositing_manager() override {
    std::lock_guard lock(mutex_);
    // Does not ask for the window manager's atoms: lacking those must not hide the answer about
    // the compositor.
    if (!connected()) return CompositingManager::NoConnection;
    if (cm_selection_ == 0) return CompositingManager::NoSelectionAtom;
    xcb_generic_error_t* e = nullptr;
    auto* reply =
        xcb_get_selection_owner_reply(conn_.get(), xcb_get_selection_owner(conn_.get(), cm_selection_), &e);
    std::free(e);
    if (!reply) return CompositingManager::RequestFailed;
    const bool owned = reply->owner != XCB_NONE;
    std::free(reply);
    return owned ? CompositingManager::Runs : CompositingManager::NotRunning;
  }

  bool others_under(const ScreenArea& area, std::span<const uint64_t> ours) override {
    std::lock_guard lock(mutex_);
    if (!ready()) return true;
    xcb_connection_t* c = conn_.get();
    // Our windows and everything holding them up to the root (a frame of the window manager).
    std::vector<xcb_window_t> mine;
    for (uint64_t id : ours) {
      if (id == 0 || id > 0xFFFFFFFFull) continue;
      // Climbs from each window to just below the root, recording every step. For window 5 inside
      // frame 9, both 5 and 9 are recorded, and it is 9 that appears among the root's children.
      // The cap of 64 counts entries for all ids together and bounds the climb.
      for (xcb_window_t w = xcb_window_t(id); w != 0 && w != conn_.root() && mine.size() < 64;) {
        mine.push_back(w);
        xcb_generic_error_t* e = nullptr;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), &e);
        std::free(e);
        if (!tree) break;
        w = tree->parent;
        std::free(tree);
      }
    }
    xcb_generic_error_t* e = nullptr;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, conn_.root()), &e);
    std::free(e);
    if (!tree) return true;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Copied, because the children pointer refers to memory inside the reply that is freed next.
    std::vector<xcb_window_t> top(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    // All questions first, then the answers: one round trip for the whole desktop.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    attributes.reserve(top.size()), geometries.reserve(top.size());
    for (xcb_window_t w : top) {
      attributes.push_back(xcb_get_window_attributes(c, w));
      geometries.push_back(xcb_get_geometry(c, w));
    }
    bool found = false;
    // Runs to the end even after a hit, since every request sent above has a reply to collect and
    // free.
    for (size_t i = 0; i < top.size(); ++i) {
      xcb_generic_error_t* ea = nullptr;
      xcb_generic_error_t* eg = nullptr;
      auto* attrs = xcb_get_window_attributes_reply(c, attributes[i], &ea);
      auto* geometry = xcb_get_geometry_reply(c, geometries[i], &eg);
      std::free(ea), std::free(eg);
      // Gone since the list was read, not on screen, or input only: paints nothing.
      const bool paints = attrs && geometry && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
                          attrs->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
      bool is_mine = false;
      for (xcb_window_t m : mine) is_mine = is_mine || m == top[i];
      if (paints && !is_mine && !found) {
        const int64_t border = geometry->border_width;
        // X gives the outer corner, but a width and height without the border. At x 100, width 200
        // and border 2, the window covers 100 up to but not including 304.
        found = area.intersects({geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border});
      }
      std::free(attrs), std::free(geometry);
    }
    return found;
  }

 private:
  // A healthy connection, with the atoms interned for it (each 0 where that failed).
  bool connected() {
    if (!conn_.ensure()) return false;
    if (conn_.generation() != atoms_for_) {
      net_active_window_ = conn_.atom("_NET_ACTIVE_WINDOW");
      net_wm_pid_ = conn_.atom("_NET_WM_PID");
      cm_selection_ = conn_.atom(tl::format("_NET_WM_CM_S{}", conn_.screen_number()).c_str());
      // The helper window ended with the connection that made it; 0 makes server_time() create
      // another.
      time_window_ = 0;
      atoms_for_ = conn_.generation();
    }
    return true;
  }

  // Connected, with the window manager's atoms.
  bool ready() { return connected() && net_active_window_ != 0 && net_wm_pid_ != 0; }

  // The child of the root that holds the window (its frame), 0 when that is the window itself.
  xcb_window_t top_level(xcb_window_t w) {
    const xcb_window_t start = w;
    // With window 5 in 7 in 9 under the root, the result is 9. A failed query or more than 16
    // levels also gives 0, and wait_unmapped() then watches the window alone.
    for (int depth = 0; depth < 16; ++depth) {
      xcb_generic_error_t* e = nullptr;
      auto* tree = xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), w), &e);
      std::free(e);
      if (!tree) return 0;
      xcb_window_t parent = tree->parent;
      std::free(tree);
      if (parent == conn_.root() || parent == 0) return w == start ? 0 : w;
      w = parent;
    }
    return 0;
  }

  // Separate from viewable() because the mutex is not recursive and wait_unmapped() already holds
  // it. The viewable map state covers the ancestors too.
  bool viewable_locked(uint64_t window) {
    xcb_generic_error_t* e = nullptr;
    auto* attrs =
        xcb_get_window_attributes_reply(conn_.get(), xcb_get_window_attributes(conn_.get(), xcb_window_t(window)), &e);
    std::free(e);
    if (!attrs) return false;  // gone
    bool viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    return viewable;
  }

  std::optional<uint32_t> property_u32(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    xcb_generic_error_t* e = nullptr;
    auto* reply =
        xcb_get_property_reply(conn_.get(), xcb_get_property(conn_.get(), 0, w, property, type, 0, 1), &e);
    std::free(e);
    if (!reply) return std::nullopt;
    std::optional<uint32_t> out;
    // A missing property has format 0, and one of another type comes back without its value, so
    // both fail this test.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
      out = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return out;
  }

  // _NET_WM_PID of the window or of the nearest ancestor that has one.
  std::optional<int64_t> pid_of(xcb_window_t w) {
    // Stops below the root, so a process id set on the root itself is not taken for the window's.
    for (int depth = 0; depth < 16 && w != 0 && w != conn_.root(); ++depth) {
      if (auto pid = property_u32(w, net_wm_pid_, XCB_ATOM_CARDINAL)) return int64_t(*pid);
      xcb_generic_error_t* e = nullptr;
      auto* tree = xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), w), &e);
      std::free(e);
      if (!tree) return std::nullopt;
      w = tree->parent;
      std::free(tree);
    }
    return std::nullopt;
  }

  // The server's current time: a property change on a window of our own reports it.
  std::optional<uint32_t> server_time() {
    xcb_connection_t* c = conn_.get();
    // Made on first use and kept for the connection. It is never mapped, so it does not appear on
    // screen, and it selects property changes because the time arrives in such an event.
    if (time_window_ == 0) {
      time_window_ = xcb_generate_id(c);
      uint32_t mask = XCB_CW_EVENT_MASK;
      uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, time_window_, conn_.root(), -1, -1, 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, mask, values);
    }
    // Appending zero bytes leaves the property's content as it was, yet the server still reports a
    // change with its time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, time_window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    // The caller holds the mutex throughout, so a silent server can hold up other calls for about
    // two seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      xcb_generic_event_t* ev = xcb_poll_for_event(c);
      if (!ev) {
        if (xcb_connection_has_error(c)) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      std::optional<uint32_t> time;
      // The top bit marks events sent by another client and is masked off before comparing: 0x9C
      // becomes 0x1C, which is PropertyNotify. Events that do not match are freed and dropped.
      if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (p->window == time_window_) time = p->time;
      }
      std::free(ev);
      if (time) return time;
    }
    return std::nullopt;
  }

  std::mutex mutex_;
  x11::XcbConnection conn_;
  // The connection generation to which the atoms and the helper window below belong.
  uint64_t atoms_for_ = 0;
  xcb_atom_t net_active_window_ = 0;
  xcb_atom_t net_wm_pid_ = 0;
  xcb_atom_t cm_selection_ = 0;
  xcb_window_t time_window_ = 0;
};

}  // namespace

std::shared_ptr<WindowManager> make_x11_window_manager() { return std::make_shared<X11WindowManager>(); }

}  // namespace tl::platform
