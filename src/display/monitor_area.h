// The usable area of the monitor under the pointer or of the overlay's monitor,
// in logical points (`MonitorArea`). Command bodies; the monitor and pointer
// queries wait for the main thread without a time limit. Safe from any thread.
#pragma once

#include <vector>

#include "shell/geometry.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::display {

// {"workArea":{"x":…,"y":…,"width":…,"height":…},"scaleFactor":1.0}
// Members in this order: the page reads the same value, the order shows only in the bytes.
OrderedJson monitor_area_json(const shell::Monitor& monitor);

// The first monitor containing the point (left and top edges inside, right and bottom outside;
// NaN matches none), or null.
const shell::Monitor* monitor_at(const std::vector<shell::Monitor>& monitors, double x, double y);

// "Kein Monitor unter dem Mauszeiger ({}, {})." and the shell's texts.
Result<OrderedJson> cursor_area(shell::App& app);
// "Overlay-Fenster fehlt.", "Kein Monitor für das Overlay-Fenster gefunden." and the shell's texts.
Result<OrderedJson> window_area(shell::App& app);

// Shortest text that reads back to the same double; no fraction when whole (512, 512.5, -3).
std::string number_text(double v);

}  // namespace tl::display
