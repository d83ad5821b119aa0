/* Destroys a window of another client a given time after it maps, as a window tool or a
 * script may at any moment: waits for the MapNotify of a top-level window whose title is
 * exactly TITLE, sleeps DELAY_US microseconds, destroys it (XDestroyWindow) and prints its
 * id. Prints "listening" once it watches, so that the caller can then make the window map.
 *
 *   destroy_after_map TITLE DELAY_US [TIMEOUT_S]
 *
 * Exit status 0 after a destroy, 2 when no such window mapped within TIMEOUT_S (20). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0; /* windows come and go while they are watched */
}

static int has_title(Display* display, Window window, const char* title) {
  char* name = NULL;
  int match = 0;
  if (XFetchName(display, window, &name) && name) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

/* Every window below `window` (the program's windows sit in the window manager's frames). */
static void watch_tree(Display* display, Window window) {
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  XSelectInput(display, window, StructureNotifyMask | SubstructureNotifyMask);
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) watch_tree(display, children[i]);
  if (children) XFree(children);
}

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s TITLE DELAY_US [TIMEOUT_S]\n", argv[0]);
    return 64;
  }
  const char* title = argv[1];
  const long delay_us = strtol(argv[2], NULL, 10);
  const double timeout_s = argc > 3 ? strtod(argv[3], NULL) : 20.0;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  /* New windows are watched from their CreateNotify on (before they can map), the ones
   * there now from here on. */
  watch_tree(display, DefaultRootWindow(display));
  XSync(display, False);
  printf("listening\n");
  fflush(stdout);

  const double end = now_s() + timeout_s;
  while (now_s() < end) {
    if (!XPending(display)) {
      struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask | SubstructureNotifyMask);
    } else if (event.type == ReparentNotify) {
      XSelectInput(display, event.xreparent.window, StructureNotifyMask | SubstructureNotifyMask);
    } else if (event.type == MapNotify && event.xmap.window == event.xmap.event &&
               has_title(display, event.xmap.window, title)) {
      if (delay_us > 0) usleep((useconds_t)delay_us);
      XDestroyWindow(display, event.xmap.window);
      XSync(display, False);
      printf("destroyed 0x%lx\n", (unsigned long)event.xmap.window);
      fflush(stdout);
      XCloseDisplay(display);
      return 0;
    }
  }
  XCloseDisplay(display);
  return 2;
}
