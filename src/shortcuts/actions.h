// The eight global shortcuts: their settings keys and the fixed action of each.
// The table's order is the order of every apply, every failure list and every
// shortcut list in the pages. Constant data: safe from any thread.
#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "capture/types.h"

namespace tl::shortcuts {

enum class Corner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

// "TopLeft" ... (log lines).
std::string_view corner_name(Corner corner);
// "topLeft" ... (the payload of "overlay://corner").
std::string_view corner_json_name(Corner corner);

// Send the named event, with a null payload, to the window with that label.
struct Emit {
  std::string_view window;
  std::string_view event;
};
// Move the overlay to a corner: "overlay://corner" with the corner's JSON name.
struct CornerMove {
  Corner corner;
};
// Start a capture of the display under the pointer.
struct Capture {
  capture::CaptureMode mode;
};

using ShortcutAction = std::variant<Emit, CornerMove, Capture>;

struct ShortcutRow {
  std::string_view key;  // the member of the settings' `shortcuts` object
  ShortcutAction action;
};

extern const std::array<ShortcutRow, 8> SHORTCUT_ACTIONS;

inline constexpr std::string_view kOverlayToggle = "overlay://toggle";
inline constexpr std::string_view kOverlayInteract = "overlay://interact";
inline constexpr std::string_view kOverlayCorner = "overlay://corner";
inline constexpr std::string_view kShortcutsApplied = "shortcuts://applied";

}  // namespace tl::shortcuts
