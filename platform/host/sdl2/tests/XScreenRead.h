#pragma once
// Reading an X server's screen and its top-level windows through a test's
// own connection (ConnectToXServer), to see what the SDL2 host showed.
// Include it after the project's headers: the X headers define macros such
// as None and Bool.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Types.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The screen's pixels (0xRRGGBB) inside `area`, top row first; none for an
// area that is not wholly on the screen, which the server refuses.
inline std::vector<std::uint32_t> XScreenPixels(Display* display, const TRect& area) {
  const int width = area.Right - area.Left, height = area.Bottom - area.Top;
  std::vector<std::uint32_t> pixels;
  const int screen = DefaultScreen(display);
  if (area.Left < 0 || area.Top < 0 || area.Right > DisplayWidth(display, screen) ||
      area.Bottom > DisplayHeight(display, screen) || width <= 0 || height <= 0)
    return pixels;
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.Left, area.Top, unsigned(width), unsigned(height),
                            AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

// One pixel of the screen; 0xFFFFFFFF off the screen.
inline std::uint32_t XScreenPixel(Display* display, int x, int y) {
  std::vector<std::uint32_t> pixel = XScreenPixels(display, Bounds(x, y, 1, 1));
  return pixel.empty() ? 0xFFFFFFFF : pixel[0];
}

// The viewable top-level window named `title`; 0 while there is none.
inline ::Window XWindowNamed(Display* display, const std::string& title) {
  ::Window root, parent, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name && title == name &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// Where the server has the viewable top-level window named `title`, in
// root coordinates; empty while there is none.
inline TRect XWindowBounds(Display* display, const std::string& title) {
  const ::Window window = XWindowNamed(display, title);
  XWindowAttributes attributes;
  if (!window || !XGetWindowAttributes(display, window, &attributes)) return {};
  return Bounds(attributes.x, attributes.y, attributes.width, attributes.height);
}
