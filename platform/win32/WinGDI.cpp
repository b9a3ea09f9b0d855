// The graphics interface's handle table, its objects, device contexts and
// palettes.
#include "platform/win32/WinGDI.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/win32/GdiSurface.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

using namespace qk_detail;

namespace {

// Bounds the index in GetStockObject. Slots that MakeStock does not fill stay null.
constexpr int kStockCount = 18;

// Owns every object through its handle number. A handle is looked up here and not dereferenced, so
// one that was deleted or made up simply finds nothing.
struct TGdiTable {
  std::unordered_map<std::uintptr_t, std::unique_ptr<TGdiObject>> Objects;
  std::uintptr_t Next = 0x10000;
  HGDIOBJ Stock[kStockCount] = {};
  // Kept outside Stock, so GetStockObject cannot hand it out, yet it carries the Stock flag so
  // that DeleteObject leaves it alone.
  HGDIOBJ MonoBitmap = nullptr;  // the 1x1 monochrome bitmap of new memory DCs
};

// Declared early because the two need each other: AddObject asks for the table, and the first call
// of Table fills it through AddObject.
TGdiTable& Table();

// Takes ownership and returns the new handle. Next is raised before use, so the first handle is
// 0x10004 and none is null.
void* AddObject(std::unique_ptr<TGdiObject> object) {
  TGdiTable& table = Table();
  table.Next += 4;  // handles are never reused, so a stale one stays refused
  void* handle = reinterpret_cast<void*>(table.Next);
  table.Objects.emplace(table.Next, std::move(object));
  return handle;
}

std::unique_ptr<TGdiObject> MakeObject(TGdiKind kind) {
  auto object = std::make_unique<TGdiObject>();
  object->Kind = kind;
  return object;
}

// A negative width becomes 0. The width is stored as a point of which only X carries a value.
HGDIOBJ NewPen(UINT style, int width, COLORREF color) {
  auto object = MakeObject(TGdiKind::Pen);
  object->Pen.lopnStyle = style;
  object->Pen.lopnWidth = {std::max(width, 0), 0};
  object->Pen.lopnColor = color;
  return static_cast<HGDIOBJ>(AddObject(std::move(object)));
}

HGDIOBJ NewBrush(UINT style, COLORREF color, ULONG_PTR hatch) {
  auto object = MakeObject(TGdiKind::Brush);
  object->Brush.lbStyle = style;
  object->Brush.lbColor = color;
  object->Brush.lbHatch = hatch;
  return static_cast<HGDIOBJ>(AddObject(std::move(object)));
}

HGDIOBJ NewFont(const LOGFONTA& font) {
  auto object = MakeObject(TGdiKind::Font);
  object->Font = font;
  // Ends the face name by force, since the caller's array may be filled to its last character.
  object->Font.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HGDIOBJ>(AddObject(std::move(object)));
}

// Copies the entries, so the caller's array may go away afterwards.
HGDIOBJ NewPalette(const PALETTEENTRY* entries, int count) {
  auto object = MakeObject(TGdiKind::Palette);
  object->Palette.assign(entries, entries + count);
  return static_cast<HGDIOBJ>(AddObject(std::move(object)));
}

// In 64 bits: a wide bitmap's row need not fit 32 bits, and is refused by size.
std::int64_t RowBytesOf(std::int32_t width, int bitCount, int alignment) {
  std::int64_t bits = std::int64_t(width) * bitCount;
  // Rounds up to whole alignment units. A monochrome row 17 pixels wide with 2-byte alignment
  // gives (17 + 15) / 16 = 2 units, or 4 bytes.
  return (bits + alignment * 8 - 1) / (alignment * 8) * alignment;
}

// Limits what one bitmap may take, so that a wild size fails instead of
// exhausting memory.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t(1) << 30;

// The colours of device-dependent bitmaps of 8 bits or less.
std::vector<RGBQUAD> DeviceColors(int bitCount) {
  std::vector<RGBQUAD> colors;
  if (bitCount == 1) return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  const PALETTEENTRY* system = SystemPalette();
  int count = 1 << bitCount;
  // At 4 bits, entries 0 to 6 come from the same slots of the system palette and entries 9 to 15
  // from slots 249 to 255. At 8 bits the table is the system palette itself.
  for (int i = 0; i < count; ++i) {
    // 4 bits: the 16 static colours that have pure channels
    int index = bitCount == 4 ? (i < 8 ? i : 248 + (i - 8)) : i;
    if (bitCount == 4 && i == 8) index = 7;  // light grey sits at 7 as on the 16-colour palette
    if (bitCount == 4 && i == 7) index = 248;
    colors.push_back(RGBQUAD{system[index].peBlue, system[index].peGreen, system[index].peRed, 0});
  }
  return colors;
}

// Makes a zero-filled, top-down bitmap with rows padded to 16 bits. Null means the size limit was
// passed; the last error is left for the caller to set.
HBITMAP NewDeviceBitmap(std::int32_t width, std::int32_t height, int bitCount) {
  auto bitmap = std::make_unique<TGdiBitmap>();
  bitmap->Width = width;
  bitmap->Height = height;
  bitmap->BitCount = bitCount;
  const std::int64_t rowBytes = RowBytesOf(width, bitCount, 2);
  if (rowBytes * height > kMaxBitmapBytes) return nullptr;
  bitmap->RowBytes = std::int32_t(rowBytes);
  bitmap->TopDown = true;
  bitmap->Memory.assign(std::size_t(bitmap->RowBytes) * height, 0);
  // Depths above 8 bits describe their channels by masks, here 5-6-5 for 16 bits, while the lower
  // depths get a colour table instead.
  if (bitCount == 16) {
    bitmap->Masks[0] = 0xF800, bitmap->Masks[1] = 0x07E0, bitmap->Masks[2] = 0x001F;
  } else if (bitCount >= 24) {
    bitmap->Masks[0] = 0xFF0000, bitmap->Masks[1] = 0xFF00, bitmap->Masks[2] = 0xFF;
  } else {
    bitmap->Colors = DeviceColors(bitCount);
  }
  auto object = MakeObject(TGdiKind::Bitmap);
  object->Bitmap = std::move(bitmap);
  return static_cast<HBITMAP>(AddObject(std::move(object)));
}

// Runs once, from the first call of Table. The New functions used here call Table again, which by
// then returns the table without starting over.
void MakeStock(TGdiTable& table) {
  auto stock = [&](int index, HGDIOBJ handle) {
    table.Stock[index] = handle;
    // The flag makes DeleteObject report success without erasing, and makes SetPaletteEntries
    // refuse to change the default palette.
    table.Objects[reinterpret_cast<std::uintptr_t>(handle)]->Stock = true;
  };
  stock(WHITE_BRUSH, NewBrush(BS_SOLID, RGB(255, 255, 255), 0));
  stock(LTGRAY_BRUSH, NewBrush(BS_SOLID, RGB(192, 192, 192), 0));
  stock(GRAY_BRUSH, NewBrush(BS_SOLID, RGB(128, 128, 128), 0));
  stock(DKGRAY_BRUSH, NewBrush(BS_SOLID, RGB(64, 64, 64), 0));
  stock(BLACK_BRUSH, NewBrush(BS_SOLID, RGB(0, 0, 0), 0));
  stock(NULL_BRUSH, NewBrush(BS_NULL, 0, 0));
  stock(WHITE_PEN, NewPen(PS_SOLID, 0, RGB(255, 255, 255)));
  stock(BLACK_PEN, NewPen(PS_SOLID, 0, RGB(0, 0, 0)));
  stock(NULL_PEN, NewPen(PS_NULL, 0, 0));
  LOGFONTA system;
  system.lfHeight = 16;
  system.lfWeight = FW_BOLD;
  std::strcpy(system.lfFaceName, "System");
  stock(SYSTEM_FONT, NewFont(system));
  LOGFONTA gui;
  // A negative height asks for the height of the characters, a positive one for that of the whole
  // cell.
  gui.lfHeight = -11;
  gui.lfWeight = FW_NORMAL;
  stock(DEFAULT_GUI_FONT, NewFont(gui));
  PALETTEENTRY statics[20];
  // Packs the two ends of the system palette together: slots 0 to 9 keep their places, and slots
  // 246 to 255 become entries 10 to 19.
  for (int i = 0; i < 10; ++i) statics[i] = SystemPalette()[i], statics[10 + i] = SystemPalette()[246 + i];
  stock(DEFAULT_PALETTE, NewPalette(statics, 20));
  table.MonoBitmap = NewDeviceBitmap(1, 1, 1);
  table.Objects[reinterpret_cast<std::uintptr_t>(table.MonoBitmap)]->Stock = true;
}

// Makes the paint DC that the window system asks for. The update rectangle becomes its clip, so
// painting cannot reach beyond it.
HDC GetPaintDC(HWND window, const RECT& update) {
  HDC dc = GetDC(window);
  if (dc) IntersectClipRect(dc, update.Left, update.Top, update.Right, update.Bottom);
  return dc;
}
void ReleasePaintDC(HWND window, HDC dc) { ReleaseDC(window, dc); }

TGdiTable& Table() {
  // lives as long as the process: DCs may still be released during shut-down
  static TGdiTable* table = new TGdiTable;
  // Set before MakeStock runs, because MakeStock comes back here through AddObject; set
  // afterwards, the two would call each other without end. The table pointer is a separate static
  // for the same reason: it is fully initialised before the nested call.
  static bool ready = false;
  if (!ready) {
    ready = true;
    MakeStock(*table);
    SetPaintDCSource({&GetPaintDC, &ReleasePaintDC});
  }
  return *table;
}

std::uintptr_t Key(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// Selection bookkeeping: every state of a DC holds its objects.
void Hold(HGDIOBJ handle, int delta) {
  // Null or unknown handles are skipped, so a state with no bitmap can be held and released like
  // any other.
  if (TGdiObject* object = ObjectOf(handle)) object->Selections += delta;
}
// Adds to or takes from the count of all five objects at once. Saved states are counted separately
// from the live one, so an object that only a saved state refers to still cannot be deleted.
void HoldState(const TGdiDCState& state, int delta) {
  for (HGDIOBJ h : {state.Pen, state.Brush, state.Font, state.Bitmap, state.Palette}) Hold(h, delta);
}

HDC NewDC(TDCKind kind, HWND window) {
  TGdiTable& table = Table();
  auto object = MakeObject(TGdiKind::DC);
  object->DC = std::make_unique<TGdiDC>();
  TGdiDC& dc = *object->DC;
  dc.Kind = kind;
  dc.Window = window;
  dc.State.Pen = table.Stock[BLACK_PEN];
  dc.State.Brush = table.Stock[WHITE_BRUSH];
  dc.State.Font = table.Stock[SYSTEM_FONT];
  dc.State.Palette = table.Stock[DEFAULT_PALETTE];
  // Memory DCs alone get a bitmap here; windows and the screen find their pixels in TargetOf.
  if (kind == TDCKind::Memory) dc.State.Bitmap = table.MonoBitmap;
  // Balanced by the release in FreeDC. Without it the objects selected at the start would be
  // released more often than held.
  HoldState(dc.State, 1);
  return static_cast<HDC>(AddObject(std::move(object)));
}

// Ends a DC of the expected kind, or of any kind when `any` is set. The holds of the live state
// and of every saved one are given back first, so that the objects can be deleted afterwards.
BOOL FreeDC(HDC handle, TDCKind expected, bool any) {
  TGdiDC* dc = FindDC(handle);
  if (!dc) return FALSE;
  if (!any && dc->Kind != expected) return FALSE;
  HoldState(dc->State, -1);
  for (const TGdiDCState& saved : dc->Saved) HoldState(saved, -1);
  // Unties the bitmap from this DC so that another DC may select it, but only if the tie still
  // names this handle.
  if (TGdiObject* bitmap = ObjectOf(dc->State.Bitmap); bitmap && bitmap->Bitmap &&
                                                        bitmap->Bitmap->SelectedInto == handle) {
    bitmap->Bitmap->SelectedInto = nullptr;
  }
  // Destroys the record that `dc` points to, so nothing may use it after this line.
  Table().Objects.erase(Key(handle));
  return TRUE;
}

// Finds the pixels behind a DC for the colour table functions. A bad handle leaves
// ERROR_INVALID_HANDLE from FindDC, and a DC with no bitmap leaves ERROR_INVALID_PARAMETER.
TGdiBitmap* SelectedBitmap(HDC dc) {
  TGdiDC* record = FindDC(dc);
  if (!record) return nullptr;
  TGdiObject* object = ObjectOf(record->State.Bitmap);
  if (!object || !object->Bitmap) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return object->Bitmap.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared records.

namespace qk_detail {

// Looks a handle up without touching the last error, so callers decide whether a miss is an error.
// The pointer stays good while the table grows, since the map holds the objects by pointer, but
// ends when the object is erased.
TGdiObject* ObjectOf(HGDIOBJ handle) noexcept {
  if (!handle) return nullptr;
  TGdiTable& table = Table();
  auto it = table.Objects.find(Key(handle));
  return it == table.Objects.end() ? nullptr : it->second.get();
}

// The checked form of ObjectOf: a handle of the wrong kind is treated like an unknown one, and
// both set ERROR_INVALID_HANDLE.
TGdiObject* FindObject(const void* handle, TGdiKind kind) {
  TGdiObject* object = ObjectOf(static_cast<HGDIOBJ>(const_cast<void*>(handle)));
  if (!object || object->Kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

TGdiDC* FindDC(HDC dc) {
  TGdiObject* object = FindObject(dc, TGdiKind::DC);
  return object ? object->DC.get() : nullptr;
}

// Built once on first use: ten fixed colours at each end, with slots 10 to 245 left black.
const PALETTEENTRY* SystemPalette() noexcept {
  static const auto palette = [] {
    // Static because the lambda returns a pointer to it, which must outlive the call.
    static PALETTEENTRY entries[256] = {};
    const PALETTEENTRY low[10] = {{0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
                                  {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
                                  {192, 220, 192, 0}, {166, 202, 240, 0}};
    const PALETTEENTRY high[10] = {{255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},
                                   {0, 255, 0, 0},     {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},
                                   {0, 255, 255, 0},   {255, 255, 255, 0}};
    for (int i = 0; i < 10; ++i) entries[i] = low[i], entries[246 + i] = high[i];
    return entries;
  }();
  return palette;
}

// Describes the pixels without copying them. The surface points into the bitmap's memory and
// colour table, so it must not be used after either is replaced or freed.
qk_pixel::TSurface TGdiBitmap::Surface() noexcept {
  qk_pixel::TSurface s;
  s.Width = Width;
  s.Height = Height;
  s.BitCount = BitCount;
  if (TopDown) {
    s.TopRow = Bits();
    s.Pitch = RowBytes;
  } else {
    // Bottom-up rows are walked backwards: with 3 rows of 8 bytes the top row starts at byte 16
    // and the pitch is -8. Callers can then step downwards without knowing the storage order.
    s.TopRow = Bits() + std::ptrdiff_t(RowBytes) * (Height - 1);
    s.Pitch = -RowBytes;
  }
  s.RedMask = Masks[0], s.GreenMask = Masks[1], s.BlueMask = Masks[2];
  s.Colors = Colors.data();
  s.ColorCount = int(Colors.size());
  return s;
}

// Moves logical coordinates by the two origins, with no scaling: x 10 with window origin 4 and
// viewport origin 100 gives 106.
TPoint ToDevice(const TGdiDCState& state, std::int32_t x, std::int32_t y) noexcept {
  return {x - state.WindowOrg.X + state.ViewportOrg.X, y - state.WindowOrg.Y + state.ViewportOrg.Y};
}

// Right and bottom edges lie outside, for the clip and for the excluded rectangles alike, so
// neighbouring rectangles share no pixel.
bool TDCTarget::Contains(std::int32_t x, std::int32_t y) const noexcept {
  if (x < Clip.Left || x >= Clip.Right || y < Clip.Top || y >= Clip.Bottom) return false;
  if (Excluded) {
    for (const TRect& r : *Excluded) {
      if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return false;
    }
  }
  return true;
}

namespace {
// A window that clips its children draws around them: their rectangles,
// in the picture's coordinates (`offset` is where the DC's origin lies in
// it, `origin` where it lies on the screen).
void ExcludeChildren(HWND window, TPoint origin, TPoint offset, std::vector<TRect>& excluded) {
  if (!(DWORD(GetWindowLongA(window, GWL_STYLE)) & WS_CLIPCHILDREN)) return;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Hidden children cover nothing, so the parent may draw where they lie.
    if (!(DWORD(GetWindowLongA(child, GWL_STYLE)) & WS_VISIBLE)) continue;
    RECT r;
    if (!GetWindowRect(child, &r)) continue;
    // Goes from screen to picture coordinates: a child at screen x 130, with the DC's origin at
    // 100 on the screen and 5 in the picture, lands at 35.
    OffsetRect(r, offset.X - origin.X, offset.Y - origin.Y);
    excluded.push_back(r);
  }
}
}  // namespace

// Turns a DC into what drawing needs: a surface, the offset of the DC's origin in it, one clip
// rectangle and a list of excluded ones, all in the surface's coordinates. After a false return
// the target may be partly filled and must not be drawn to.
bool TargetOf(HDC handle, TDCTarget& target) {
  TGdiDC* dc = FindDC(handle);
  if (!dc) return false;
  // Clears what an earlier use left behind, above all the excluded rectangles, which are appended
  // below.
  target = {};
  if (dc->Kind == TDCKind::Memory) {
    TGdiObject* object = ObjectOf(dc->State.Bitmap);
    if (!object || !object->Bitmap) return false;
    target.Surface = object->Bitmap->Surface();
    target.Clip = {0, 0, target.Surface.Width, target.Surface.Height};
    // Marks 1-bit device bitmaps apart from 1-bit DIB sections, whose colour table belongs to
    // them.
    target.MonoDDB = object->Bitmap->BitCount == 1 && !object->Bitmap->Dib;
  } else if (dc->Kind == TDCKind::Window) {
    TWindowPicture picture;
    bool found = dc->WholeWindow ? GetWholeWindowPicture(dc->Window, picture) : GetWindowPicture(dc->Window, picture);
    if (!found) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    target.Surface.TopRow = reinterpret_cast<std::uint8_t*>(picture.Pixels);
    target.Surface.Width = picture.Width;
    target.Surface.Height = picture.Height;
    target.Surface.Pitch = picture.Pitch;
    target.Offset = picture.Origin;
    // Without pixels the clip is empty, so the null row pointer is not reached by drawing that
    // respects the clip.
    target.Clip = picture.Pixels ? picture.Visible : TRect{};
  }
  // the screen has no pixels of its own: everything is clipped away
  const TGdiDCState& state = dc->State;
  // The DC's own clip is kept in device coordinates, so only the picture's offset is added. It can
  // narrow the visible area but not widen it.
  if (state.Clipped) {
    TRect clip = state.Clip;
    OffsetRect(clip, target.Offset.X, target.Offset.Y);
    IntersectRect(target.Clip, target.Clip, clip);
  }
  for (TRect r : state.Excluded) {
    OffsetRect(r, target.Offset.X, target.Offset.Y);
    target.ExcludedStore.push_back(r);
  }
  if (dc->Kind == TDCKind::Window) {
    // The screen position of the DC's origin: the window's corner for a whole-window DC, the
    // client area's corner otherwise. Children are reported in screen coordinates and need it to
    // be placed.
    POINT origin{0, 0};
    if (dc->WholeWindow) {
      RECT bounds;
      GetWindowRect(dc->Window, &bounds);
      origin = {bounds.Left, bounds.Top};
    } else {
      ClientToScreen(dc->Window, &origin);
    }
    ExcludeChildren(dc->Window, origin, target.Offset, target.ExcludedStore);
  }
  // Points into the target itself, so a memberwise copy of the target would still refer to this
  // one's list.
  target.Excluded = &target.ExcludedStore;
  return true;
}

}  // namespace qk_detail

// ---------------------------------------------------------------------------
// Device contexts.

HDC CreateCompatibleDC(HDC dc) {
  // The given DC is only checked for validity. The new one starts with the 1x1 monochrome bitmap,
  // whatever the given DC holds.
  if (dc && !FindDC(dc)) return nullptr;
  return NewDC(TDCKind::Memory, nullptr);
}

BOOL DeleteDC(HDC dc) { return FreeDC(dc, TDCKind::Memory, true); }

// Each call makes a new record with fresh settings, so each needs its own ReleaseDC. A null window
// or the desktop gives a screen DC.
HDC GetDC(HWND window) {
  Table();
  if (!window || window == GetDesktopWindow()) return NewDC(TDCKind::Screen, nullptr);
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return NewDC(TDCKind::Window, window);
}

HDC GetWindowDC(HWND window) { return GetDCEx(window, nullptr, DCX_WINDOW); }

HDC GetDCEx(HWND window, HRGN clip, DWORD flags) {
  // Clip regions are refused rather than ignored, and of the flags only DCX_WINDOW has an effect.
  if (clip) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HDC dc = GetDC(window);
  if (dc && window && (flags & DCX_WINDOW)) {
    // The kind is tested because the desktop's handle is not null and yet yields a screen DC.
    if (TGdiDC* record = FindDC(dc); record->Kind == TDCKind::Window) record->WholeWindow = true;
  }
  return dc;
}

// The window argument is not used. Memory DCs are refused with 0; they end through DeleteDC.
int ReleaseDC(HWND, HDC dc) {
  TGdiDC* record = FindDC(dc);
  if (!record || record->Kind == TDCKind::Memory) return 0;
  return FreeDC(dc, record->Kind, false);
}

// Returns the depth of the stack, which is the number RestoreDC takes: the first save gives 1. The
// copy takes holds of its own.
int SaveDC(HDC dc) {
  TGdiDC* record = FindDC(dc);
  if (!record) return 0;
  record->Saved.push_back(record->State);
  HoldState(record->State, 1);
  return int(record->Saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  TGdiDC* record = FindDC(dc);
  if (!record) return FALSE;
  int count = int(record->Saved.size());
  // Negative numbers count back from the newest: with 3 saves, -1 means level 3 and -3 means level
  // 1. Zero ends up below 1 and is refused.
  int level = saved < 0 ? count + 1 + saved : saved;
  if (level < 1 || level > count) return FALSE;
  // Newer saves are dropped along with their holds. Restoring level 1 of 3 discards levels 3 and
  // 2, takes level 1 and leaves the stack empty.
  while (int(record->Saved.size()) > level) {
    HoldState(record->Saved.back(), -1);
    record->Saved.pop_back();
  }
  TGdiDCState state = record->Saved.back();
  record->Saved.pop_back();
  // the restored bitmap must not have gone to another DC meanwhile
  if (TGdiObject* bitmap = ObjectOf(state.Bitmap); bitmap && bitmap->Bitmap) bitmap->Bitmap->SelectedInto = dc;
  // Only the replaced state gives up its holds. Those of the saved state pass to the live one, so
  // adding them again would keep its objects undeletable.
  HoldState(record->State, -1);
  record->State = state;
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  TGdiDC* record = FindDC(dc);
  if (!record) return 0;
  int bits = 32;
  if (record->Kind == TDCKind::Memory) {
    // A memory DC reports the depth of its selected bitmap, so the answer changes with
    // SelectObject; other DCs report 32.
    if (TGdiObject* bitmap = ObjectOf(record->State.Bitmap)) bits = bitmap->Bitmap->BitCount;
  }
  switch (index) {
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    // The number of colours fits an index only up to 8 bits, where it is 256; deeper formats
    // answer -1.
    case NUMCOLORS: return bits <= 8 ? 1 << bits : -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0080 | 0x0800;  // bit blits, bitmaps, device-independent and stretched blits
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    default: return 0;
  }
}

// Puts the object into the slot of its kind and returns the one it replaces, which the caller
// needs in order to put it back. The replaced object can be deleted once no state holds it.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
  TGdiDC* record = FindDC(dc);
  if (!record) return nullptr;
  TGdiObject* object = ObjectOf(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  switch (object->Kind) {
    case TGdiKind::Pen: slot = &record->State.Pen; break;
    case TGdiKind::Brush: slot = &record->State.Brush; break;
    case TGdiKind::Font: slot = &record->State.Font; break;
    case TGdiKind::Bitmap: {
      // The tie to another DC counts only while that DC exists. Handles are not reused, so a
      // leftover tie to a freed DC is recognised by the failed lookup.
      TGdiBitmap& bitmap = *object->Bitmap;
      if (record->Kind != TDCKind::Memory) return nullptr;
      // one DC at a time, save for the shared 1x1 bitmap
      if (!object->Stock && bitmap.SelectedInto && bitmap.SelectedInto != dc && ObjectOf(reinterpret_cast<HGDIOBJ>(bitmap.SelectedInto))) {
        return nullptr;
      }
      // The old bitmap is untied before the new one is tied, so selecting the same bitmap again
      // leaves it tied to this DC.
      if (TGdiObject* old = ObjectOf(record->State.Bitmap); old && old->Bitmap && old->Bitmap->SelectedInto == dc) {
        old->Bitmap->SelectedInto = nullptr;
      }
      if (!object->Stock) bitmap.SelectedInto = dc;
      slot = &record->State.Bitmap;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;  // palettes go through SelectPalette
  }
  HGDIOBJ old = *slot;
  *slot = handle;
  // When the object was already selected, the two changes cancel out.
  Hold(handle, 1);
  Hold(old, -1);
  return old;
}

// Returns the handle without adding a hold. An unknown type gives null and leaves the last error
// as it was.
HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  TGdiDC* record = FindDC(dc);
  if (!record) return nullptr;
  switch (type) {
    case OBJ_PEN: return record->State.Pen;
    case OBJ_BRUSH: return record->State.Brush;
    case OBJ_FONT: return record->State.Font;
    case OBJ_PAL: return record->State.Palette;
    case OBJ_BITMAP: return record->State.Bitmap;
    default: return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ handle) {
  TGdiObject* object = ObjectOf(handle);
  // DCs are refused here because their own holds would not be given back; FreeDC does that.
  if (!object || object->Kind == TGdiKind::DC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->Stock) return TRUE;  // stock objects stay
  // Counts saved states too, so an object may be refused although no live state shows it. The last
  // error is not set in this case.
  if (object->Selections > 0) return FALSE;
  Table().Objects.erase(Key(handle));
  return TRUE;
}

HGDIOBJ GetStockObject(int index) {
  // An index in range but without an object also gives null, from the empty slot.
  if (index < 0 || index >= kStockCount) return nullptr;
  return Table().Stock[index];
}

namespace {

// Follows the GetObject convention: a null buffer asks for the size, a buffer that is too small
// gets nothing and 0, and a larger one is filled only up to the structure's size.
template <class T>
int Give(const T& value, int size, LPVOID buffer) {
  if (!buffer) return int(sizeof(T));
  if (size < int(sizeof(T))) return 0;
  std::memcpy(buffer, &value, sizeof(T));
  return int(sizeof(T));
}

int GiveBitmap(const TGdiBitmap& b, int size, LPVOID buffer) {
  BITMAP bm;
  bm.bmWidth = b.Width;
  bm.bmHeight = b.Height;
  bm.bmWidthBytes = b.RowBytes;
  bm.bmBitsPixel = WORD(b.BitCount);
  // Device bitmaps do not reveal their memory; DIB sections give the address of their pixels.
  bm.bmBits = b.Dib ? const_cast<std::uint8_t*>(b.Bits()) : nullptr;
  // A DIB section answers with the longer DIBSECTION, also when only the size is asked for. A
  // buffer too small for that still gets the plain BITMAP if it holds one.
  if (!b.Dib || (buffer && size < int(sizeof(DIBSECTION)))) return Give(bm, size, buffer);
  DIBSECTION ds;
  ds.dsBm = bm;
  ds.dsBmih = b.Header;
  if (b.BitCount == 16 || b.BitCount == 32) {
    for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = b.Masks[i];
  }
  return Give(ds, size, buffer);
}

}  // namespace

int GetObjectA(HGDIOBJ handle, int size, LPVOID buffer) {
  TGdiObject* object = ObjectOf(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (object->Kind) {
    case TGdiKind::Pen: return Give(object->Pen, size, buffer);
    case TGdiKind::Brush: return Give(object->Brush, size, buffer);
    case TGdiKind::Font: return Give(object->Font, size, buffer);
    // For a palette the answer is just the number of entries, as a WORD; the colours come from
    // GetPaletteEntries.
    case TGdiKind::Palette: return Give(WORD(object->Palette.size()), size, buffer);
    case TGdiKind::Bitmap: return GiveBitmap(*object->Bitmap, size, buffer);
    default: return 0;
  }
}

DWORD GetObjectType(HGDIOBJ handle) {
  TGdiObject* object = ObjectOf(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (object->Kind) {
    case TGdiKind::Pen: return OBJ_PEN;
    case TGdiKind::Brush: return OBJ_BRUSH;
    case TGdiKind::Font: return OBJ_FONT;
    case TGdiKind::Palette: return OBJ_PAL;
    case TGdiKind::Bitmap: return OBJ_BITMAP;
    // Window and screen DCs share one type, and only memory DCs are told apart.
    case TGdiKind::DC: return object->DC->Kind == TDCKind::Memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// Drawing is never batched; the call only makes sure the graphics interface
// has started (and so serves the window system its paint device contexts).
BOOL GdiFlush() {
  Table();
  return TRUE;
}

namespace {

// Reads and replaces one field of a DC's state; `bad` for a bad handle.
template <class T>
T Swap(HDC dc, T TGdiDCState::*field, T value, T bad) {
  // Takes a pointer to member, so one body serves all the setters. Values are stored as given;
  // setters with a limited range check it before they call.
  TGdiDC* record = FindDC(dc);
  if (!record) return bad;
  T old = record->State.*field;
  record->State.*field = value;
  return old;
}
template <class T>
T Read(HDC dc, T TGdiDCState::*field, T bad) {
  TGdiDC* record = FindDC(dc);
  return record ? record->State.*field : bad;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) { return Swap(dc, &TGdiDCState::TextColor, color, CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return Read(dc, &TGdiDCState::TextColor, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF color) { return Swap(dc, &TGdiDCState::BkColor, color, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return Read(dc, &TGdiDCState::BkColor, CLR_INVALID); }

int SetBkMode(HDC dc, int mode) {
  // The mode is checked before the DC, so a call with both wrong reports the parameter.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Swap(dc, &TGdiDCState::BkMode, mode, 0);
}
int GetBkMode(HDC dc) { return Read(dc, &TGdiDCState::BkMode, 0); }

int SetROP2(HDC dc, int mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Swap(dc, &TGdiDCState::Rop2, mode, 0);
}

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Swap(dc, &TGdiDCState::StretchMode, mode, 0);
}
int GetStretchBltMode(HDC dc) { return Read(dc, &TGdiDCState::StretchMode, 0); }

// Failure cannot be 0 here, because 0 is a valid alignment.
UINT SetTextAlign(HDC dc, UINT align) { return Swap(dc, &TGdiDCState::TextAlign, align, UINT(0xFFFFFFFF)); }

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
  TGdiDC* record = FindDC(dc);
  if (!record) return FALSE;
  if (old) *old = record->State.WindowOrg;
  // A clip that is already set stays where it is on the device, because it was converted when it
  // was made. Only later coordinates follow the new origin.
  record->State.WindowOrg = {x, y};
  return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  TGdiDC* record = FindDC(dc);
  if (!record) return FALSE;
  if (old) *old = record->State.ViewportOrg;
  record->State.ViewportOrg = {x, y};
  return TRUE;
}

namespace {

// Sorts the corners after conversion, so a rectangle given as left 50, right 10 becomes 10 to 50
// instead of being empty.
TRect DeviceRect(const TGdiDCState& state, int left, int top, int right, int bottom) {
  TPoint a = ToDevice(state, left, top), b = ToDevice(state, right, bottom);
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// The device bounds of the DC's pixels, before any clip of its own.
TRect DeviceBounds(HDC dc, TGdiDC& record) {
  // Takes the clip and exclusions out of the live state for a moment, because TargetOf would apply
  // them. The copy puts both back before the return, so a new exit in between would lose the DC's
  // clipping.
  TGdiDCState state = record.State;
  record.State.Clipped = false;
  std::vector<TRect> excluded;
  excluded.swap(record.State.Excluded);
  TDCTarget target;
  TRect bounds;
  if (TargetOf(dc, target)) {
    bounds = target.Clip;
    // Back from the surface's coordinates to the DC's, in which clips are stored.
    OffsetRect(bounds, -target.Offset.X, -target.Offset.Y);
  }
  // With nothing visible to measure, the client area stands in, so that a clip can still be set on
  // such a window.
  if (record.Kind == TDCKind::Window && IsRectEmpty(bounds)) {
    RECT client;
    if (GetClientRect(record.Window, &client)) bounds = client;
  }
  record.State = state;
  return bounds;
}

// Names the region by what is recorded: an empty rectangle, one rectangle, or a rectangle with
// pieces taken out.
int ClipKind(HDC dc, TGdiDC& record) {
  TRect bounds = record.State.Clipped ? record.State.Clip : DeviceBounds(dc, record);
  if (IsRectEmpty(bounds)) return NULLREGION;
  return record.State.Excluded.empty() ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  TGdiDC* record = FindDC(dc);
  if (!record) return RGN_ERROR;
  TRect r = DeviceRect(record->State, left, top, right, bottom);
  // The first clip starts from the current device bounds and is fixed from then on. Later calls
  // can only narrow it; RestoreDC brings a wider one back.
  TRect current = record->State.Clipped ? record->State.Clip : DeviceBounds(dc, *record);
  IntersectRect(record->State.Clip, current, r);
  record->State.Clipped = true;
  return ClipKind(dc, *record);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  TGdiDC* record = FindDC(dc);
  if (!record) return RGN_ERROR;
  TRect r = DeviceRect(record->State, left, top, right, bottom);
  if (!record->State.Clipped) {
    record->State.Clip = DeviceBounds(dc, *record);
    record->State.Clipped = true;
  }
  // an exclusion that takes a whole side off keeps the clip one rectangle
  TRect& clip = record->State.Clip;
  TRect common;
  // Without overlap there is nothing to remove, and the list of exclusions does not grow.
  if (!IntersectRect(common, clip, r)) return ClipKind(dc, *record);
  if (common == clip) {
    clip = {};
  } else if (common.Top == clip.Top && common.Bottom == clip.Bottom && (common.Left == clip.Left || common.Right == clip.Right)) {
    // The overlap spans the full height and touches one side. Taking x 0 to 30 off a clip from 0
    // to 100 just moves its left edge to 30.
    if (common.Left == clip.Left) clip.Left = common.Right; else clip.Right = common.Left;
  } else if (common.Left == clip.Left && common.Right == clip.Right && (common.Top == clip.Top || common.Bottom == clip.Bottom)) {
    if (common.Top == clip.Top) clip.Top = common.Bottom; else clip.Bottom = common.Top;
  } else {
    // A piece in the middle or at a corner cannot be expressed by moving one edge, so the overlap
    // is listed and Contains tests it for each point.
    record->State.Excluded.push_back(common);
  }
  return ClipKind(dc, *record);
}

int GetClipBox(HDC dc, RECT* rect) {
  TGdiDC* record = FindDC(dc);
  if (!record || !rect) return RGN_ERROR;
  TRect bounds = DeviceBounds(dc, *record);
  TRect box = bounds;
  // The bounds are applied again because the clip was fixed earlier, and the window may have
  // shrunk since.
  if (record->State.Clipped) IntersectRect(box, bounds, record->State.Clip);
  const TGdiDCState& s = record->State;
  // Reverses ToDevice, so the box is in the logical coordinates that the caller draws with.
  // Exclusions do not shrink the box; they show only in the returned kind.
  OffsetRect(box, s.WindowOrg.X - s.ViewportOrg.X, s.WindowOrg.Y - s.ViewportOrg.Y);
  *rect = IsRectEmpty(box) ? TRect{} : box;
  if (IsRectEmpty(box)) return NULLREGION;
  return s.Excluded.empty() ? SIMPLEREGION : COMPLEXREGION;
}

// ---------------------------------------------------------------------------
// Bitmaps.

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  Table();
  if (width < 0 || height < 0 || planes != 1 ||
      (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size yields a real 1x1 monochrome bitmap that the caller owns and deletes. The depth
  // was checked above, so a bad one fails even here.
  if (width == 0 || height == 0) return NewDeviceBitmap(1, 1, 1);
  HBITMAP handle = NewDeviceBitmap(width, height, int(bitCount));
  if (!handle) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  TGdiBitmap& bitmap = *ObjectOf(handle)->Bitmap;
  // Reads the full padded size from the caller, top row first: a 17x2 monochrome bitmap takes 2
  // rows of 4 bytes, so 8 bytes must be there.
  if (bits) std::memcpy(bitmap.Memory.data(), bits, bitmap.Memory.size());
  return handle;
}

// The DC is only checked, not consulted about its depth: the result has 32 bits even for a memory
// DC that holds a monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (!FindDC(dc)) return nullptr;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateBitmap(width, height, 1, width == 0 || height == 0 ? 1 : 32, nullptr);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  Table();
  // Cleared first, so that every failure below leaves the caller with null instead of an old
  // address.
  if (bits) *bits = nullptr;
  if (!info || section || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only palette-index colours need the DC, whose state is handed to ReadDibInfo with the header.
  // With DIB_RGB_COLORS any DC, even null, is accepted.
  TGdiDC* record = usage == DIB_PAL_COLORS ? FindDC(dc) : nullptr;
  if (usage == DIB_PAL_COLORS && !record) return nullptr;
  TDibInfo read;
  const qk_bitmap::TDIBHeader& h = read.Header;
  if (!ReadDibInfo(info, usage, record ? &record->State : nullptr, read) || h.Planes != 1 || h.RLE()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::int64_t size = h.ImageBytes();
  if (size > kMaxBitmapBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bitmap = std::make_unique<TGdiBitmap>();
  bitmap->Width = std::int32_t(h.Width);
  bitmap->Height = std::int32_t(h.Height);
  bitmap->BitCount = h.BitCount;
  bitmap->Dib = true;
  bitmap->TopDown = h.TopDown;
  bitmap->RowBytes = std::int32_t(h.RowBytes());
  bitmap->Memory.assign(std::size_t(size), 0);
  bitmap->Masks[0] = h.RedMask, bitmap->Masks[1] = h.GreenMask, bitmap->Masks[2] = h.BlueMask;
  bitmap->Colors = std::move(read.Colors);
  BITMAPINFOHEADER& kept = bitmap->Header;
  // The short core header has a different layout and cannot be copied, so its few values are
  // filled in one by one. Other headers are copied as far as the common part, and biSize is set to
  // match what is kept.
  if (h.Core) {
    kept.biWidth = bitmap->Width;
    kept.biHeight = bitmap->Height;
    kept.biBitCount = WORD(h.BitCount);
  } else {
    kept = info->bmiHeader;
    kept.biSize = sizeof(BITMAPINFOHEADER);
  }
  kept.biSizeImage = DWORD(size);
  // Gives the caller direct access to the pixels. Moving the bitmap into its object does not move
  // this memory, but resizing the vector would break the address, and deleting the bitmap ends it.
  if (bits) *bits = bitmap->Memory.data();
  auto object = MakeObject(TGdiKind::Bitmap);
  object->Bitmap = std::move(bitmap);
  return static_cast<HBITMAP>(AddObject(std::move(object)));
}

namespace qk_detail {

// Wraps pixels that belong to someone else. They are neither copied nor freed, so they must
// outlive the bitmap.
HBITMAP CreateBitmapOver(const qk_pixel::TSurface& pixels) {
  Table();
  const int bits = pixels.BitCount;
  // The pitch must be positive and cover a row: 17 monochrome pixels need (17 + 7) / 8 = 3 bytes.
  // This also refuses bottom-up surfaces, whose pitch is negative. No last error is set.
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || !pixels.TopRow ||
      pixels.Width <= 0 || pixels.Height <= 0 || pixels.Pitch < (std::int64_t(pixels.Width) * bits + 7) / 8) {
    return nullptr;
  }
  auto bitmap = std::make_unique<TGdiBitmap>();
  bitmap->Width = pixels.Width;
  bitmap->Height = pixels.Height;
  bitmap->BitCount = bits;
  bitmap->RowBytes = pixels.Pitch;
  bitmap->Dib = true;  // its colour table is its own, as a DIB section's
  bitmap->TopDown = true;
  bitmap->Outside = pixels.TopRow;
  bitmap->Masks[0] = pixels.RedMask, bitmap->Masks[1] = pixels.GreenMask, bitmap->Masks[2] = pixels.BlueMask;
  if (bits <= 8) {
    // The table gets its full size, 256 entries for 8 bits, with black where the source has fewer,
    // so every pixel value finds an entry.
    bitmap->Colors.assign(std::size_t(1) << bits, RGBQUAD{});
    int count = std::min(pixels.ColorCount, int(bitmap->Colors.size()));
    if (pixels.Colors && count > 0) std::copy_n(pixels.Colors, count, bitmap->Colors.begin());
  }
  BITMAPINFOHEADER& header = bitmap->Header;
  header.biWidth = pixels.Width;
  // A negative height is how a DIB header says that the top row comes first.
  header.biHeight = -pixels.Height;
  header.biBitCount = WORD(bits);
  header.biCompression = bits == 16 || bits == 32 ? BI_BITFIELDS : BI_RGB;
  header.biSizeImage = DWORD(std::int64_t(pixels.Pitch) * pixels.Height);
  auto object = MakeObject(TGdiKind::Bitmap);
  object->Bitmap = std::move(bitmap);
  return static_cast<HBITMAP>(AddObject(std::move(object)));
}

}  // namespace qk_detail

// Works on the bitmap selected into the DC, and only on one with a colour table of its own. The
// pixels keep their indexes, so they take on the new colours.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
  TGdiBitmap* bitmap = SelectedBitmap(dc);
  if (!bitmap || !bitmap->Dib || bitmap->BitCount > 8 || !colors) return 0;
  UINT size = UINT(bitmap->Colors.size());
  if (start >= size) return 0;
  // Subtracting cannot wrap, since start is below size, whereas start + count could. With 256
  // entries, start 250 and count 10, 6 are written and returned.
  count = std::min(count, size - start);
  std::copy(colors, colors + count, bitmap->Colors.begin() + start);
  return count;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
  TGdiBitmap* bitmap = SelectedBitmap(dc);
  if (!bitmap || !bitmap->Dib || bitmap->BitCount > 8 || !colors) return 0;
  UINT size = UINT(bitmap->Colors.size());
  if (start >= size) return 0;
  count = std::min(count, size - start);
  std::copy(bitmap->Colors.begin() + start, bitmap->Colors.begin() + start + count, colors);
  return count;
}

// ---------------------------------------------------------------------------
// Palettes.

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  Table();
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HPALETTE>(static_cast<void*>(NewPalette(palette->palPalEntry, palette->palNumEntries)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  TGdiObject* object = FindObject(palette, TGdiKind::Palette);
  if (!object) return 0;
  UINT size = UINT(object->Palette.size());
  // A null array asks for the number of entries, and start and count are then ignored.
  if (!entries) return size;
  if (start >= size) return 0;
  count = std::min(count, size - start);
  std::copy(object->Palette.begin() + start, object->Palette.begin() + start + count, entries);
  return count;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  TGdiObject* object = FindObject(palette, TGdiKind::Palette);
  // The default palette is shared by every new DC, so it cannot be changed.
  if (!object || !entries || object->Stock) return 0;
  UINT size = UINT(object->Palette.size());
  if (start >= size) return 0;
  count = std::min(count, size - start);
  std::copy(entries, entries + count, object->Palette.begin() + start);
  return count;
}

// Palettes have their own call because SelectObject refuses them. The last argument has no effect,
// and the previous palette is returned with its hold released.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  TGdiDC* record = FindDC(dc);
  if (!record || !FindObject(palette, TGdiKind::Palette)) return nullptr;
  HGDIOBJ old = record->State.Palette;
  record->State.Palette = reinterpret_cast<HGDIOBJ>(palette);
  Hold(record->State.Palette, 1);
  Hold(old, -1);
  return reinterpret_cast<HPALETTE>(old);
}

// The screen has no palette of its own, so nothing goes into the system palette.
UINT RealizePalette(HDC dc) { return FindDC(dc) ? 0 : 0xFFFFFFFF; }

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
  if (!FindDC(dc)) return 0;
  // The size of the system palette, for a caller that passes no array.
  if (!entries) return 256;
  if (start >= 256) return 0;
  count = std::min(count, 256 - start);
  std::copy(SystemPalette() + start, SystemPalette() + start + count, entries);
  return count;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  TGdiObject* object = FindObject(palette, TGdiKind::Palette);
  if (!object) return CLR_INVALID;
  std::vector<RGBQUAD> colors;
  for (const PALETTEENTRY& e : object->Palette) colors.push_back({e.peBlue, e.peGreen, e.peRed, 0});
  // Swaps the channel order: a COLORREF keeps red in its low byte, so pure red 0x0000FF becomes
  // 0xFF0000 for the search.
  std::uint32_t rgb = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
  // A top byte of 1 marks a palette index instead of a colour. It is used directly and limited to
  // the last entry: index 30 in a palette of 20 gives 19. The subtraction relies on palettes not
  // being empty, which CreatePalette ensures.
  if ((color >> 24) == 1) return std::min<UINT>(color & 0xFFFF, UINT(colors.size()) - 1);
  return NearestIndex(colors.data(), int(colors.size()), rgb);
}

// ---------------------------------------------------------------------------
// Pens, brushes, fonts.

HPEN CreatePen(int style, int width, COLORREF color) {
  Table();
  if (style < 0 || UINT(style) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HPEN>(NewPen(UINT(style), width, color));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only X of the width is read; CreatePen checks the style and NewPen raises a negative width to
  // 0.
  return CreatePen(int(pen->lopnStyle), pen->lopnWidth.X, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Table();
  return reinterpret_cast<HBRUSH>(NewBrush(BS_SOLID, color, 0));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  Table();
  // Styles beyond BS_HATCHED, such as pattern brushes, are refused. The hatch number is limited to
  // 0 to 5 for hatched brushes and is stored unchecked for the others, where it has no use.
  if (!brush || brush->lbStyle > BS_HATCHED || (brush->lbStyle == BS_HATCHED && brush->lbHatch > 5)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HBRUSH>(NewBrush(brush->lbStyle, brush->lbColor, brush->lbHatch));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  Table();
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The description is copied, so the caller may reuse its structure at once.
  return reinterpret_cast<HFONT>(NewFont(*font));
}
