// Internal to the GTK shell: pointer input held for a window whose page cannot take
// it yet. A window that comes up with its frozen layer is on screen before its page
// has drawn; a press, drag or right click made on it then would reach a page that
// ignores it. Such input is held, in order, and handed to the page when it is
// revealed, as if it came then; it is dropped when the window hides first. A button
// still held at the hand-over keeps its moves and its release going to the page.
//
// Main thread only.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace tl::shell::gtk {

// From now on, pointer events of the top-level `window` wait for `page`, its web
// view (buttons, wheel and moves; a run of moves is kept as its last one).
void hold_pointer(GtkWidget* window, GtkWidget* page);
// Stops holding for this window: the held events go to its page in their order
// (`hand_over`) or are dropped. A window that holds nothing: nothing.
void release_pointer(GtkWidget* window, bool hand_over);

}  // namespace tl::shell::gtk
