/* Pictures of the overlay window for the scroll benchmark (scroll_hold_bench.py): how far what
 * the content area shows moved from one picture to another, a line of text in it, the status
 * line's dot and the writing mode; and the user's presses by XTest.
 *
 *   scroll_frames WINDOW [kept]
 *
 * reads commands from standard input, one a line, and answers each with one line:
 *   grab N                 reads the window into picture N (0-63): "g <ms> <width> <area top>
 *                          <area bottom> <1 when its rules were found in this picture>", "g -1"
 *   settle N QUIET MOST    reads the window into picture N again and again until what the area
 *                          shows has not changed for QUIET s, at most MOST s:
 *                          "q <ms of the last change> <1 when it came to rest, else 0>"
 *   shift A B [FROM TO]    how far what the area of picture A shows moved down in picture B (the
 *                          rows FROM to TO of A only, all of them inside B's area; else every
 *                          row that stays inside it): "s <shift> <rows of text matched> <rows of
 *                          text compared>", "s none ..." when no shift matches at least 6 rows
 *                          of text and half of those compared
 *   track A N SECONDS [FOLDER]  reads the window into picture N again and again for SECONDS;
 *                          for the first picture and each one that differs from the one before,
 *                          a line "t <ms> ..." as `shift A N` answers after "s" (see `track`),
 *                          then " p <shift>" from the picture before it (" p none", " p -" for
 *                          the first); at the end "t end <lines> <pictures written>". With FOLDER
 *                          those pictures are kept in memory (the first KEPT) and, once the time
 *                          is up, written there as <i>.raw in the form of `save` (i counts the
 *                          "t" lines from 0): no disk write falls into the time watched
 *   line N MIN             the first whole line of text of picture N (see `line`) that starts at
 *                          least MIN rows below the area's top: "l <top row> <bottom row>", "l none"
 *   bands N FROM TO        the bands of rows of picture N's area that show something bright
 *                          between the columns FROM and TO (see `bands`): "b <count>" and, for
 *                          each from the top, " <top row> <bottom row> <first column> <last column>
 *                          <1 when it lies on a background of its own (a bubble), else 0>"
 *   dot N RRGGBB ROWS      the pixels of colour RRGGBB at an opacity from a third up (the status
 *                          line's dot pulses between half and full) in the area's first ROWS rows:
 *                          "d <top> <bottom> <left> <right> <pixels>", "d none"
 *   footer N RRGGBB        "f <pixels>": how many pixels below the area of picture N are of
 *                          colour RRGGBB (within 48 in each channel): the writing mode's hint
 *                          and frame are drawn in the colour --warning
 *   changed A B            "c <rows of the area that differ>"
 *   click BUTTON, key KEYSYM   presses and lets go of a pointer button where the pointer is, or
 *                          of a key, by XTest: "k <ms when the press went out>", "k -1"
 *   save N PATH            writes picture N as "<width> <height>\n" and R, G, B by rows: "w 1"
 *
 * Rows are the window's; ms are on CLOCK_MONOTONIC. The area is the one found (see find_area) in
 * the first picture of the window's size where both its rules are: the panel's rows do not change
 * while a case runs, but its rules are not found in every picture (a code block's background
 * right under the header's line reads as part of that line). What the area shows is compared
 * in the middle 80 % of the window's columns: the overlay scrollbar (which fades for seconds
 * after a scroll) and the panel's frame stay out. With `kept` the window's contents are kept off
 * screen (see reader_open): its pixels read right while the region selection covers it. */
#include <X11/extensions/XTest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "overlay_pixels.h"

#define SLOTS 64
/* Two rows are the same when their pixels differ by at most this much in each channel on average. */
#define SAME_ROW 2
/* A row shows text when at least two of its pixels are this bright in one channel. */
#define INK 150
/* A column inside the content area's left padding, between the panel's frame and the text: it
 * shows the area's background on every row. */
#define PADDING_X 10
/* A band lies on a background of its own when the pixel left of its ink differs from the area's
 * background by at least this much in a channel (a question's bubble: 27 28 30 on 8 9 10). */
#define FILLED 10
/* At most this many pictures of one `track` are kept to be written (1.1 MB each for the usual
 * window: a change every frame for 6 s). */
#define KEPT 400

typedef struct {
  Picture p;
  Area area;
  double at;
} Slot;

static Slot slots[SLOTS];
static Area known = {-1, -1, -1};
static int known_width, known_height;

static int from_x(const Picture* p) { return p->width / 10; }
static int to_x(const Picture* p) { return p->width - p->width / 10; }

static int ink(const Picture* p, int y) {
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  int bright = 0;
  for (int x = from_x(p); x < to_x(p) && bright < 2; x++) {
    const uint32_t c = row[x];
    bright += ((c >> 16) & 0xff) >= INK || ((c >> 8) & 0xff) >= INK || (c & 0xff) >= INK;
  }
  return bright >= 2;
}

static int same_row(const Picture* a, int ya, const Picture* b, int yb) {
  if (a->width != b->width) return 0;
  const uint32_t* ra = a->rgb + (size_t)ya * (size_t)a->width;
  const uint32_t* rb = b->rgb + (size_t)yb * (size_t)b->width;
  const int from = from_x(a), to = to_x(a);
  const long allowed = (long)SAME_ROW * 3 * (to - from);
  long sum = 0;
  for (int x = from; x < to && sum <= allowed; x++) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = (int)((ra[x] >> shift) & 0xff) - (int)((rb[x] >> shift) & 0xff);
      sum += d < 0 ? -d : d;
    }
  }
  return sum <= allowed;
}

static int grab(Reader* r, int i) {
  Slot* s = &slots[i];
  s->at = now_ms();
  if (!reader_read(r, &s->p)) return 0;
  const Area found = find_area(&s->p);
  const int whole = found.area_top >= 0 && found.area_bottom < s->p.height - 1 && found.area_bottom - found.area_top >= 100;
  if (whole && (known.area_top < 0 || s->p.width != known_width || s->p.height != known_height)) {
    known = found;
    known_width = s->p.width;
    known_height = s->p.height;
  }
  s->area = known;
  return whole ? 2 : 1;
}

static int changed_rows(const Slot* a, const Slot* b) {
  if (a->area.area_top < 0 || a->p.width != b->p.width || a->p.height != b->p.height) return -1;
  int rows = 0;
  for (int y = a->area.area_top; y <= a->area.area_bottom; y++) rows += !same_row(&a->p, y, &b->p, y);
  return rows;
}

static void copy_slot(Slot* to, const Slot* from) {
  const size_t size = (size_t)from->p.width * (size_t)from->p.height * 4;
  to->p.rgb = realloc(to->p.rgb, size ? size : 1);
  memcpy(to->p.rgb, from->p.rgb, size);
  to->p.width = from->p.width;
  to->p.height = from->p.height;
  to->area = from->area;
  to->at = from->at;
}

static void settle(Reader* r, int i, double quiet, double most) {
  static Slot previous;
  const double start = now_ms();
  double last = start;
  int read = grab(r, i) > 0;
  while (now_ms() - last < quiet * 1000.0 && now_ms() - start < most * 1000.0) {
    if (read) copy_slot(&previous, &slots[i]);
    usleep(5000);
    const int was = read;
    read = grab(r, i) > 0;
    if (!read || !was || changed_rows(&previous, &slots[i]) != 0) last = read ? slots[i].at : now_ms();
  }
  printf("q %.3f %d\n", last, now_ms() - last >= quiet * 1000.0);
}

typedef struct {
  int found, shift, matched, compared;
} Shift;

static Shift shift_of(const Slot* a, const Slot* b, int from, int to) {
  Shift result = {0, 0, 0, 0};
  const int top = a->area.area_top, bottom = a->area.area_bottom;
  const int b_top = b->area.area_top, b_bottom = b->area.area_bottom;
  if (top < 0 || b_top < 0 || a->p.width != b->p.width) return result;
  const int band = from >= 0;
  if (!band) {
    from = top;
    to = bottom;
  }
  int best = 0, best_matched = -1, best_compared = 0;
  const int reach = b_bottom - b_top;
  char* text = calloc((size_t)a->p.height, 1);
  for (int y = from; y <= to; y++) text[y] = (char)ink(&a->p, y);
  for (int s = -reach; s <= reach; s++) {
    if (band && (from + s < b_top || to + s > b_bottom)) continue;
    int matched = 0, compared = 0;
    for (int y = from; y <= to; y++) {
      if (y + s < b_top || y + s > b_bottom || !text[y]) continue;
      compared++;
      matched += same_row(&a->p, y, &b->p, y + s);
    }
    if (matched > best_matched || (matched == best_matched && abs(s) < abs(best))) {
      best = s;
      best_matched = matched;
      best_compared = compared;
    }
  }
  free(text);
  result.found = best_matched >= 6 && best_matched * 2 >= best_compared;
  result.shift = best;
  result.matched = best_matched;
  result.compared = best_compared;
  return result;
}

static void print_shift(const char* head, Shift s, const char* chained) {
  if (s.found)
    printf("%s %d %d %d%s\n", head, s.shift, s.matched, s.compared, chained);
  else
    printf("%s none %d %d\n", head, s.matched, s.compared);
}

/* As print_shift, followed by " p <shift>" or " p none": how far the picture moved from the one
 * before it ("p -" for the first). */
static void print_track(const char* head, Shift s, const char* chained, int first, Shift step) {
  if (s.found)
    printf("%s %d %d %d%s", head, s.shift, s.matched, s.compared, chained);
  else
    printf("%s none %d %d", head, s.matched, s.compared);
  if (first)
    printf(" p -\n");
  else if (step.found)
    printf(" p %d\n", step.shift);
  else
    printf(" p none\n");
}

/* Writes the pictures kept by `track` to `folder` as <i>.raw: how many were written. */
static int write_kept(const char* folder, Slot* kept, int count) {
  int written = 0;
  char path[4200];
  for (int i = 0; i < count; i++) {
    snprintf(path, sizeof path, "%s/%d.raw", folder, i);
    FILE* out = fopen(path, "wb");
    if (out) {
      write_raw(out, &kept[i].p);
      written += fclose(out) == 0;
    }
  }
  return written;
}

/* Reads the window into picture `into` again and again for `seconds`; for the first picture and
 * each one that differs from the one before, how far it moved from picture `from`. Where it does
 * not match `from` (it moved farther than the area shows), the shift it moved from the picture
 * before, added to that one's, marked "chained". With `folder`, each of those pictures is kept
 * and written there at the end (see write_kept). */
static void track(Reader* r, const Slot* from, int into, double seconds, const char* folder) {
  static Slot previous;
  static Slot kept[KEPT];
  const double start = now_ms();
  int read = 0, changes = 0, placed = 0, total = 0, keeping = 0;
  char head[64];
  while (now_ms() - start < seconds * 1000.0) {
    const int was = read;
    if (was) copy_slot(&previous, &slots[into]);
    read = grab(r, into) > 0;
    if (read && (!was || changed_rows(&previous, &slots[into]) != 0)) {
      Shift moved = shift_of(from, &slots[into], -1, -1);
      const Shift step = was ? shift_of(&previous, &slots[into], -1, -1) : moved;
      const char* chained = "";
      if (!moved.found && was && placed) {
        moved = step;
        moved.shift += total;
        chained = " chained";
      }
      placed = moved.found;
      total = moved.shift;
      snprintf(head, sizeof head, "t %.3f", slots[into].at);
      print_track(head, moved, chained, !was, step);
      if (folder && keeping < KEPT && keeping == changes) copy_slot(&kept[keeping++], &slots[into]);
      changes++;
    }
    usleep(2000);
  }
  printf("t end %d %d\n", changes, folder ? write_kept(folder, kept, keeping) : 0);
}

/* A line of text: at least 6 rows with text (a row without, inside a glyph's descender, joins
 * them), after at least 3 rows without. */
static void line(const Slot* s, int least) {
  const int top = s->area.area_top, bottom = s->area.area_bottom;
  int blank = 0;
  for (int y = top + (least > 0 ? least : 1); top >= 0 && y < bottom; y++) {
    if (!ink(&s->p, y)) {
      blank++;
      continue;
    }
    const int after_blank = blank >= 3;
    blank = 0;
    if (!after_blank) continue;
    int end = y;
    while (end + 2 < bottom && (ink(&s->p, end + 1) || ink(&s->p, end + 2))) end++;
    if (end + 1 < bottom && end - y + 1 >= 6) {
      printf("l %d %d\n", y, end);
      return;
    }
    y = end;
  }
  printf("l none\n");
}

/* A row shows something between the columns `from` and `to` (inside the picture) when at least
 * two of its pixels there are bright as text is (see INK); where, in *first and *last. */
static int ink_between(const Picture* p, int y, int from, int to, int* first, int* last) {
  const uint32_t* row = p->rgb + (size_t)y * (size_t)p->width;
  int bright = 0;
  for (int x = from; x <= to; x++) {
    const uint32_t c = row[x];
    if (((c >> 16) & 0xff) < INK && ((c >> 8) & 0xff) < INK && (c & 0xff) < INK) continue;
    bright++;
    if (x < *first) *first = x;
    if (x > *last) *last = x;
  }
  return bright >= 2;
}

/* Whether the pixel at column x of row y shows a background of its own (see FILLED). */
static int filled(const Picture* p, int y, int x) {
  if (x < 0 || PADDING_X >= p->width) return 0;
  const uint32_t a = p->rgb[(size_t)y * (size_t)p->width + (size_t)x];
  const uint32_t b = p->rgb[(size_t)y * (size_t)p->width + PADDING_X];
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
    if (d >= FILLED || d <= -FILLED) return 1;
  }
  return 0;
}

/* The bands of rows of the area that show text, an icon or a rule between the columns `from` and
 * `to`: rows with ink (see ink_between), a gap of up to two rows without (inside a glyph's
 * descender, between the strokes of an icon) joining them; at most 64, from the top. Each with
 * the first and the last column where it has ink, and whether the pixel 4 columns left of the
 * first, on its middle row, shows a background of its own (see FILLED). */
static void bands(const Slot* s, int from, int to) {
  enum { MOST = 64 };
  int top[MOST], bottom[MOST], left[MOST], right[MOST], count = 0;
  if (from < 0) from = 0;
  if (to > s->p.width - 1) to = s->p.width - 1;
  int open = 0, blank = 0;
  for (int y = s->area.area_top; s->area.area_top >= 0 && y <= s->area.area_bottom && from <= to; y++) {
    int first = to + 1, last = -1;
    if (!ink_between(&s->p, y, from, to, &first, &last)) {
      if (open && ++blank > 2) open = 0;
      continue;
    }
    blank = 0;
    if (!open) {
      if (count == MOST) break;
      top[count] = y;
      left[count] = first;
      right[count] = last;
      count++;
      open = 1;
    }
    bottom[count - 1] = y;
    if (first < left[count - 1]) left[count - 1] = first;
    if (last > right[count - 1]) right[count - 1] = last;
  }
  printf("b %d", count);
  for (int i = 0; i < count; i++)
    printf(" %d %d %d %d %d", top[i], bottom[i], left[i], right[i], filled(&s->p, (top[i] + bottom[i]) / 2, left[i] - 4));
  printf("\n");
}

/* How much of `colour` (over a dark surface) pixel c shows: from its blue channel when the other
 * two agree with that, else 0. */
static double share_of(uint32_t c, uint32_t colour) {
  const double blue = (double)(colour & 0xff);
  const double a = ((double)(c & 0xff) - 10.0) / (blue - 10.0);
  if (a <= 0) return 0;
  for (int shift = 8; shift < 24; shift += 8) {
    const double want = a * (double)((colour >> shift) & 0xff) + (1 - a) * 9.0;
    const double got = (double)((c >> shift) & 0xff);
    if (got - want > 24 || want - got > 24) return 0;
  }
  return a;
}

static void dot(const Slot* s, uint32_t colour, int rows) {
  const int top = s->area.area_top;
  int t = -1, b = -1, l = -1, r = -1, pixels = 0;
  for (int y = top; top >= 0 && y < top + rows && y <= s->area.area_bottom; y++) {
    for (int x = 0; x < s->p.width; x++) {
      if (share_of(s->p.rgb[(size_t)y * (size_t)s->p.width + (size_t)x], colour) < 0.34) continue;
      if (t < 0) t = y;
      b = y;
      if (l < 0 || x < l) l = x;
      if (x > r) r = x;
      pixels++;
    }
  }
  if (pixels >= 4)
    printf("d %d %d %d %d %d\n", t, b, l, r, pixels);
  else
    printf("d none\n");
}

static int footer(const Slot* s, uint32_t colour) {
  int pixels = 0;
  for (int y = s->area.area_bottom + 1; s->area.area_top >= 0 && y < s->p.height; y++)
    for (int x = 0; x < s->p.width; x++) pixels += channel_distance(s->p.rgb[(size_t)y * (size_t)s->p.width + (size_t)x], colour) <= 48;
  return pixels;
}

/* Presses and lets go of pointer button `button` where the pointer is or, with `key`, of that
 * key, by XTest: when the press went out (-1 for a key that is not on the keyboard). */
static double press(Display* d, int button, const char* key) {
  const KeyCode code = key ? XKeysymToKeycode(d, XStringToKeysym(key)) : 0;
  if (key && code == 0) return -1;
  const double at = now_ms();
  if (key) {
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
  } else {
    XTestFakeButtonEvent(d, (unsigned)button, True, CurrentTime);
    XTestFakeButtonEvent(d, (unsigned)button, False, CurrentTime);
  }
  XSync(d, False);
  return at;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "kept") != 0)) {
    fprintf(stderr, "usage: scroll_frames WINDOW [kept]\n");
    return 2;
  }
  Reader r;
  if (!reader_open(&r, argv[1], argc == 3)) return 1;
  char input[4096];
  while (fgets(input, sizeof input, stdin)) {
    char command[16] = "", path[4096] = "";
    int a = -1, b = -1, from = -1, to = -1;
    unsigned colour = 0;
    double quiet = 0, most = 0;
    sscanf(input, "%15s", command);
    const int n = sscanf(input, "%*s %d %d %d %d", &a, &b, &from, &to);
    const Slot* x = a >= 0 && a < SLOTS && slots[a].p.rgb ? &slots[a] : NULL;
    const Slot* y = b >= 0 && b < SLOTS && slots[b].p.rgb ? &slots[b] : NULL;
    if (strcmp(command, "grab") == 0 && n == 1 && a >= 0 && a < SLOTS) {
      const int got = grab(&r, a);
      if (got)
        printf("g %.3f %d %d %d %d\n", slots[a].at, slots[a].p.width, slots[a].area.area_top, slots[a].area.area_bottom, got == 2);
      else
        printf("g -1\n");
    } else if (strcmp(command, "settle") == 0 && sscanf(input, "%*s %d %lf %lf", &a, &quiet, &most) == 3 && a >= 0 && a < SLOTS) {
      settle(&r, a, quiet, most);
    } else if (strcmp(command, "shift") == 0 && (n == 2 || n == 4) && x && y) {
      print_shift("s", shift_of(x, y, n == 4 ? from : -1, n == 4 ? to : -1), "");
    } else if (strcmp(command, "track") == 0 && sscanf(input, "%*s %d %d %lf %4095[^\n]", &a, &b, &most, path) >= 3 && x && b >= 0 &&
               b < SLOTS && b != a) {
      track(&r, x, b, most, path[0] ? path : NULL);
    } else if (strcmp(command, "line") == 0 && n == 2 && x) {
      line(x, b);
    } else if (strcmp(command, "bands") == 0 && n == 3 && x) {
      bands(x, b, from);
    } else if (strcmp(command, "dot") == 0 && sscanf(input, "%*s %d %x %d", &a, &colour, &b) == 3 && x) {
      dot(x, colour, b);
    } else if (strcmp(command, "click") == 0 && n == 1) {
      printf("k %.3f\n", press(r.d, a, NULL));
    } else if (strcmp(command, "key") == 0 && sscanf(input, "%*s %63s", path) == 1) {
      printf("k %.3f\n", press(r.d, 0, path));
    } else if (strcmp(command, "footer") == 0 && sscanf(input, "%*s %d %x", &a, &colour) == 2 && x) {
      printf("f %d\n", footer(x, colour));
    } else if (strcmp(command, "changed") == 0 && n == 2 && x && y) {
      printf("c %d\n", changed_rows(x, y));
    } else if (strcmp(command, "save") == 0 && sscanf(input, "%*s %d %4095[^\n]", &a, path) == 2 && x) {
      FILE* out = fopen(path, "wb");
      if (out) {
        write_raw(out, &x->p);
        fclose(out);
      }
      printf("w %d\n", out != NULL);
    } else {
      printf("? %s", input);
    }
    fflush(stdout);
  }
  reader_close(&r);
  return 0;
}
