/*
 * Supplies the constant data of the global shortcuts. An apply walks the table by index, and each
 * registered handler keeps a pointer to its row, whose action variant decides what a press does.
 */
#include "shortcuts/actions.h"

namespace tl::shortcuts {

// When two rows read the same hotkey, the earlier one claims it and the later one is refused, so
// reordering changes which shortcut fails.
const std::array<ShortcutRow, 8> SHORTCUT_ACTIONS = {{
    {"fullscreen", Capture{capture::CaptureMode::Fullscreen}},
    {"region", Capture{capture::CaptureMode::Region}},
    {"toggleOverlay", Emit{"overlay", kOverlayToggle}},
    {"interact", Emit{"overlay", kOverlayInteract}},
    {"cornerTopLeft", CornerMove{Corner::TopLeft}},
    {"cornerTopRight", CornerMove{Corner::TopRight}},
    {"cornerBottomLeft", CornerMove{Corner::BottomLeft}},
    {"cornerBottomRight", CornerMove{Corner::BottomRight}},
}};

std::string_view corner_name(Corner corner) {
  switch (corner) {
    case Corner::TopLeft: return "TopLeft";
    case Corner::TopRight: return "TopRight";
    case Corner::BottomLeft: return "BottomLeft";
    case Corner::BottomRight: return "BottomRight";
  }
  // Reached only by a value outside the enum; it keeps such a call from running off the end.
  return "TopLeft";
}

std::string_view corner_json_name(Corner corner) {
  switch (corner) {
    case Corner::TopLeft: return "topLeft";
    case Corner::TopRight: return "topRight";
    case Corner::BottomLeft: return "bottomLeft";
    case Corner::BottomRight: return "bottomRight";
  }
  return "topLeft";
}

}  // namespace tl::shortcuts
