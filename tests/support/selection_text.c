/* What a paste would insert: asks the owner of an X selection for its text and prints it.
 *
 *   selection_text [PRIMARY|CLIPBOARD]   (PRIMARY: what a middle click pastes)
 *
 * Asks for UTF8_STRING and writes the bytes as they come to standard output; a large text
 * comes in parts (INCR). Exit status 0 with the text, 1 when the selection has no owner or the
 * owner refuses it, 2 when no answer came within a minute. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The next event of `type` for `window`, or 0 when none came before `deadline`. */
static int next_event(Display* d, Window window, int type, double deadline, XEvent* event) {
  for (;;) {
    while (XPending(d)) {
      XNextEvent(d, event);
      if (event->type == type && event->xany.window == window) return 1;
    }
    double left = deadline - now();
    if (left <= 0) return 0;
    struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, (int)(left * 1000) + 1);
  }
}

/* Reads and deletes `property` of `window`; writes its bytes. Returns its length, -1 for INCR. */
static long take_property(Display* d, Window window, Atom property, Atom incr) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, window, property, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return 0;
  long length = -1;
  if (type != incr) {
    length = (long)(count * (unsigned long)(format / 8));
    fwrite(data, 1, (size_t)length, stdout);
  }
  if (data) XFree(data);
  return length;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "PRIMARY";
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  Atom selection = XInternAtom(d, name, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom property = XInternAtom(d, "TL_SELECTION_TEXT", False);
  Atom incr = XInternAtom(d, "INCR", False);
  if (XGetSelectionOwner(d, selection) == None) return 1;
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, window, PropertyChangeMask);
  XConvertSelection(d, selection, utf8, property, window, CurrentTime);
  XFlush(d);
  double deadline = now() + 60;
  XEvent event;
  if (!next_event(d, window, SelectionNotify, deadline, &event)) return 2;
  if (event.xselection.property == None) return 1;
  if (take_property(d, window, property, incr) >= 0) return 0;
  /* INCR: deleting the property asked for the first part; each new value is the next one, an
   * empty one ends the text. */
  for (;;) {
    do {
      if (!next_event(d, window, PropertyNotify, deadline, &event)) return 2;
    } while (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue);
    if (take_property(d, window, property, incr) == 0) return 0;
  }
}
