// The frozen picture shown natively: right after a region capture the selection
// window comes up over the captured display with the picture, dimmed by half as
// the selection page dims it, before the page has fetched or decoded anything.
// The page's own drawing is revealed when it calls `selection_show` (it does so
// once its new frame is painted); hiding the window drops the native picture.
#pragma once

#include "capture/types.h"
#include "shell/frozen_layer.h"

namespace tl::shell {
class App;
}

namespace tl::selection {

// The picture's pixels for the frozen layer: every channel halved (black at 50 %
// over the picture), alpha dropped.
shell::FrozenPicture make_frozen_picture(const capture::RgbaPicture& picture);

// Lays the picture into the selection window's frozen layer, takes Esc for the selection
// `capture_id` (before the window maps: a press the moment the picture shows ends it),
// places the window over `bounds`, shows it (without the focus) and raises it to its
// level. True when the window came up; Esc is let go again when it did not. Safe from
// any thread. A shell without a frozen layer leaves the window and Esc alone (false):
// the page shows it as before.
bool show_frozen_picture(shell::App& app, const capture::RgbaPicture& picture, const capture::MonitorBounds& bounds,
                         uint64_t capture_id);
// The same with the picture held on the X server, dimmed there as the window's background
// already (`capture::CapturedMonitor::still`): the layer draws from it and owns it from now on.
bool show_frozen_still(shell::App& app, const platform::HeldStill& still, const capture::MonitorBounds& bounds,
                       uint64_t capture_id);

}  // namespace tl::selection
