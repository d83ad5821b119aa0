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
// With `still_window` (an X window id), the picture also becomes that window's dimmed
// background on the X server (see `ScreenSource::grab_with_still`; `still` in the result).
Result<capture::CapturedMonitor> capture_monitor_at(platform::ScreenSource& screen, double scale, int32_t x, int32_t y,
                                                    uint64_t still_window = 0);

}  // namespace tl::desktop
