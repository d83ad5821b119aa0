/* What a window shows, as the screen shows it: reads the window's area back from the root
 * window (what the user sees there, the window manager's stacking included) and prints how
 * many different colours it has. A painted page has hundreds; a window that never painted
 * shows one (its background, black).
 *
 *   window_colours WINDOW_ID [PICTURE.ppm]
 *
 * Prints "<colours> <width>x<height>"; with PICTURE.ppm also writes the area there (to look
 * at). Exit status 0, 1 when the window is not there or not mapped. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0; /* the window may go while it is read: reported as not there */
}

static int by_value(const void* a, const void* b) {
  unsigned long x = *(const unsigned long*)a, y = *(const unsigned long*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s WINDOW_ID [PICTURE.ppm]\n", argv[0]);
    return 64;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(display), child;
  XWindowAttributes attributes;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
    XCloseDisplay(display);
    return 1;
  }
  /* Only the part on the screen can be read. */
  int w = attributes.width, h = attributes.height;
  XWindowAttributes screen;
  XGetWindowAttributes(display, root, &screen);
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (x + w > screen.width) w = screen.width - x;
  if (y + h > screen.height) h = screen.height - y;
  if (w <= 0 || h <= 0) {
    XCloseDisplay(display);
    return 1;
  }
  XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return 1;
  }
  unsigned long* pixels = malloc(sizeof *pixels * (size_t)w * (size_t)h);
  if (!pixels) return 2;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) pixels[(size_t)row * w + col] = XGetPixel(image, col, row) & 0xffffff;
  if (argc > 2) {
    FILE* out = fopen(argv[2], "wb");
    if (out) {
      fprintf(out, "P6\n%d %d\n255\n", w, h);
      for (size_t i = 0; i < (size_t)w * h; ++i) {
        unsigned char rgb[3] = {(unsigned char)(pixels[i] >> 16), (unsigned char)(pixels[i] >> 8),
                                (unsigned char)pixels[i]};
        fwrite(rgb, 1, 3, out);
      }
      fclose(out);
    }
  }
  qsort(pixels, (size_t)w * h, sizeof *pixels, by_value);
  size_t colours = 0;
  for (size_t i = 0; i < (size_t)w * h; ++i)
    if (i == 0 || pixels[i] != pixels[i - 1]) ++colours;
  printf("%zu %dx%d\n", colours, w, h);
  free(pixels);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
