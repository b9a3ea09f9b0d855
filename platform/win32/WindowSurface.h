#pragma once
// The pictures behind windows, for the graphics interface.
//
// Every top-level window keeps a 32-bit picture of its whole rectangle
// (pixels 0x00RRGGBB, top row first), the client area at its offset inside;
// its children draw into their part of it.
// EndPaint presents the picture to the window's native window on the host
// once nothing in the top-level window waits for WM_PAINT any more;
// PresentWindowPicture presents it at once. Until the graphics interface
// supplies device contexts (SetPaintDCSource), BeginPaint gives a nil HDC.
// All of it belongs to the main thread.

#include <cstdint>

#include "platform/host/Host.h"
#include "platform/win32/WinTypes.h"

struct TWindowPicture {
  std::uint32_t* Pixels = nullptr;     // the first row of the top-level window's picture
  std::int32_t Width = 0, Height = 0;  // of the whole picture
  std::int32_t Pitch = 0;              // bytes from row to row
  TPoint Origin;                       // the window's client (0, 0) in the picture
  // Where the window may draw, in picture coordinates: its client area cut
  // by its parents' and the picture's; empty while the window or a parent
  // below the top-level window is hidden.
  TRect Visible;
};

// The picture `window` draws into; false (ERROR_INVALID_WINDOW_HANDLE) for
// a bad handle. The desktop has no picture (all fields empty). Pixels stay
// valid until the top-level window changes size, changes parent or goes.
bool GetWindowPicture(HWND window, TWindowPicture& picture);
// The same for drawing the whole window (GetWindowDC): Origin is the
// window's top-left, Visible its rectangle cut by its parents' client areas.
bool GetWholeWindowPicture(HWND window, TWindowPicture& picture);
// Shows the picture of the window's top-level window in its native window
// (nothing while it has none); false for a bad handle.
bool PresentWindowPicture(HWND window);
// A display's gamma ramp: for each channel, the level each of its 256 values
// shows as (the high byte counts).
struct TGammaRamp {
  std::uint16_t Red[256], Green[256], Blue[256];
};
// One row of pixels through the ramp.
void ApplyGammaRamp(std::uint32_t* row, std::int32_t count, const TGammaRamp& ramp);
// Shows the pictures of the window's top-level window through the ramp, all
// that is drawn in them alike, as a full-screen display applies its ramp to
// the whole screen; nil shows them as drawn. The next present shows it.
// False for a bad handle or the desktop.
bool SetWindowGamma(HWND window, const TGammaRamp* ramp);
// The host's native window of the window's top-level window: 0 for a bad
// handle, the desktop, or while it has none. A window being shown has one
// already while it hears of its showing.
THostWindow GetHostWindow(HWND window);

// For a presenter that keeps a copy of a part of a picture elsewhere: it is
// told once before the pixels of the top-level window's picture change or
// go (drawing through a device context, a resize, the window going), while
// they still hold what they held.
struct TPictureWatch {
  void (*Changing)(void* context) = nullptr;
  void* Context = nullptr;
};
// Watches the picture of the window's top-level window until it is told or
// unwatched; a watch of another context already there is told first.
bool WatchWindowPicture(HWND window, const TPictureWatch& watch);
// Drops the watch of `context`, wherever it is.
void UnwatchWindowPicture(void* context);
// For a frame drawn into the picture and presented at once: GetWindowPicture
// telling only a watch of another context than `watcher`, and not asking the
// host to copy what it was shown, since the frame replaces it.
bool GetFramePicture(HWND window, TWindowPicture& picture, void* watcher);
// PresentWindowPicture with THost::PresentKept: the host may read the
// picture where it is; it is told before the picture changes.
bool PresentWindowFrame(HWND window);

// The device contexts BeginPaint hands out and EndPaint gives back. Get
// clips its context to `update`, the client rectangle being painted, as the
// update region clips a paint: the background erased and every control
// painted meet there, so nothing outside it is erased without a repaint.
struct TPaintDCSource {
  HDC (*Get)(HWND window, const RECT& update) = nullptr;
  void (*Release)(HWND window, HDC dc) = nullptr;
};
void SetPaintDCSource(const TPaintDCSource& source);
