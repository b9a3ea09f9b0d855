#pragma once
// The clipboard: one block of data per format, kept in the process.
//
// What is set belongs to the clipboard, which frees it when it is cleared
// or the format is set again; GetAsHandle lends the block. Each setting
// replaces what the clipboard held, unless it happens between Open and
// Close, which gather several formats of one item:
//
//   Clipboard()->Open();
//   Clipboard()->SetAsText("logo");
//   Clipboard()->Assign(picture);          // CF_DIB, with CF_PALETTE if any
//   Clipboard()->Close();
//   other->Assign(Clipboard());            // a TPicture or TBitmap reads it back

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/rtl/Objects.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinTypes.h"

// Clipboard formats.
inline constexpr WORD CF_TEXT = 1;      // text ending in a zero byte
inline constexpr WORD CF_BITMAP = 2;    // an HBITMAP
inline constexpr WORD CF_DIB = 8;       // a packed DIB: BITMAPINFO, colour table, bits
inline constexpr WORD CF_PALETTE = 9;   // an HPALETTE

class TClipboard : public TPersistent {
  QK_CLASS(TClipboard, TPersistent)
public:
  TClipboard() = default;

  // Open and Close nest; the first setting after the outermost Open clears
  // the clipboard.
  void Open();
  void Close();
  // Frees everything the clipboard holds.
  void Clear();
  bool HasFormat(WORD format) const;
  // The formats held, in the clipboard's order (ascending); Formats raises
  // EListError for an index out of range.
  std::int32_t FormatCount() const noexcept { return std::int32_t(FData.size()); }
  WORD Formats(std::int32_t index) const;
  // The clipboard's block of the format (nil when none), which stays the
  // clipboard's.
  HANDLE GetAsHandle(WORD format) const;
  // Takes the block (a global memory block; an HBITMAP for CF_BITMAP, an
  // HPALETTE for CF_PALETTE) as the format's data.
  void SetAsHandle(WORD format, HANDLE value);
  // CF_TEXT: up to its first zero byte; empty when there is none.
  std::string AsText() const;
  void SetAsText(std::string_view value);
  // A TGraphic or TPicture: its clipboard format, and its palette as
  // CF_PALETTE when it has one.
  void Assign(TPersistent* source) override;

protected:
  ~TClipboard() override;
  // Into a TPicture (the first format with a registered graphic class;
  // EInvalidGraphic when none has one) or a TBitmap (CF_DIB).
  void AssignTo(TPersistent* dest) override;

private:
  void Adding();
  void FreeData(WORD format, HANDLE data);

  std::map<WORD, HANDLE> FData;
  std::int32_t FOpenRefCount = 0;
  bool FEmptied = false;
};

// The process's clipboard, made on first use. SetClipboard puts another in
// its place and gives back the old one, which the caller then owns.
TClipboard* Clipboard();
TClipboard* SetClipboard(TClipboard* newClipboard);
