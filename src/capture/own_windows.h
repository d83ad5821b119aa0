// The program's own windows out of its own pictures. X11 has no way to keep a
// window out of a screen grab, so for the time of a grab the program's windows
// that are on screen (`main`, `overlay`, `selection`) leave it: they are hidden,
// the grab waits until their unmap reached the server and, when something other
// than the server repaints the area they uncovered (another client's window lies
// under it, or a compositing manager runs), until that repaint is done (bounded
// by `kRepaintWaitLimit`); the root's background the server paints itself during
// the unmap. Afterwards they come back where and as they were, without taking
// the focus from the window the user works in (a window of ours that had the
// focus gets it back). With none of them on screen nothing is hidden and
// nothing waited for.
//
// Construct and destroy on a thread other than the main thread (the window
// calls wait for it); the grab happens in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace tl::shell {
class App;
class Window;
}  // namespace tl::shell

namespace tl::capture {

// The longest wait for the uncovered area to be repainted once our windows are unmapped.
inline constexpr std::chrono::milliseconds kRepaintWaitLimit{50};
// How often the uncovered area is read while waiting, and how many equal reads in a row
// end the wait early (the windows beneath have repainted).
inline constexpr std::chrono::milliseconds kRepaintPoll{4};
inline constexpr int kRepaintQuietReads = 2;
// The longest wait for one window's unmap to reach the X server.
inline constexpr std::chrono::milliseconds kOwnUnmapWaitLimit{1000};

class OwnWindowsAway {
 public:
  explicit OwnWindowsAway(shell::App& app);
  ~OwnWindowsAway();  // brings the windows back
  OwnWindowsAway(const OwnWindowsAway&) = delete;
  OwnWindowsAway& operator=(const OwnWindowsAway&) = delete;

  // How many windows left the screen.
  size_t hidden() const { return hidden_.size(); }
  // Whether the grab waited for others to repaint the area our windows left.
  bool waited_for_repaint() const { return waited_for_repaint_; }

 private:
  struct Hidden {
    std::shared_ptr<shell::Window> window;
    uint64_t id;
  };
  shell::App& app_;
  std::vector<Hidden> hidden_;
  std::shared_ptr<shell::Window> focused_;  // ours and active before the grab
  bool waited_for_repaint_ = false;
};

}  // namespace tl::capture
