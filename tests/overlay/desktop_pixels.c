/* The desktop seen by a test, from the X server:
 *   desktop_pixels paint RRGGBB   makes the desktop one colour: a root pixmap kept after
 *                                 this exits and named in _XROOTPMAP_ID, as desktop
 *                                 programs do, so a compositing manager paints it too
 *   desktop_pixels composited     exits 0 when a compositing manager owns _NET_WM_CM_S<n>
 *   desktop_pixels read x y ...   prints the colour the screen shows at each point
 *                                 ("#rrggbb"), read back from the root window: with a
 *                                 compositing manager, the composited picture
 *   desktop_pixels alpha WINDOW   prints the alpha channel of a 32-bit window's own
 *                                 pixels (what a compositing manager gets from it, read
 *                                 without one in between): "width height", then a line
 *                                 of two hex digits per pixel for each row */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 2;
  Window root = DefaultRootWindow(d);
  int screen = DefaultScreen(d);
  if (strcmp(argv[1], "paint") == 0 && argc == 3) {
    unsigned long rgb = strtoul(argv[2], NULL, 16);
    XSetCloseDownMode(d, RetainPermanent);
    Pixmap pixmap = XCreatePixmap(d, root, 8, 8, (unsigned)DefaultDepth(d, screen));
    GC gc = XCreateGC(d, pixmap, 0, NULL);
    XSetForeground(d, gc, rgb);  /* TrueColor 24 bit: the pixel is the colour */
    XFillRectangle(d, pixmap, gc, 0, 0, 8, 8);
    XFreeGC(d, gc);
    XChangeProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                    (unsigned char*)&pixmap, 1);
    XSetWindowBackgroundPixmap(d, root, pixmap);
    XClearWindow(d, root);
    XCloseDisplay(d);
    return 0;
  }
  if (strcmp(argv[1], "composited") == 0) {
    char name[32];
    snprintf(name, sizeof name, "_NET_WM_CM_S%d", screen);
    int owned = XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
    XCloseDisplay(d);
    return owned ? 0 : 1;
  }
  if (strcmp(argv[1], "read") == 0 && argc >= 4 && argc % 2 == 0) {
    for (int i = 2; i + 1 < argc; i += 2) {
      XImage* img = XGetImage(d, root, atoi(argv[i]), atoi(argv[i + 1]), 1, 1, AllPlanes, ZPixmap);
      if (!img) return 1;
      printf("#%06lx\n", XGetPixel(img, 0, 0) & 0xffffff);
      XDestroyImage(img);
    }
    XCloseDisplay(d);
    return 0;
  }
  if (strcmp(argv[1], "alpha") == 0 && argc == 3) {
    Window window = (Window)strtoul(argv[2], NULL, 0);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.depth != 32) return 1;
    XImage* img = XGetImage(d, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    printf("%d %d\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; y++) {
      for (int x = 0; x < attributes.width; x++) printf("%02lx", (XGetPixel(img, x, y) >> 24) & 0xff);
      putchar('\n');
    }
    XDestroyImage(img);
    XCloseDisplay(d);
    return 0;
  }
  return 2;
}
