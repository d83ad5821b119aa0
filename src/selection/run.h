// The selection run: showing the selection window over the captured display,
// the global Esc while a selection is open, and ending a selection exactly once,
// whoever ends it (page, Esc, a new capture press, an unreachable window, the
// watchdog).
//
// `selection_show` and `selection_finish` are command bodies run on the main
// thread. `finish_selection`, `cancel_selection_on_escape` and the Esc
// register/release are safe from any thread. No lock is held while a window,
// the hotkey service, the foreground calls or an event delivery run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "selection/types.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell {
class App;
class Window;
}  // namespace tl::shell

namespace tl::selection {

// Shows the calling window over capture `id`'s display; answers null.
Result<Json> selection_show(shell::App& app, const std::string& caller_label, uint64_t id);
// Ends that selection with `result`; true when this call ended it.
Result<bool> selection_finish(shell::App& app, const std::string& caller_label, uint64_t id, SelectionResult result);

// Who hears of a selection's end: both pages, or the selection page alone when the overlay's
// page never took that capture (it is told of the capture's failure instead).
enum class EndNotice { OverlayAndSelection, SelectionOnly };

// The one place a selection ends: phase back to idle, Esc released, window hidden,
// focus handed back, "selection://end" to `overlay` then `selection` (or to `selection`
// alone). False (and nothing sent) when that selection is not the open one.
bool finish_selection(shell::App& app, uint64_t id, SelectionResult result,
                      EndNotice notice = EndNotice::OverlayAndSelection);

// Esc released, the selection window hidden, the focus handed back (the foreground slot
// emptied): when a selection ends, after a show that failed, and when the window came up
// with the frozen picture for a capture that then failed.
void take_down(shell::App& app);

void register_escape_shortcut(shell::App& app, uint64_t id);
void release_escape_shortcut(shell::App& app);
void cancel_selection_on_escape(shell::App& app, uint64_t id);
// How long an Esc waits for a selection whose window is up before its capture ended.
inline constexpr std::chrono::milliseconds kEscapeWaitForSelection{2000};

// Position, then size (the size is not tried when the position fails).
Status place_window(shell::Window& window, int32_t x, int32_t y, uint32_t width, uint32_t height);

// "?" without a start; otherwise whole milliseconds since it ("0" when the clock reads earlier).
std::string format_elapsed_ms(std::optional<std::chrono::steady_clock::time_point> start);

}  // namespace tl::selection
