// DirectDraw clippers: a window's client area or a list of rectangles.

#include <cstring>

#include "platform/directx/ddraw/DDrawObjects.h"
#include "platform/win32/WinUser.h"

namespace {

RECT BoundingBox(const std::vector<RECT>& rects) {
  if (rects.empty()) return {};
  RECT box = rects.front();
  for (const RECT& r : rects) UnionRect(box, box, r);
  return box;
}

}  // namespace

TDirectDrawClipper::TDirectDrawClipper() : TComObject("IDirectDrawClipper", {IID_IDirectDrawClipper}) {}

// An attached window takes precedence over the stored list. Nullopt means that neither was set,
// while an empty vector is a real clip list that lets nothing through.
std::optional<std::vector<RECT>> TDirectDrawClipper::CurrentRects() const {
  if (!FWindow) return FList;
  RECT client;
  if (!IsWindow(FWindow) || !GetClientRect(FWindow, &client)) return std::vector<RECT>{};  // gone: nothing visible
  POINT origin{0, 0};
  ClientToScreen(FWindow, &origin);
  // The client rectangle is moved to screen coordinates: 640x480 with its origin at (100, 50)
  // becomes (100, 50, 740, 530).
  OffsetRect(client, origin.X, origin.Y);
  return std::vector<RECT>{client};
}

HRESULT TDirectDrawClipper::SetHWnd(DWORD flags, HWND window) {
  if (HRESULT r = InjectedFailure("IDirectDrawClipper::SetHWnd")) return r;
  // A null window is accepted and detaches the current one, which puts the list in FList back in
  // force.
  if (flags || (window && !IsWindow(window))) return DDERR_INVALIDPARAMS;
  FWindow = window;
  return DD_OK;
}

HRESULT TDirectDrawClipper::GetHWnd(HWND* window) {
  if (HRESULT r = InjectedFailure("IDirectDrawClipper::GetHWnd")) return r;
  if (!window) return DDERR_INVALIDPARAMS;
  *window = FWindow;
  return DD_OK;
}

HRESULT TDirectDrawClipper::SetClipList(RGNDATA* list, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectDrawClipper::SetClipList")) return r;
  if (flags) return DDERR_INVALIDPARAMS;
  if (FWindow) return DDERR_CLIPPERISUSINGHWND;
  if (!list) {
    FList.reset();
    return DD_OK;
  }
  // The size check below multiplies in 64 bits, since 0x10000000 rectangles of 16 bytes would wrap
  // to 0 in 32.
  const RGNDATAHEADER& header = list->rdh;
  // nRgnSize is what the caller says the buffer holds: no rectangle is read past it.
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES ||
      std::uint64_t(header.nCount) * sizeof(RECT) > header.nRgnSize) {
    return DDERR_INVALIDCLIPLIST;
  }
  std::vector<RECT> rects(header.nCount);
  if (!rects.empty()) std::memcpy(rects.data(), list->Buffer, rects.size() * sizeof(RECT));
  // Inverted rectangles are refused, those of zero width or height pass. FList is assigned only
  // after this loop, so a refused list leaves the previous one in place.
  for (const RECT& r : rects) {
    if (r.Right < r.Left || r.Bottom < r.Top) return DDERR_INVALIDCLIPLIST;
  }
  FList = std::move(rects);
  return DD_OK;
}

HRESULT TDirectDrawClipper::ClipRects(std::vector<RECT>& rects) {
  if (HRESULT r = InjectedFailure("IDirectDrawClipper::GetClipList")) return r;
  std::optional<std::vector<RECT>> current = CurrentRects();
  if (!current) return DDERR_NOCLIPLIST;
  rects = std::move(*current);
  return DD_OK;
}

HRESULT TDirectDrawClipper::GetClipList(RECT* clip, RGNDATA* list, DWORD* size) {
  if (!size) {
    // ClipRects makes this same check for the other paths, so each call asks for an injected
    // failure once.
    if (HRESULT r = InjectedFailure("IDirectDrawClipper::GetClipList")) return r;
    return DDERR_INVALIDPARAMS;
  }
  std::vector<RECT> rects;
  if (HRESULT r = ClipRects(rects)) return r;
  if (clip) {
    // IntersectRect writes the cut rectangle back into the element, so one pass both trims the
    // list and drops what lies outside `clip`.
    std::erase_if(rects, [clip](RECT& r) { return !IntersectRect(r, r, *clip); });
  }
  // Two rectangles need 32 + 2 * 16 = 64 bytes.
  DWORD needed = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  if (!list) {
    *size = needed;  // a size query
    return DD_OK;
  }
  if (*size < needed) {
    *size = needed;
    return DDERR_REGIONTOOSMALL;
  }
  list->rdh = RGNDATAHEADER{};
  list->rdh.nCount = DWORD(rects.size());
  list->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  list->rdh.rcBound = BoundingBox(rects);
  if (!rects.empty()) std::memcpy(list->Buffer, rects.data(), rects.size() * sizeof(RECT));
  *size = needed;
  return DD_OK;
}

HRESULT TDirectDrawClipper::IsClipListChanged(BOOL* changed) {
  if (HRESULT r = InjectedFailure("IDirectDrawClipper::IsClipListChanged")) return r;
  if (!changed) return DDERR_INVALIDPARAMS;
  std::optional<std::vector<RECT>> current = CurrentRects();
  *changed = current != FLastSeen;
  // The comparison is with the previous call, so a change is reported once. Moving the attached
  // window counts as one.
  FLastSeen = std::move(current);
  return DD_OK;
}
