/* The overlay window's own pixels read back from the X server, and what the benches find in a
 * picture of it first: the panel's rules and its content area (bench/follow_up, bench/scroll_hold). */
#ifndef OVERLAY_PIXELS_H
#define OVERLAY_PIXELS_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <stdint.h>
#include <stdio.h>

/* Now on CLOCK_MONOTONIC, in ms. */
double now_ms(void);

/* One picture of the window: 0xRRGGBB per pixel (alpha dropped: with a compositing manager
 * the window's pixels are premultiplied, and an opaque colour reads as itself). */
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

/* Opens the display for reading `window` (an X id, decimal or 0x...); X errors are noted, never
 * fatal. With `kept`, the window's contents are kept off screen for as long as the reader's
 * connection lasts (Composite, automatic redirection): its own pixels read right also while
 * another window covers it. 0 when the display cannot be opened. */
int reader_open(Reader* r, const char* window, int kept);
/* Reads the window's picture into `p` (its buffer grown as needed); 0 when it could not. */
int reader_read(Reader* r, Picture* p);
void reader_close(Reader* r);

int channel_distance(uint32_t a, uint32_t b);
int brightness(uint32_t c);

/* The panel's rows in a picture: its frame's top row and the content area's first and last row;
 * -1 for what is not there. */
typedef struct {
  int panel_top, area_top, area_bottom;
} Area;

/* The content area lies between the header's line and the footer's: from the first row under
 * the first rule that starts 30 to 60 rows below the panel's top (the header is 10 units of
 * 3.5 px high) to the last row above the next rule (see the rules in overlay_pixels.c). */
Area find_area(const Picture* p);

/* A picture as "<width> <height>\n" and 3 bytes (R, G, B) per pixel, by rows. */
void write_raw(FILE* out, const Picture* p);
/* Reads that form into `p` (allocated); 0 when it cannot. */
int read_raw(FILE* in, Picture* p);

#endif
