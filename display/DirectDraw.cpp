/*
 * Opens DirectDraw at run time and wraps the object, its palettes and its clippers so that COM
 * results end up in QKResult. The TDirectDraw constructor obtains the interfaces through which
 * palettes and clippers are later created. Those wrappers enter themselves in their owner's lists
 * and leave them on destruction, so the owner must outlive them; its own BeforeDestruction frees
 * whatever is still listed. Palette contents can come from raw entries, a bitmap, a stream or a
 * file, and all of these routes end in CreatePalette. The driver list stands apart: it is one
 * cache shared by the whole process.
 */
#include "display/DirectDraw.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/DirectDrawSurface.h"
#include "foundation/DIB.h"
#include "foundation/DIBPixelFormat.h"
#include "foundation/QKConsts.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/Streams.h"

namespace {

constexpr std::string_view kDDrawLibrary = "DDraw.dll";

// Null until Drivers() has completed an enumeration, and null again after FreeDirectDrawDrivers.
TDirectXDrivers* DriverList = nullptr;

// Called by DirectDraw once per driver, with the list passed as context. The primary display
// driver arrives with a null GUID, and returning TRUE keeps the enumeration going.
BOOL AddDriver(GUID* guid, char* description, char* name, void* context) {
  auto* drivers = static_cast<TDirectXDrivers*>(context);
  auto* driver = As<TDirectXDriver>(drivers->Add());
  driver->SetGUID(guid);
  driver->SetDescription(description ? description : "");
  driver->SetDriverName(name ? name : "");
  return TRUE;
}

// Erases the first match and keeps the order of the rest; an item that is not listed is ignored.
template <class T>
void RemoveFrom(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// Frees the list's wrappers from the last to the first; each removes itself.
template <class T>
void FreeAll(std::vector<T*>& list) {
  while (!list.empty()) {
    T* item = list.back();
    Free(item);
    // Compares the pointer without following it, as the item is already freed. Dropping an entry
    // that did not remove itself keeps the loop from freeing it twice.
    if (!list.empty() && list.back() == item) list.pop_back();
  }
}

}  // namespace

// TDirectDraw

TDirectDraw::TDirectDraw(const GUID* driverGUID) : TDirectDraw(driverGUID, false) {}

TDirectDraw::TDirectDraw(const GUID* driverGUID, bool directX7Mode) {
  GUID* guid = const_cast<GUID*>(driverGUID);
  if (directX7Mode) {
    auto create = reinterpret_cast<TDirectDrawCreateEx>(QKLoadLibrary(kDDrawLibrary, "DirectDrawCreateEx"));
    if (create(guid, reinterpret_cast<void**>(FIDDraw7.Put()), IID_IDirectDraw7, nullptr) != DD_OK)
      throw EDirectDrawError(SCannotInitialized, {SDirectDraw});
    // The older interfaces are needed in this mode too: palettes, clippers and the capability
    // query all go through FIDDraw. In the other mode FIDDraw7 stays empty, so GetIDraw7 raises
    // there.
    if (FIDDraw7.Query(IID_IDirectDraw, FIDDraw) != S_OK || FIDDraw7.Query(IID_IDirectDraw4, FIDDraw4) != S_OK)
      throw EDirectDrawError(SSinceDirectX7);
  } else {
    auto create = reinterpret_cast<TDirectDrawCreate>(QKLoadLibrary(kDDrawLibrary, "DirectDrawCreate"));
    if (create(guid, FIDDraw.Put(), nullptr) != DD_OK) throw EDirectDrawError(SCannotInitialized, {SDirectDraw});
    if (FIDDraw.Query(IID_IDirectDraw4, FIDDraw4) != S_OK) throw EDirectDrawError(SSinceDirectX6);
  }
  // Its result does not matter: records it cannot fill stay zero.
  FDriverCaps.dwSize = FHELCaps.dwSize = sizeof(DDCAPS);
  FIDDraw->GetCaps(&FDriverCaps, &FHELCaps);
}

// The lists must still be alive here, because each wrapper freed calls back into RemoveSurface,
// RemovePalette or RemoveClipper.
void TDirectDraw::BeforeDestruction() {
  FreeAll(FSurfaces);
  FreeAll(FPalettes);
  FreeAll(FClippers);
  inherited::BeforeDestruction();
}

TDirectXDrivers* TDirectDraw::Drivers() {
  if (DriverList) return DriverList;
  TDirectXDrivers* drivers = New<TDirectXDrivers>();
  try {
    auto enumerate = reinterpret_cast<TDirectDrawEnumerateA>(QKLoadLibrary(kDDrawLibrary, "DirectDrawEnumerateA"));
    enumerate(&AddDriver, drivers);
  } catch (...) {
    Free(drivers);
    throw;
  }
  // Published only once enumeration has returned, so an exception leaves the cache null and the
  // next call tries again.
  DriverList = drivers;
  return DriverList;
}

// Clearing the pointer as well lets a later Drivers() call build a new list; lists handed out
// earlier are no longer valid.
void FreeDirectDrawDrivers() { FreeAndNil(DriverList); }

IDirectDraw* TDirectDraw::GetIDraw() const {
  if (!FIDDraw) throw EDirectDrawError(SNotMade, {"IDirectDraw"});
  return FIDDraw.Get();
}

IDirectDraw4* TDirectDraw::GetIDraw4() const {
  if (!FIDDraw4) throw EDirectDrawError(SNotMade, {"IDirectDraw4"});
  return FIDDraw4.Get();
}

IDirectDraw7* TDirectDraw::GetIDraw7() const {
  if (!FIDDraw7) throw EDirectDrawError(SNotMade, {"IDirectDraw7"});
  return FIDDraw7.Get();
}

DDSURFACEDESC TDirectDraw::GetDisplayMode() {
  DDSURFACEDESC mode{};
  mode.dwSize = sizeof mode;
  // A failure wipes dwSize too, so a caller can recognise it by a dwSize of zero.
  if (!FIDDraw || FIDDraw->GetDisplayMode(&mode) != DD_OK) std::memset(static_cast<void*>(&mode), 0, sizeof mode);
  return mode;
}

// A negative index becomes a huge size_t, so at() raises std::out_of_range for it just as for one
// past the end. The palette and surface getters behave alike.
TDirectDrawClipper* TDirectDraw::GetClipper(std::int32_t index) const { return FClippers.at(std::size_t(index)); }

TDirectDrawPalette* TDirectDraw::GetPalette(std::int32_t index) const { return FPalettes.at(std::size_t(index)); }

void TDirectDraw::RemoveClipper(TDirectDrawClipper* clipper) { RemoveFrom(FClippers, clipper); }
void TDirectDraw::RemovePalette(TDirectDrawPalette* palette) { RemoveFrom(FPalettes, palette); }
void TDirectDraw::RemoveSurface(TDirectDrawSurface* surface) { RemoveFrom(FSurfaces, surface); }

TDirectDrawSurface* TDirectDraw::GetSurface(std::int32_t index) const { return FSurfaces.at(std::size_t(index)); }

// TDirectDrawPalette

TDirectDrawPalette::TDirectDrawPalette(TDirectDraw* draw) : FDDraw(draw) { FDDraw->AddPalette(this); }

void TDirectDrawPalette::BeforeDestruction() {
  FDDraw->RemovePalette(this);
  inherited::BeforeDestruction();
}

bool TDirectDrawPalette::CreatePalette(DWORD caps, const PALETTEENTRY* entries) {
  // The old palette goes before the new one is tried, so after a failure the wrapper holds none
  // and GetIPalette raises.
  FIDDPalette.Reset();
  TComPtr<IDirectDrawPalette> palette;
  FDDraw->SetQKResult(
      FDDraw->GetIDraw()->CreatePalette(caps, const_cast<PALETTEENTRY*>(entries), palette.Put(), nullptr));
  // The result is kept on both objects: the owner has that of its latest creation call, the
  // palette its own.
  SetQKResult(FDDraw->QKResult());
  if (QKResult() != DD_OK) return false;
  FIDDPalette = palette;
  return true;
}

// The outcome of CreatePalette is not returned; callers read it from QKResult.
void TDirectDrawPalette::LoadFromDIB(TDIB* dib) {
  TPaletteEntries entries;
  RGBQuadsToPaletteEntries(dib->ColorTable(), entries);
  CreatePalette(DDPCAPS_8BIT, entries.data());
}

void TDirectDrawPalette::LoadFromStream(TStream* stream) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->LoadFromStream(stream);
  if (!dib->Empty()) LoadFromDIB(dib.get());
}

void TDirectDrawPalette::LoadFromFile(std::string_view fileName) {
  TOwned<TFileStream> stream = NewOwned<TFileStream>(fileName, fmOpenRead);
  LoadFromStream(stream.get());
}

bool TDirectDrawPalette::GetEntries(DWORD startIndex, DWORD count, PALETTEENTRY* entries) {
  // Without a palette the call is not made and QKResult keeps its earlier value; SetEntries does
  // the same.
  if (!FIDDPalette) return false;
  SetQKResult(FIDDPalette->GetEntries(0, startIndex, count, entries));
  return QKResult() == DD_OK;
}

bool TDirectDrawPalette::SetEntries(DWORD startIndex, DWORD count, const PALETTEENTRY* entries) {
  if (!FIDDPalette) return false;
  SetQKResult(FIDDPalette->SetEntries(0, startIndex, count, const_cast<PALETTEENTRY*>(entries)));
  return QKResult() == DD_OK;
}

std::uint32_t TDirectDrawPalette::GetEntry(std::int32_t index) {
  // Zeroed first, so a failed read returns 0. Red 0x11, green 0x22, blue 0x33 and flags 0 give
  // 0x00332211.
  PALETTEENTRY entry{};
  GetEntries(DWORD(index), 1, &entry);
  return GetLE<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(&entry));
}

void TDirectDrawPalette::SetEntry(std::int32_t index, std::uint32_t value) {
  PALETTEENTRY entry;
  // Fills all four bytes in the order GetEntry reads them, so a value from GetEntry can be passed
  // back unchanged.
  PutLE<std::uint32_t>(reinterpret_cast<std::uint8_t*>(&entry), value);
  SetEntries(DWORD(index), 1, &entry);
}

IDirectDrawPalette* TDirectDrawPalette::GetIPalette() const {
  if (!FIDDPalette) throw EDirectDrawPaletteError(SNotMade, {"IDirectDrawPalette"});
  return FIDDPalette.Get();
}

// TDirectDrawClipper

TDirectDrawClipper::TDirectDrawClipper(TDirectDraw* draw) : FDDraw(draw) {
  // Registration comes before creation, which is why the failure path below has to undo it.
  FDDraw->AddClipper(this);
  FDDraw->SetQKResult(FDDraw->GetIDraw()->CreateClipper(0, FIDDClipper.Put(), nullptr));
  SetQKResult(FDDraw->QKResult());
  if (QKResult() != DD_OK) {
    FDDraw->RemoveClipper(this);  // the half-made clipper leaves the list with its constructor
    throw EDirectDrawClipperError(SCannotMade, {"Clipper"});
  }
}

void TDirectDrawClipper::BeforeDestruction() {
  FDDraw->RemoveClipper(this);
  inherited::BeforeDestruction();
}

void TDirectDrawClipper::SetWindowHandle(HWND window) {
  if (FIDDClipper) SetQKResult(FIDDClipper->SetHWnd(0, window));
}

std::vector<std::uint8_t> ClipListBlock(std::span<const TRect> rects) {
  // Starts inside out so that the first rectangle replaces every edge. Rectangles (0,0,10,10) and
  // (20,5,30,40) give the bound (0,0,30,40). With no rectangles the inverted box itself goes into
  // the header.
  TRect bound{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
  for (const TRect& r : rects) {
    bound.Left = std::min(bound.Left, r.Left);
    bound.Top = std::min(bound.Top, r.Top);
    bound.Right = std::max(bound.Right, r.Right);
    bound.Bottom = std::max(bound.Bottom, r.Bottom);
  }
  RGNDATAHEADER header;
  header.nCount = DWORD(rects.size());
  header.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  header.rcBound = bound;
  // Two rectangles take 32 + 2 * 16 = 64 bytes; an empty list yields the header alone.
  std::vector<std::uint8_t> block(sizeof header + rects.size() * sizeof(RECT));
  std::memcpy(block.data(), &header, sizeof header);
  // Copied as raw bytes, which relies on TRect having the same layout as RECT. An empty span may
  // have a null data pointer, hence the test.
  if (!rects.empty()) std::memcpy(block.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
  return block;
}

void TDirectDrawClipper::SetClipRects(std::span<const TRect> rects) {
  if (!FIDDClipper) return;
  std::vector<std::uint8_t> block = ClipListBlock(rects);
  // DirectDraw refuses a clip list while the clipper is tied to a window by SetWindowHandle; the
  // refusal shows only in QKResult.
  SetQKResult(FIDDClipper->SetClipList(reinterpret_cast<RGNDATA*>(block.data()), 0));
}

IDirectDrawClipper* TDirectDrawClipper::GetIClipper() const {
  if (!FIDDClipper) throw EDirectDrawClipperError(SNotMade, {"IDirectDrawClipper"});
  return FIDDClipper.Get();
}
