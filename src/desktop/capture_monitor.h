// Where the pointer is and the picture of the display under a point.
// `cursor_position_logical` waits for the main thread (no time limit) when called
// elsewhere; `capture_monitor_at` works on the calling thread through the
// platform's own X connection. Both are safe from any thread.
#pragma once

#include <cstdint>

#include "capture/types.h"
#include "platform/screen.h"
#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::desktop {

struct PointerPosition {
  double x = 0;  // logical points
  double y = 0;
  double scale = 1.0;  // device pixels per logical point (the primary monitor's)
};

// "kein Hauptbildschirm", "Mausposition nicht lesbar: {}" or the shell's text.
Result<PointerPosition> cursor_position_logical(shell::App& app);

// Rounded to the nearest integer, halves away from zero, saturated to 32 bits; NaN gives 0.
int32_t integer_coordinate(double v);

// The display containing the logical point (left and top edges inside, right and bottom
// outside; the first in the server's order) and its picture. Monitor rectangles are
// converted from device pixels by `scale` before the comparison.
// "kein Monitor unter dem Mauszeiger ({}, {}): Monitor not found", or the grab's text.
// With `still_window` (an X window id) the picture is held on the X server first, and
// dimmed there as that window's background (see `ScreenSource::hold_still`): `still` in
// the result, `image` empty until `read_held_picture`. When the server cannot, the
// picture is grabbed as without it.
Result<capture::CapturedMonitor> capture_monitor_at(platform::ScreenSource& screen, double scale, int32_t x, int32_t y,
                                                    uint64_t still_window = 0);
// Reads the held pixels into `captured.image` (the grab's text on failure).
Status read_held_picture(platform::ScreenSource& screen, capture::CapturedMonitor& captured);

}  // namespace tl::desktop
