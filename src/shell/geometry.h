// Positions and sizes. Window and monitor geometry is in logical points
// (device pixels divided by the scale factor); pictures are in pixels.
#pragma once

#include <cstdint>

namespace tl::shell {

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Monitor {
  LogicalRect bounds;      // the whole monitor
  LogicalRect work_area;   // without panels and docks
  double scale_factor = 1.0;
  bool primary = false;
};

}  // namespace tl::shell
