#include "capture/types.h"

#include <cmath>
#include <limits>

#include "util/format.h"

namespace tl::capture {

std::string_view debug_name(CaptureMode mode) { return mode == CaptureMode::Region ? "Region" : "Fullscreen"; }
std::string_view json_name(CaptureMode mode) { return mode == CaptureMode::Region ? "region" : "fullscreen"; }

namespace {
template <class T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(v);
}
}  // namespace

MonitorBounds MonitorBounds::from_logical(double x, double y, double width, double height) {
  return {saturate<int32_t>(x), saturate<int32_t>(y), saturate<uint32_t>(width), saturate<uint32_t>(height)};
}

std::string MonitorBounds::debug() const {
  return tl::format("MonitorBounds { x: {}, y: {}, width: {}, height: {} }", x, y, width, height);
}

}  // namespace tl::capture
