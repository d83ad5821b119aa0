/* The overlay window's own pixels read back from the X server, and key presses by XTest, for
 * the follow-up benchmark (follow_up_bench.py):
 *
 *   overlay_frames watch WINDOW SECONDS RRGGBB [FIRST]
 *       reads the window's pixels as fast as it can (MIT-SHM, else XGetImage) until SECONDS
 *       have passed or a line arrives on standard input, finds in each picture the content
 *       area and the question bubble of colour RRGGBB (see `find`), and prints a line
 *       whenever what it found changes:
 *         "f <ms> <panel top> <area top> <area bottom> <bubble top> <bubble bottom> <left> <right>"
 *       rows and columns of the window, -1 for what is not there; <ms> is when the read
 *       began, on CLOCK_MONOTONIC; at the end "frames <count> <first ms> <last ms>". With FIRST,
 *       the first picture that shows a bubble is written there in the form `raw` prints
 *   overlay_frames raw WINDOW
 *       prints "<width> <height>\n" and the window's pixels, 3 bytes (R, G, B) each, by rows
 *   overlay_frames rows WINDOW RRGGBB
 *       prints the one "f ..." line of the window's picture as it is now
 *   overlay_frames rows-of FILE RRGGBB
 *       the same for a picture in the form `raw` prints, read from FILE
 *   overlay_frames composited
 *       exits 0 when a compositing manager owns _NET_WM_CM_S<screen>, else 1
 *   overlay_frames keys
 *       for each line of standard input, keysyms joined by "+" ("Control_L+Shift_L+u"),
 *       presses them in that order and lets them go in the opposite one, and prints
 *       "k <ms>": when the first press went out (CLOCK_MONOTONIC)
 *
 * WINDOW is an X window id (decimal or 0x...). Exit code 0; 1 when the window cannot be read. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "overlay_pixels.h"

/* What a picture shows: the panel's top row, the content area's first and last row, and the
 * question bubble's rows and columns; -1 for what is not there. */
typedef struct {
  int panel_top, area_top, area_bottom, bubble_top, bubble_bottom, bubble_left, bubble_right;
} Found;

/* The longest run of pixels of `colour` (within 3 in each channel) in row y: its length, and
 * its first column in *from. */
static int longest_run(const Picture* p, int y, uint32_t colour, int* from) {
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  int run = 0, longest = 0;
  *from = -1;
  for (int x = 0; x < p->width; x++) {
    run = channel_distance(row[x], colour) <= 3 ? run + 1 : 0;
    if (run > longest) {
      longest = run;
      *from = x - run + 1;
    }
  }
  return longest;
}

/* A row across the bubble's padding: a run of at least 24 pixels of its colour that starts in
 * the right 90 % of the window and ends within 40 pixels of its right side (the bubble stands
 * against the content area's right side and is at most 85 % as wide). */
static int padding_row(const Picture* p, int y, uint32_t colour, int* left, int* right) {
  int from;
  const int n = longest_run(p, y, colour, &from);
  if (n < 24 || from < p->width / 10 || from + n - 1 < p->width - 40) return 0;
  *left = from;
  *right = from + n - 1;
  return 1;
}

/* A row across the bubble's text: its colour at both sides of the text, 9 pixels in from the
 * bubble's left and right edge (inside its padding of 10.5 px, outside its rounded corners). */
static int text_row(const Picture* p, int y, uint32_t colour, int left, int right) {
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  return channel_distance(row[left + 9], colour) <= 3 && channel_distance(row[right - 9], colour) <= 3;
}

/* The content area as find_area finds it. The bubble: a group of rows across its padding (see
 * `padding_row`) and its text (see `text_row`) in the content area, the first one from the top;
 * its columns those of its widest padding row. A bubble cut off by the area's top starts at the
 * area's first row. */
static Found find(const Picture* p, uint32_t bubble) {
  const Area area = find_area(p);
  Found f = {area.panel_top, area.area_top, area.area_bottom, -1, -1, -1, -1};
  if (f.area_top < 0) return f;
  int first = -1, left = -1, right = -1;
  for (int y = f.area_top; y <= f.area_bottom && first < 0; y++)
    if (padding_row(p, y, bubble, &left, &right)) first = y;
  if (first < 0) return f;
  /* Its widest padding row among the next rows (a rounded top row is narrower). */
  for (int y = first; y <= f.area_bottom && y < first + 12; y++) {
    int l, r;
    if (padding_row(p, y, bubble, &l, &r) && r - l > right - left) {
      left = l;
      right = r;
    }
  }
  int top = first, bottom = first;
  while (top - 1 >= f.area_top && text_row(p, top - 1, bubble, left, right)) top--;
  for (int y = first + 1; y <= f.area_bottom; y++) {
    int l, r;
    if (!padding_row(p, y, bubble, &l, &r) && !text_row(p, y, bubble, left, right)) break;
    bottom = y;
  }
  f.bubble_top = top;
  f.bubble_bottom = bottom;
  f.bubble_left = left;
  f.bubble_right = right;
  return f;
}

static int same(const Found* a, const Found* b) { return memcmp(a, b, sizeof *a) == 0; }

static void print_found(double at, const Found* f) {
  printf("f %.3f %d %d %d %d %d %d %d\n", at, f->panel_top, f->area_top, f->area_bottom, f->bubble_top, f->bubble_bottom,
         f->bubble_left, f->bubble_right);
  fflush(stdout);
}

static int stdin_has_line(void) {
  struct pollfd fd = {0, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

static int watch(const char* window, double seconds, uint32_t bubble, const char* first_path) {
  Reader r;
  if (!reader_open(&r, window, 0)) return 1;
  Picture p = {0, 0, NULL};
  Found last;
  memset(&last, 0xff, sizeof last);
  last.panel_top = -2;  /* nothing printed yet */
  const double start = now_ms();
  double first = -1, latest = -1;
  long frames = 0;
  while (now_ms() - start < seconds * 1000.0 && !stdin_has_line()) {
    const double at = now_ms();
    if (!reader_read(&r, &p)) {
      usleep(2000);
      continue;
    }
    if (first < 0) first = at;
    latest = at;
    frames++;
    Found f = find(&p, bubble);
    if (!same(&f, &last)) {
      if (first_path && f.bubble_top >= 0) {
        FILE* out = fopen(first_path, "wb");
        if (out) {
          write_raw(out, &p);
          fclose(out);
        }
        first_path = NULL;
      }
      print_found(at, &f);
      last = f;
    }
  }
  printf("frames %ld %.3f %.3f\n", frames, first, latest);
  fflush(stdout);
  reader_close(&r);
  return 0;
}

static int one(const char* window, int raw, uint32_t bubble) {
  Reader r;
  if (!reader_open(&r, window, 0)) return 1;
  Picture p = {0, 0, NULL};
  const double at = now_ms();
  if (!reader_read(&r, &p)) return 1;
  if (raw) {
    write_raw(stdout, &p);
  } else {
    Found f = find(&p, bubble);
    print_found(at, &f);
  }
  reader_close(&r);
  return 0;
}

static int rows_of(const char* path, uint32_t bubble) {
  FILE* in = fopen(path, "rb");
  if (!in) return 1;
  Picture p;
  const int ok = read_raw(in, &p);
  fclose(in);
  if (ok) {
    Found f = find(&p, bubble);
    print_found(0, &f);
  }
  free(p.rgb);
  return ok ? 0 : 1;
}

static int keys(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = '\0';
    KeyCode codes[8];
    int n = 0;
    for (char* name = strtok(line, "+"); name && n < 8; name = strtok(NULL, "+")) {
      KeySym sym = XStringToKeysym(name);
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
      if (code) codes[n++] = code;
    }
    if (n == 0) {
      printf("k -1\n");
      fflush(stdout);
      continue;
    }
    const double at = now_ms();
    for (int i = 0; i < n; i++) XTestFakeKeyEvent(d, codes[i], True, CurrentTime);
    for (int i = n - 1; i >= 0; i--) XTestFakeKeyEvent(d, codes[i], False, CurrentTime);
    XSync(d, False);
    printf("k %.3f\n", at);
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}

static int composited(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  char name[32];
  snprintf(name, sizeof name, "_NET_WM_CM_S%d", DefaultScreen(d));
  const int owned = XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
  XCloseDisplay(d);
  return owned ? 0 : 1;
}

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && strcmp(argv[1], "watch") == 0)
    return watch(argv[2], atof(argv[3]), (uint32_t)strtoul(argv[4], NULL, 16), argc == 6 ? argv[5] : NULL);
  if (argc == 3 && strcmp(argv[1], "raw") == 0) return one(argv[2], 1, 0);
  if (argc == 4 && strcmp(argv[1], "rows") == 0) return one(argv[2], 0, (uint32_t)strtoul(argv[3], NULL, 16));
  if (argc == 4 && strcmp(argv[1], "rows-of") == 0) return rows_of(argv[2], (uint32_t)strtoul(argv[3], NULL, 16));
  if (argc == 2 && strcmp(argv[1], "keys") == 0) return keys();
  if (argc == 2 && strcmp(argv[1], "composited") == 0) return composited();
  fprintf(stderr, "usage: overlay_frames watch WINDOW SECONDS RRGGBB [FIRST] | raw WINDOW | rows WINDOW RRGGBB | rows-of FILE RRGGBB | composited | keys\n");
  return 2;
}
