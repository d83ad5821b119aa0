// One capture per press of a capture shortcut: ids, phases, the events
// "capture://started", "capture://captured", "capture://failed" and
// "selection://start", the 5 s watchdog, and the warm-up capture at start.
//
// `trigger_capture` runs on the press's own detached thread (never the main
// thread); the watchdog on its own. Safe from any thread; no lock is held
// while an event is sent, the screen is read or a selection is ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "capture/types.h"
#include "util/json.h"

namespace tl::shell {
class App;
}

namespace tl::capture {

inline constexpr int kSelectionShowTimeoutSecs = 5;
// The watchdog's wait: `kSelectionShowTimeoutSecs`, unless a test gave the selection page more
// room (a busy machine can keep a page from showing that long). Safe from any thread.
std::chrono::seconds selection_show_limit();
void set_selection_show_limit(std::chrono::seconds limit);  // tests
// After a press ended an open selection: the longest wait for the selection
// window's unmap to reach the server, then the pause for what lay below to repaint.
inline constexpr std::chrono::milliseconds kUnmapWaitLimit{1000};
inline constexpr std::chrono::milliseconds kUnmapSettle{60};

void trigger_capture(shell::App& app, CaptureMode mode);
// Starts `trigger_capture` on a new detached thread (what a shortcut press does).
void start_capture_thread(shell::App& app, CaptureMode mode);

// Event payloads are sent as compact JSON text with their members in a fixed order; each
// event is sent as one of capture `id`'s.
void send_to_overlay(shell::App& app, uint64_t id, const char* event, const OrderedJson& payload);
// The overlay's page did not take "capture://started" or "capture://captured" of capture `run`
// (the event was given up): if it is the latest capture, it ends once, as a failure the overlay
// shows: "capture://failed" with `kOverlayMissedCapture`, its selection (if open) failed before,
// told to the selection page only. While its picture is still being taken, the run ends it so
// once the picture is read. Other events and windows are left alone. Any thread, no lock held.
inline constexpr const char* kOverlayMissedCapture = "Overlay hat die Aufnahme nicht angenommen";
void on_event_given_up(shell::App& app, const std::string& label, const std::string& event, uint64_t run);
void selection_watchdog(shell::App& app, uint64_t capture_id);
void check_screen_capture_at_start(shell::App& app);

}  // namespace tl::capture
