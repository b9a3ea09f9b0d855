/*
 * Keeps a map from format to handle and owns the handles in it. Setters pass through SetAsHandle,
 * which opens, clears once per outermost Open, stores and closes; reading lends out the stored
 * handle. Pictures and bitmaps are converted to and from handles by their own clipboard methods.
 */
#include "platform/vcl/Clipbrd.h"

#include <cstring>
#include <iterator>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/WinGDI.h"

TClipboard::~TClipboard() { Clear(); }

void TClipboard::Open() {
  // Only the outermost Open resets the flag, so nested ones, such as the one in SetAsHandle, keep
  // what the item has gathered so far.
  if (FOpenRefCount++ == 0) FEmptied = false;
}

void TClipboard::Close() {
  if (FOpenRefCount > 0) --FOpenRefCount;
}

void TClipboard::FreeData(WORD format, HANDLE data) {
  // GDI objects and global memory have different release calls, so the format a handle is stored
  // under decides how it is freed.
  if (format == CF_BITMAP || format == CF_PALETTE) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(data));
  } else {
    GlobalFree(data);
  }
}

void TClipboard::Clear() {
  for (auto& [format, data] : FData) FreeData(format, data);
  FData.clear();
}

// The first setting inside an Open replaces what the clipboard held.
void TClipboard::Adding() {
  if (FOpenRefCount != 0 && !FEmptied) {
    Clear();
    FEmptied = true;
  }
}

bool TClipboard::HasFormat(WORD format) const { return FData.contains(format); }

WORD TClipboard::Formats(std::int32_t index) const {
  if (index < 0 || index >= FormatCount()) throw EListError(RTLConsts::SListIndexError, {index});
  return std::next(FData.begin(), index)->first;
}

HANDLE TClipboard::GetAsHandle(WORD format) const {
  auto it = FData.find(format);
  return it == FData.end() ? nullptr : it->second;
}

void TClipboard::SetAsHandle(WORD format, HANDLE value) {
  Open();
  Adding();
  if (auto it = FData.find(format); it != FData.end()) {
    // Setting the handle already held for this format must not free it, as it is stored again
    // below. A null value just removes the format.
    if (it->second != value) FreeData(format, it->second);
    FData.erase(it);
  }
  if (value) FData.emplace(format, value);
  Close();
}

std::string TClipboard::AsText() const {
  HANDLE data = GetAsHandle(CF_TEXT);
  if (!data) return {};
  const SIZE_T size = GlobalSize(data);
  const auto* text = static_cast<const char*>(GlobalLock(data));
  if (!text) return {};
  // The block's size bounds the search for the zero byte, so text without one ends at the block's
  // end.
  std::string result(text, strnlen(text, size));
  GlobalUnlock(data);
  return result;
}

void TClipboard::SetAsText(std::string_view value) {
  // GHND zero-fills the block, and the extra byte is left untouched by the copy: that is the
  // terminating zero.
  HGLOBAL data = GlobalAlloc(GHND, value.size() + 1);
  if (!data) throw EOutOfMemory("Out of memory");
  std::memcpy(GlobalLock(data), value.data(), value.size());
  GlobalUnlock(data);
  SetAsHandle(CF_TEXT, data);
}

void TClipboard::Assign(TPersistent* source) {
  auto* picture = dynamic_cast<TPicture*>(source);
  auto* graphic = dynamic_cast<TGraphic*>(source);
  if (!picture && !graphic) {
    inherited::Assign(source);
    return;
  }
  WORD format = 0;
  HGLOBAL data = nullptr;
  HPALETTE palette = nullptr;
  if (picture) {
    picture->SaveToClipboardFormat(format, data, palette);
  } else {
    graphic->SaveToClipboardFormat(format, data, palette);
  }
  Open();
  try {
    // Called here too, so that a graphic that yields no handle still replaces the old contents.
    // The surrounding Open makes the data and the palette one item.
    Adding();
    if (data) SetAsHandle(format, data);
    if (palette) SetAsHandle(CF_PALETTE, reinterpret_cast<HANDLE>(palette));
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

void TClipboard::AssignTo(TPersistent* dest) {
  HPALETTE palette = reinterpret_cast<HPALETTE>(GetAsHandle(CF_PALETTE));
  if (auto* picture = dynamic_cast<TPicture*>(dest)) {
    // The map runs in ascending format order, so the lowest supported format wins.
    for (auto& [format, data] : FData) {
      if (TPicture::SupportsClipboardFormat(format)) {
        picture->LoadFromClipboardFormat(format, data, palette);
        return;
      }
    }
    // The picture keeps what it shows when there is nothing to paste.
    throw EInvalidGraphic(Consts::SUnknownClipboardFormat);
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->LoadFromClipboardFormat(CF_DIB, GetAsHandle(CF_DIB), palette);
    return;
  }
  inherited::AssignTo(dest);
}

namespace {
TClipboard* gClipboard = nullptr;  // lives as long as the process, as the system's clipboard does
}

TClipboard* Clipboard() {
  if (!gClipboard) gClipboard = New<TClipboard>();
  return gClipboard;
}

TClipboard* SetClipboard(TClipboard* newClipboard) {
  // The old clipboard is not freed. Passing null makes the next call of Clipboard create a new
  // one.
  TClipboard* old = gClipboard;
  gClipboard = newClipboard;
  return old;
}
