// Where the time between a capture shortcut and the frozen picture on screen goes.
//
// Off unless the environment variable TL_PRESS_TIMELINE names a file: then every
// press leaves one line there, "stage=<ns> stage=<ns> …", each the CLOCK_MONOTONIC
// time in nanoseconds when the stage was first reached after the press. That clock
// is the same in every process, so a benchmark outside the program lays the stages
// beside its own press and its own reading of the screen.
//
// Safe from any thread; when off, a mark costs one relaxed load.
#pragma once

#include <cstdint>

namespace tl::press_timeline {

enum class Stage : int {
  KeyRead,         // the key event read from the X server
  ThreadStart,     // the capture thread runs
  OverlayTold,     // "capture://started" handed to the overlay
  PointerKnown,    // pointer position and monitors known
  WindowsHidden,   // our own windows asked to hide
  WindowsUnmapped, // … and unmapped
  WindowsAway,     // … and what they covered repainted
  Grabbed,         // pixels read
  WindowsBack,     // our own windows shown again
  CapturedTold,    // "capture://captured" handed to the overlay
  Dimmed,          // the dimmed picture made
  Uploaded,        // the dimmed picture on the X server
  VisitBegin,      // the main thread begins the window calls
  VisitEnd,        // … and ends them
  Mapped,          // the selection window's MapNotify
  LayerDrawn,      // the frozen layer's first draw
  PageRevealed,    // the page's own drawing takes over
  Count
};

// Names as written in the line.
const char* stage_name(Stage stage);

bool enabled();
// A key event of a global shortcut was read (remembered for the next press).
void key_read();
// A capture starts: the earlier press's line is written (when it has not been), the
// marks start anew with the last key read and this moment as the thread's start.
void press();
// The first mark of `stage` since the press counts.
void mark(Stage stage);
// Writes the line of the current press (once).
void flush();

}  // namespace tl::press_timeline
