// Internal to the GTK shell: the teardown of a window whose native window another client
// destroyed. GTK destroys such a window at once; when a restyle of it was pending (as during
// a resize or a change of focus), dropping that restyle's frame callback asks for the frame
// clock that GDK already dropped with the native window, and GLib reports it ("invalid (NULL)
// pointer instance", then the failed assertions "g_signal_handler_disconnect: assertion
// 'G_TYPE_CHECK_INSTANCE (instance)' failed" and "gdk_frame_clock_end_updating: assertion
// 'GDK_IS_FRAME_CLOCK (frame_clock)' failed"). Nothing of the program touches the gone
// clock, and nothing is wrong: only these lines are dropped, only during that teardown.
#pragma once

namespace tl::shell::gtk {

// Main thread, from the window's destroy-event: the teardown GTK does next, in the same event,
// reports nothing of the gone frame clock. Ends by itself once the event is handled.
void quiet_gone_window_teardown();

}  // namespace tl::shell::gtk
