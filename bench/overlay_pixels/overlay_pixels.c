/* See overlay_pixels.h. */
#include "overlay_pixels.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

double now_ms(void) {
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

int reader_open(Reader* r, const char* window, int kept) {
  memset(r, 0, sizeof *r);
  r->d = XOpenDisplay(NULL);
  if (!r->d) return 0;
  XSetErrorHandler(note_error);
  r->window = (Window)strtoul(window, NULL, 0);
  r->use_shm = XShmQueryExtension(r->d);
  int event, error;
  if (kept && XCompositeQueryExtension(r->d, &event, &error)) {
    XCompositeRedirectWindow(r->d, r->window, CompositeRedirectAutomatic);
    XSync(r->d, False);
  }
  return 1;
}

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

void reader_close(Reader* r) {
  reader_release(r);
  if (r->d) XCloseDisplay(r->d);
  r->d = NULL;
}

int reader_read(Reader* r, Picture* p) {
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

int channel_distance(uint32_t a, uint32_t b) {
  int best = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int d = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
    if (d < 0) d = -d;
    if (d > best) best = d;
  }
  return best;
}

int brightness(uint32_t c) { return (int)((c >> 16) & 0xff) + (int)((c >> 8) & 0xff) + (int)(c & 0xff); }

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

Area find_area(const Picture* p) {
  Area f = {-1, -1, -1};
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
  return f;
}

void write_raw(FILE* out, const Picture* p) {
  fprintf(out, "%d %d\n", p->width, p->height);
  for (size_t i = 0; i < (size_t)p->width * (size_t)p->height; i++) {
    const unsigned char px[3] = {(unsigned char)(p->rgb[i] >> 16), (unsigned char)(p->rgb[i] >> 8), (unsigned char)p->rgb[i]};
    fwrite(px, 1, 3, out);
  }
}

int read_raw(FILE* in, Picture* p) {
  p->rgb = NULL;
  int ok = fscanf(in, "%d %d", &p->width, &p->height) == 2 && fgetc(in) == '\n' && p->width > 0 && p->height > 0;
  if (ok) p->rgb = malloc((size_t)p->width * (size_t)p->height * 4);
  for (size_t i = 0; ok && i < (size_t)p->width * (size_t)p->height; i++) {
    unsigned char px[3];
    ok = fread(px, 1, 3, in) == 3;
    if (ok) p->rgb[i] = (uint32_t)px[0] << 16 | (uint32_t)px[1] << 8 | px[2];
  }
  if (!ok) {
    free(p->rgb);
    p->rgb = NULL;
  }
  return ok;
}
