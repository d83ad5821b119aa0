/*
 * Opens an XCB connection on demand and replaces it once it has failed. ensure() has to succeed
 * before atom() is used: it keeps a healthy connection, and otherwise drops the old one, connects
 * and looks up the default screen. The generation rises only after all of that worked.
 */
#include "platform/x11/xcb_connection.h"

#include <cstdlib>
#include <cstring>

#include "util/format.h"

namespace tl::platform::x11 {

XcbConnection::~XcbConnection() { reset(); }

void XcbConnection::reset() {
  if (conn_) xcb_disconnect(conn_);
  conn_ = nullptr;
  screen_ = nullptr;
}

Status XcbConnection::ensure() {
  if (conn_ && !xcb_connection_has_error(conn_)) return {};
  reset();
  int screen_number = 0;
  conn_ = xcb_connect(nullptr, &screen_number);
  if (!conn_ || xcb_connection_has_error(conn_)) {
    // Read before reset(), which frees the connection that holds the code.
    int code = conn_ ? xcb_connection_has_error(conn_) : -1;
    reset();
    const char* display = std::getenv("DISPLAY");
    return err(tl::format("cannot connect to the X display {} (error {})", display ? display : "(unset)", code));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    reset();
    return err("the X display has no screen");
  }
  screen_ = it.data;
  screen_number_ = screen_number;
  ++generation_;
  return {};
}

xcb_atom_t XcbConnection::atom(const char* name) {
  auto cookie = xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn_, cookie, nullptr);
  // No reply means the request failed; 0 is XCB's "no atom" value.
  if (!reply) return 0;
  xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

}  // namespace tl::platform::x11
