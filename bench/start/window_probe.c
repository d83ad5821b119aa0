/* Watches for a top-level window of a given title from outside the program and
 * prints, in milliseconds after a start instant (CLOCK_MONOTONIC), when it was
 * mapped, when its pixels first held anything but one flat colour (first paint)
 * and when they first matched what the window finally shows (visually complete:
 * at least 99.5% of the pixels equal to the last frame seen).
 *
 *   window_probe <title> <start_ns> <watch_seconds_after_map>
 *
 * Pixels are read back from the X server (no compositing manager: what is read is
 * what is on the screen). Output lines: "mapped 612", "first_paint 1830",
 * "complete 2210"; -1 when not seen. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

/* The first viewable window with this title (a program may have unmapped ones of the
 * same name, such as its client leader). */
static Window find_titled(Display* d, Window w, const char* title, int depth) {
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  if (depth > 3) return 0;
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_titled(d, kids[i], title, depth + 1);
  if (kids) XFree(kids);
  return found;
}

typedef struct {
  int64_t at;
  uint32_t* pixels;
} Frame;

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: window_probe <title> <start_ns> <watch_seconds>\n");
    return 2;
  }
  const char* title = argv[1];
  int64_t start = strtoll(argv[2], NULL, 10);
  int64_t watch = (int64_t)(atof(argv[3]) * 1e9);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  Window win = 0;
  int64_t mapped = -1, first_paint = -1, deadline = now_ns() + 60LL * 1000000000;
  int w = 0, h = 0;
  Frame frames[512];
  int nframes = 0;
  uint64_t last_hash = 0;
  while (now_ns() < deadline) {
    if (!win) win = find_titled(d, root, title, 0);
    if (win) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, win, &a) && a.map_state == IsViewable) {
        if (mapped < 0) {
          mapped = now_ns();
          w = a.width;
          h = a.height;
          deadline = mapped + watch;
        }
        XImage* img = XGetImage(d, win, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        if (img) {
          int64_t t = now_ns();
          size_t n = (size_t)w * (size_t)h;
          uint32_t* px = malloc(n * 4);
          uint64_t hash = 1469598103934665603ULL;
          int flat = 1;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              uint32_t p = (uint32_t)XGetPixel(img, x, y) & 0xffffff;
              px[(size_t)y * w + x] = p;
              hash = (hash ^ p) * 1099511628211ULL;
              if (p != px[0]) flat = 0;
            }
          XDestroyImage(img);
          if (!flat && first_paint < 0) first_paint = t;
          if ((nframes == 0 || hash != last_hash) && nframes < 512) {
            frames[nframes].at = t;
            frames[nframes].pixels = px;
            ++nframes;
            last_hash = hash;
          } else {
            free(px);
          }
        }
      }
    }
    struct timespec pause = {0, 4000000};
    nanosleep(&pause, NULL);
  }
  int64_t complete = -1;
  if (nframes > 0 && first_paint >= 0) {  /* a window that stayed one flat colour never completed */
    const uint32_t* last = frames[nframes - 1].pixels;
    size_t n = (size_t)w * (size_t)h;
    for (int i = 0; i < nframes && complete < 0; ++i) {
      size_t same = 0;
      for (size_t k = 0; k < n; ++k) same += frames[i].pixels[k] == last[k];
      if (same * 1000 >= n * 995) complete = frames[i].at;
    }
  }
#define MS(t) ((t) < 0 ? -1 : (long)(((t) - start) / 1000000))
  printf("mapped %ld\nfirst_paint %ld\ncomplete %ld\nframes %d\n", MS(mapped), MS(first_paint), MS(complete), nframes);
  return 0;
}
