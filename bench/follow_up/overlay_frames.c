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
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static int x_failed = 0;
static int note_error(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  x_failed = 1;
  return 0;
}

/* One picture of the window: 0xRRGGBB per pixel (alpha dropped: with a compositing manager
 * the window's pixels are premultiplied, and an opaque bubble reads its own colour). */
typedef struct {
  int width, height;
  uint32_t* rgb;
} Picture;

typedef struct {
  Display* d;
  Window window;
  XImage* image;
  XShmSegmentInfo shm;
  int use_shm;
  int width, height;
} Reader;

static void reader_release(Reader* r) {
  if (!r->image) return;
  if (r->use_shm) {
    XShmDetach(r->d, &r->shm);
    XSync(r->d, False);
    XDestroyImage(r->image);
    shmdt(r->shm.shmaddr);
    shmctl(r->shm.shmid, IPC_RMID, NULL);
  } else {
    XDestroyImage(r->image);
  }
  r->image = NULL;
}

/* Reads the window's picture into `p` (its buffer grown as needed); 0 when it could not. */
static int reader_read(Reader* r, Picture* p) {
  XWindowAttributes a;
  x_failed = 0;
  if (!XGetWindowAttributes(r->d, r->window, &a) || x_failed || a.map_state != IsViewable) return 0;
  if (r->image && (a.width != r->width || a.height != r->height)) reader_release(r);
  if (!r->image && r->use_shm) {
    r->image = XShmCreateImage(r->d, a.visual, (unsigned)a.depth, ZPixmap, NULL, &r->shm, (unsigned)a.width,
                               (unsigned)a.height);
    if (r->image) {
      r->shm.shmid = shmget(IPC_PRIVATE, (size_t)r->image->bytes_per_line * (size_t)r->image->height, IPC_CREAT | 0600);
      r->shm.shmaddr = r->image->data = shmat(r->shm.shmid, NULL, 0);
      r->shm.readOnly = False;
      x_failed = 0;
      XShmAttach(r->d, &r->shm);
      XSync(r->d, False);
      if (x_failed) {
        XDestroyImage(r->image);
        shmdt(r->shm.shmaddr);
        shmctl(r->shm.shmid, IPC_RMID, NULL);
        r->image = NULL;
        r->use_shm = 0;
      }
    } else {
      r->use_shm = 0;
    }
    r->width = a.width;
    r->height = a.height;
  }
  XImage* img = NULL;
  x_failed = 0;
  if (r->use_shm) {
    if (!XShmGetImage(r->d, r->window, r->image, 0, 0, AllPlanes)) return 0;
    XSync(r->d, False);
    if (x_failed) return 0;
    img = r->image;
  } else {
    img = XGetImage(r->d, r->window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    XSync(r->d, False);
    if (!img || x_failed) {
      if (img) XDestroyImage(img);
      return 0;
    }
  }
  if (p->width != a.width || p->height != a.height) {
    free(p->rgb);
    p->rgb = malloc((size_t)a.width * (size_t)a.height * 4);
    p->width = a.width;
    p->height = a.height;
  }
  if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst) {
    for (int y = 0; y < a.height; y++) {
      const uint32_t* row = (const uint32_t*)(img->data + (size_t)y * (size_t)img->bytes_per_line);
      uint32_t* out = p->rgb + (size_t)y * (size_t)a.width;
      for (int x = 0; x < a.width; x++) out[x] = row[x] & 0xffffff;
    }
  } else {
    for (int y = 0; y < a.height; y++)
      for (int x = 0; x < a.width; x++) p->rgb[(size_t)y * (size_t)a.width + (size_t)x] = XGetPixel(img, x, y) & 0xffffff;
  }
  if (!r->use_shm) XDestroyImage(img);
  return 1;
}

static int channel_distance(uint32_t a, uint32_t b) {
  int best = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int d = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
    if (d < 0) d = -d;
    if (d > best) best = d;
  }
  return best;
}

static int brightness(uint32_t c) { return (int)((c >> 16) & 0xff) + (int)((c >> 8) & 0xff) + (int)(c & 0xff); }

/* What a picture shows: the panel's top row, the content area's first and last row, and the
 * question bubble's rows and columns; -1 for what is not there. */
typedef struct {
  int panel_top, area_top, area_bottom, bubble_top, bubble_bottom, bubble_left, bubble_right;
} Found;

/* The colour of row y when its middle 80 % is one colour (within 2), else -1. */
static long uniform(const Picture* p, int y) {
  if (y < 0 || y >= p->height) return -1;
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  const uint32_t colour = row[p->width / 2];
  for (int x = p->width / 10; x < p->width - p->width / 10; x++)
    if (channel_distance(row[x], colour) > 2) return -1;
  return (long)colour;
}

/* Whether row y is lighter than row `other` in at least 90 % of the middle 80 %. */
static int lighter_than(const Picture* p, int y, int other) {
  if (other < 0 || other >= p->height) return 0;
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  const uint32_t* next = p->rgb + (size_t)other * (size_t)p->width;
  const int from = p->width / 10, to = p->width - p->width / 10;
  int lighter = 0, all = 0;
  for (int x = from; x < to; x += 2, all++) lighter += brightness(row[x]) >= brightness(next[x]) + 6;
  return lighter * 10 >= all * 9;
}

typedef struct {
  int first, last;
} Band;

/* Whether at least half of the middle 80 % of row y is `colour` (within 3). */
static int mostly(const Picture* p, int y, uint32_t colour) {
  if (y < 0 || y >= p->height) return 0;
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  const int from = p->width / 10, to = p->width - p->width / 10;
  int like = 0;
  for (int x = from; x < to; x++) like += channel_distance(row[x], colour) <= 3;
  return like * 2 >= to - from;
}

/* The rules of the picture, from the top: bands of rows of one colour across the middle 80 % of
 * the window, lighter than the rows above or below them (the panel's frame, the line under the
 * header, the line above the footer). A band starts with a row of that one colour (within 2)
 * and takes in the rows next to it that are mostly of that colour: a line of a fractional
 * position covers two rows, and where the engine draws composited, the half-covered row next to
 * the content area also shows a little of the content. The panel's surface is one colour too,
 * but no lighter than what borders it. */
static int rules_of(const Picture* p, Band* bands, int most) {
  int count = 0;
  for (int y = 0; y < p->height && count < most; y++) {
    const long colour = uniform(p, y);
    if (colour < 0) continue;
    int first = y, last = y;
    while (last + 1 < p->height && mostly(p, last + 1, (uint32_t)colour)) last++;
    if (last - first < 4 && (lighter_than(p, first, first - 1) || lighter_than(p, last, last + 1))) {
      while (first > 0 && first > last - 4 && mostly(p, first - 1, (uint32_t)colour)) first--;
      bands[count].first = first;
      bands[count].last = last;
      count++;
    }
    y = last;
  }
  return count;
}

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

/* The content area lies between the header's line and the footer's: from the first row under
 * the first rule that starts 30 to 60 rows below the panel's top (the header is 10 units of
 * 3.5 px high) to the last row above the next rule.
 * The bubble: a group of rows across its padding (see `padding_row`) and its text (see
 * `text_row`) in the content area, the first one from the top; its columns those of its widest
 * padding row. A bubble cut off by the area's top starts at the area's first row. */
static Found find(const Picture* p, uint32_t bubble) {
  Found f = {-1, -1, -1, -1, -1, -1, -1};
  Band rules[16];
  const int count = rules_of(p, rules, 16);
  if (count == 0) return f;
  f.panel_top = rules[0].first;
  int next = -1;
  for (int i = 1; i < count; i++)
    if (rules[i].first - rules[0].first >= 30 && rules[i].first - rules[0].first <= 60) {
      f.area_top = rules[i].last + 1;
      next = i + 1;
      break;
    }
  if (f.area_top < 0) return f;
  f.area_bottom = p->height - 1;
  for (int i = next; i >= 0 && i < count; i++)
    if (rules[i].first > f.area_top + 20) {
      f.area_bottom = rules[i].first - 1;
      break;
    }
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

static int open_reader(Reader* r, const char* window) {
  memset(r, 0, sizeof *r);
  r->d = XOpenDisplay(NULL);
  if (!r->d) return 0;
  XSetErrorHandler(note_error);
  r->window = (Window)strtoul(window, NULL, 0);
  r->use_shm = XShmQueryExtension(r->d);
  return 1;
}

static int stdin_has_line(void) {
  struct pollfd fd = {0, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

static void write_raw(FILE* out, const Picture* p) {
  fprintf(out, "%d %d\n", p->width, p->height);
  for (size_t i = 0; i < (size_t)p->width * (size_t)p->height; i++) {
    const unsigned char px[3] = {(unsigned char)(p->rgb[i] >> 16), (unsigned char)(p->rgb[i] >> 8), (unsigned char)p->rgb[i]};
    fwrite(px, 1, 3, out);
  }
}

static int watch(const char* window, double seconds, uint32_t bubble, const char* first_path) {
  Reader r;
  if (!open_reader(&r, window)) return 1;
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
  reader_release(&r);
  XCloseDisplay(r.d);
  return 0;
}

static int one(const char* window, int raw, uint32_t bubble) {
  Reader r;
  if (!open_reader(&r, window)) return 1;
  Picture p = {0, 0, NULL};
  const double at = now_ms();
  if (!reader_read(&r, &p)) return 1;
  if (raw) {
    write_raw(stdout, &p);
  } else {
    Found f = find(&p, bubble);
    print_found(at, &f);
  }
  reader_release(&r);
  XCloseDisplay(r.d);
  return 0;
}

static int rows_of(const char* path, uint32_t bubble) {
  FILE* in = fopen(path, "rb");
  if (!in) return 1;
  Picture p = {0, 0, NULL};
  int ok = fscanf(in, "%d %d", &p.width, &p.height) == 2 && fgetc(in) == '\n' && p.width > 0 && p.height > 0;
  if (ok) p.rgb = malloc((size_t)p.width * (size_t)p.height * 4);
  for (size_t i = 0; ok && i < (size_t)p.width * (size_t)p.height; i++) {
    unsigned char px[3];
    ok = fread(px, 1, 3, in) == 3;
    if (ok) p.rgb[i] = (uint32_t)px[0] << 16 | (uint32_t)px[1] << 8 | px[2];
  }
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
