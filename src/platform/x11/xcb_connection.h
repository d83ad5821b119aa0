// A private XCB connection to $DISPLAY for threads other than the main thread
// (GTK's own connection is used only by the main thread). Errors come back with
// each reply, so no process-wide error handler is involved. Not thread safe:
// its owner serialises calls.
#pragma once

#include <cstdint>
#include <string>

#include <xcb/xcb.h>

#include "util/result.h"

namespace tl::platform::x11 {

class XcbConnection {
 public:
  XcbConnection() = default;
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  // Connects when there is no healthy connection yet.
  Status ensure();
  void reset();
  xcb_connection_t* get() const { return conn_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_ ? screen_->root : 0; }
  // The number of the screen `screen()` is (the N in ":0.N").
  int screen_number() const { return screen_number_; }
  // Counts successful connects, so owners notice a new connection.
  uint64_t generation() const { return generation_; }
  // 0 when the atom cannot be interned.
  xcb_atom_t atom(const char* name);

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace tl::platform::x11
