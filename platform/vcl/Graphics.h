#pragma once
// Graphics: pictures that draw themselves onto a canvas, and the canvas,
// pen, brush and font over the graphics interface.
//
// A TGraphic is an image of some format (TBitmap here; other formats
// register their classes with TPicture). It loads and saves itself from
// streams, files and clipboard blocks, draws itself onto a TCanvas through
// the canvas's Draw and StretchDraw, and tells OnChange when it changes. A
// TPicture holds one graphic of any registered class and picks the class
// from a file's extension or a clipboard format.
//
//   TOwned<TPicture> picture = NewOwned<TPicture>();
//   picture->LoadFromFile("logo.bmp");                 // a TBitmap
//   form->Canvas()->Draw(0, 0, picture->Graphic());

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinGDI.h"

class TCanvas;
class TStream;
class TFiler;

QK_EXCEPTION(EInvalidGraphic, Exception);
QK_EXCEPTION(EInvalidGraphicOperation, Exception);

// The graphics' texts.
namespace Consts {
inline constexpr std::string_view SInvalidImage = "Invalid image";
inline constexpr std::string_view SInvalidBitmap = "Bitmap image is not valid";
inline constexpr std::string_view SUnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr std::string_view SUnknownPictureClass = "Unknown picture class %s";
inline constexpr std::string_view SUnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr std::string_view SNoCanvasHandle = "Canvas does not allow drawing";
inline constexpr std::string_view SScanLine = "Scan line index out of range";
inline constexpr std::string_view SOutOfResources = "Out of system resources";
inline constexpr std::string_view SVBitmaps = "Bitmaps";
}  // namespace Consts

// An image's handles shared by several graphics that show the same image:
// each graphic holds one reference, and the last Release frees the handles
// (FreeHandle) and the image.
class TSharedImage : public TObject {
  QK_CLASS(TSharedImage, TObject)
public:
  TSharedImage() = default;
  void Reference() noexcept { ++FRefCount; }
  // Drops a reference; at none left, FreeHandle and Free.
  void Release();
  std::int32_t RefCount() const noexcept { return FRefCount; }

protected:
  ~TSharedImage() override = default;
  virtual void FreeHandle() = 0;

private:
  std::int32_t FRefCount = 0;
};

QK_ENUM(TProgressStage, psStarting, psRunning, psEnding);
// Progress of a long operation on a graphic (loading, decoding): R is the
// part of the image that changed since the last call, RedrawNow asks to show it.
using TProgressEvent = TMethod<void(TObject* Sender, TProgressStage Stage, BYTE PercentDone, bool RedrawNow,
                                    const TRect& R, const std::string& Msg)>;

// An image of some format. Descendants provide the size, the stream and
// clipboard forms and Draw; the readers here call the protected Get*
// functions.
class TGraphic : public TPersistent {
  QK_CLASS(TGraphic, TPersistent)
public:
  TGraphic() = default;

  bool Empty() { return GetEmpty(); }
  std::int32_t Width() { return GetWidth(); }
  virtual void SetWidth(std::int32_t value) = 0;
  std::int32_t Height() { return GetHeight(); }
  virtual void SetHeight(std::int32_t value) = 0;
  // The palette the image is drawn with; nil for none.
  HPALETTE Palette() { return GetPalette(); }
  virtual void SetPalette(HPALETTE value);
  // Set when the palette changed since someone last looked (and cleared it).
  bool PaletteModified() const noexcept { return FPaletteModified; }
  void SetPaletteModified(bool value) noexcept { FPaletteModified = value; }
  bool Transparent() { return GetTransparent(); }
  virtual void SetTransparent(bool value);
  bool Modified() const noexcept { return FModified; }
  // Setting it true is a change (OnChange).
  virtual void SetModified(bool value);

  // The file is opened for reading (others may read, not write); saving
  // makes it anew.
  virtual void LoadFromFile(std::string_view fileName);
  virtual void SaveToFile(std::string_view fileName);
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) = 0;
  // A clipboard block of the format, with its palette (nil for none);
  // saving gives a new block that the caller (or the clipboard) owns.
  virtual void LoadFromClipboardFormat(WORD format, HGLOBAL data, HPALETTE palette) = 0;
  virtual void SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) = 0;
  // The same class and the same saved image.
  virtual bool Equals(TGraphic* graphic);

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }
  TProgressEvent OnProgress() const noexcept { return FOnProgress; }
  void SetOnProgress(TProgressEvent value) noexcept { FOnProgress = value; }

protected:
  ~TGraphic() override = default;
  // Marks the graphic modified and tells OnChange.
  virtual void Changed(TObject* sender);
  // The form-file property "Data": ReadData / WriteData, binary.
  void DefineProperties(TFiler* filer) override;
  // Draws the image stretched onto the rectangle of the canvas (TCanvas's
  // Draw and StretchDraw call it).
  virtual void Draw(TCanvas* canvas, const TRect& rect) = 0;
  virtual bool GetEmpty() = 0;
  virtual std::int32_t GetWidth() = 0;
  virtual std::int32_t GetHeight() = 0;
  virtual HPALETTE GetPalette();
  virtual bool GetTransparent();
  virtual void Progress(TObject* sender, TProgressStage stage, BYTE percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg);
  // The content of "Data": the stream form by default.
  virtual void ReadData(TStream* stream);
  virtual void WriteData(TStream* stream);

  bool FTransparent = false;

private:
  bool FModified = false;
  bool FPaletteModified = false;
  TNotifyEvent FOnChange;
  TProgressEvent FOnProgress;
  friend class TCanvas;
  friend class TPicture;
};

using TGraphicClass = TClassOf<TGraphic>;

// A system colour (clBtnFace ...) as the classic Windows scheme has it, any
// other colour unchanged; clNone and clDefault give black.
COLORREF ColorToRGB(TColor color);

QK_ENUM(TPenStyle, psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame);
QK_ENUM(TBrushStyle, bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross);
QK_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut);
using TFontStyles = TSet<TFontStyle>;

// A pen, brush or font: its settings, and the graphics-interface object
// made from them when first asked for. A change frees that object (after
// OnChange, so that a canvas can take it out of its device context first)
// and tells OnChange.
class TGraphicsObject : public TPersistent {
  QK_CLASS(TGraphicsObject, TPersistent)
public:
  TGraphicsObject() = default;
  bool HandleAllocated() const noexcept { return FHandle != nullptr; }
  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }

protected:
  ~TGraphicsObject() override;
  virtual void Changed();
  // The object, made by CreateHandle when there is none.
  HGDIOBJ GetHandle();
  virtual HGDIOBJ CreateHandle() = 0;

private:
  HGDIOBJ FHandle = nullptr;
  TNotifyEvent FOnChange;
};

class TPen : public TGraphicsObject {
  QK_CLASS(TPen, TGraphicsObject)
  QK_PUBLISHED
public:
  TPen() = default;
  void Assign(TPersistent* source) override;
  HPEN Handle() { return reinterpret_cast<HPEN>(GetHandle()); }
  TColor Color() const noexcept { return FColor; }
  void SetColor(TColor value);
  TPenStyle Style() const noexcept { return FStyle; }
  void SetStyle(TPenStyle value);
  std::int32_t Width() const noexcept { return FWidth; }
  void SetWidth(std::int32_t value);

protected:
  ~TPen() override = default;
  HGDIOBJ CreateHandle() override;

private:
  TColor FColor = clBlack;
  TPenStyle FStyle = psSolid;
  std::int32_t FWidth = 1;
};

class TBrush : public TGraphicsObject {
  QK_CLASS(TBrush, TGraphicsObject)
  QK_PUBLISHED
public:
  TBrush() = default;
  void Assign(TPersistent* source) override;
  HBRUSH Handle() { return reinterpret_cast<HBRUSH>(GetHandle()); }
  TColor Color() const noexcept { return FColor; }
  // A colour makes a clear brush solid, as painting with it asks for.
  void SetColor(TColor value);
  TBrushStyle Style() const noexcept { return FStyle; }
  void SetStyle(TBrushStyle value);

protected:
  ~TBrush() override = default;
  HGDIOBJ CreateHandle() override;

private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// A font's character set, stored in form files by its name
// ("DEFAULT_CHARSET") where it has one.
enum TFontCharset : std::int32_t {};
inline constexpr TFontCharset kDefaultCharset = TFontCharset(1);
bool CharsetToIdent(std::int32_t charset, std::string& ident);
bool IdentToCharset(std::string_view ident, std::int32_t& charset);
QK_INTEGER_TYPE(TFontCharset, &IdentToCharset, &CharsetToIdent)

// A font by face name and size: Size in points, Height in pixels (negative:
// the character height without the internal leading), at PixelsPerInch.
// Form files hold Height; Size is published for setting only.
class TFont : public TGraphicsObject {
  QK_CLASS(TFont, TGraphicsObject)
  QK_PUBLISHED
public:
  TFont() = default;
  void Assign(TPersistent* source) override;
  HFONT Handle() { return reinterpret_cast<HFONT>(GetHandle()); }
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string_view value);
  std::int32_t Height() const noexcept { return FHeight; }
  void SetHeight(std::int32_t value);
  std::int32_t Size() const;
  void SetSize(std::int32_t value);
  std::int32_t PixelsPerInch() const noexcept { return FPixelsPerInch; }
  void SetPixelsPerInch(std::int32_t value) noexcept { FPixelsPerInch = value; }
  TColor Color() const noexcept { return FColor; }
  void SetColor(TColor value);
  TFontStyles Style() const noexcept { return FStyle; }
  void SetStyle(TFontStyles value);
  TFontCharset Charset() const noexcept { return FCharset; }
  void SetCharset(TFontCharset value);

protected:
  ~TFont() override = default;
  HGDIOBJ CreateHandle() override;

private:
  std::string FName = "MS Sans Serif";
  std::int32_t FHeight = -11;  // 8 points at 96 pixels per inch
  std::int32_t FPixelsPerInch = 96;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TFontCharset FCharset = kDefaultCharset;
};

// Drawing onto a device context with a pen (outlines and lines), a brush
// (insides) and a font (text). Every drawing call is bracketed by
// Changing() and Changed() (OnChanging and OnChange). A canvas without a
// device context asks CreateHandle for one; when it has none, drawing
// raises EInvalidOperation ("Canvas does not allow drawing").
class TCanvas : public TPersistent {
  QK_CLASS(TCanvas, TPersistent)
public:
  TCanvas();

  HDC Handle();
  // Takes another device context (nil: none); the pen, brush and font are
  // taken out of the one it had.
  void SetHandle(HDC value);
  bool HandleAllocated() const noexcept { return FHandle != nullptr; }
  TPen* Pen() const noexcept { return FPen.get(); }
  void SetPen(TPen* value) { FPen->Assign(value); }
  TBrush* Brush() const noexcept { return FBrush.get(); }
  void SetBrush(TBrush* value) { FBrush->Assign(value); }
  TFont* Font() const noexcept { return FFont.get(); }
  void SetFont(TFont* value) { FFont->Assign(value); }
  // The raster operation of CopyRect and of drawing bitmaps; SRCCOPY.
  DWORD CopyMode() const noexcept { return FCopyMode; }
  void SetCopyMode(DWORD value) noexcept { FCopyMode = value; }
  TPoint PenPos();
  void SetPenPos(TPoint value) { MoveTo(value.X, value.Y); }

  // Graphics at their own size at (x, y), or stretched onto the rectangle.
  void Draw(std::int32_t x, std::int32_t y, TGraphic* graphic);
  void StretchDraw(const TRect& rect, TGraphic* graphic);
  void FillRect(const TRect& rect);
  void Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  void MoveTo(std::int32_t x, std::int32_t y);
  void LineTo(std::int32_t x, std::int32_t y);
  void Polygon(std::span<const TPoint> points);
  // Text from (x, y), its cell filled with the brush unless the brush is
  // clear; the pen moves to its end.
  void TextOut(std::int32_t x, std::int32_t y, std::string_view text);
  // The same, clipped to the rectangle, which a solid brush fills.
  void TextRect(const TRect& rect, std::int32_t x, std::int32_t y, std::string_view text);
  // Text laid out in the rectangle by DrawTextA's format (DT_CENTER,
  // DT_WORDBREAK ...), in the font over the brush (none when the brush is
  // clear); with DT_CALCRECT nothing is drawn and rect becomes the text's.
  void TextRect(TRect& rect, std::string_view text, UINT format);
  TSize TextExtent(std::string_view text);
  std::int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
  std::int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
  TColor Pixels(std::int32_t x, std::int32_t y);
  void SetPixels(std::int32_t x, std::int32_t y, TColor color);
  // The source canvas's rectangle stretched onto this one's, with CopyMode.
  void CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source);
  // The part of the device context that drawing reaches.
  TRect ClipRect();

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }
  TNotifyEvent OnChanging() const noexcept { return FOnChanging; }
  void SetOnChanging(TNotifyEvent value) noexcept { FOnChanging = value; }

protected:
  // Takes the pen, brush and font out of the device context.
  ~TCanvas() override;
  virtual void Changing();
  virtual void Changed();
  // Gives the canvas a device context when it is asked for one; nothing here.
  virtual void CreateHandle();

  // What a drawing call needs selected into the device context.
  enum TState : unsigned { kHandle = 1, kPen = 2, kBrush = 4, kFont = 8 };
  void RequiredState(unsigned state);
  void DeselectHandles();

private:
  void PenChanged(TObject* sender);
  void BrushChanged(TObject* sender);
  void FontChanged(TObject* sender);

  HDC FHandle = nullptr;
  unsigned FState = 0;
  TOwned<TPen> FPen;
  TOwned<TBrush> FBrush;
  TOwned<TFont> FFont;
  DWORD FCopyMode = SRCCOPY;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
};

// Runs `measure` with a canvas on a memory device context in the font, to
// measure text outside painting; false (nothing run) without a context.
bool MeasureInFont(TFont* font, const std::function<void(TCanvas* canvas)>& measure);

QK_ENUM(TPixelFormat, pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit);

namespace qk_detail {
class TBitmapCanvas;
}

// A bitmap held as a DIB section: rows bottom-up, in the pixel format's
// layout (pfDevice is the screen's, 32 bits; pf15bit and pf16bit are 5-5-5
// and 5-6-5), with a colour table for 8 bits or less. Its stream form is a
// Windows bitmap file; its clipboard form a packed DIB (CF_DIB).
class TBitmap : public TGraphic {
  QK_CLASS(TBitmap, TGraphic)
public:
  TBitmap() = default;
  // From another bitmap: a copy of its image; nil empties.
  void Assign(TPersistent* source) override;

  // A memory device context with the bitmap selected; drawing on it draws
  // into the bitmap.
  TCanvas* Canvas();
  // The DIB section; nil while the bitmap is empty.
  HBITMAP Handle() const noexcept { return FHandle; }
  bool HandleAllocated() const noexcept { return FHandle != nullptr; }
  TPixelFormat PixelFormat() const noexcept { return FPixelFormat; }
  // Converts the image to the format.
  void SetPixelFormat(TPixelFormat value);
  // The first byte of a row, row 0 at the top (EInvalidGraphicOperation
  // outside the image).
  void* ScanLine(std::int32_t row);
  void SetWidth(std::int32_t value) override;
  void SetHeight(std::int32_t value) override;
  // A palette made from the colour table; SetPalette takes the palette's
  // entries into the colour table and the palette itself, which it frees.
  void SetPalette(HPALETTE value) override;

  // A Windows bitmap file: the file header, a core, information or later
  // header, bit fields, the colour table (entries past 256 are passed
  // over) and the pixels (uncompressed, RLE8 or RLE4). Loading reads
  // exactly the bitmap and raises EInvalidGraphic for what it cannot take,
  // sizes the stream cannot hold among them, before it takes the memory.
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  void LoadFromClipboardFormat(WORD format, HGLOBAL data, HPALETTE palette) override;
  void SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) override;

protected:
  ~TBitmap() override;
  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return FHandle == nullptr; }
  std::int32_t GetWidth() override { return FWidth; }
  std::int32_t GetHeight() override { return FHeight; }
  HPALETTE GetPalette() override;
  // "Data": the file's size in 4 bytes, then the file (nothing more when empty).
  void ReadData(TStream* stream) override;
  void WriteData(TStream* stream) override;

private:
  void ReadDIB(TStream* stream, std::int64_t fileStart, DWORD bitsOffset);
  void SetImage(std::int32_t width, std::int32_t height, TPixelFormat format, const std::vector<std::uint8_t>& info);
  std::vector<std::uint8_t> PackedDIB();
  void FreeImage();
  void FreeCanvasContext();
  std::int64_t Stride() const;
  void CanvasChanged(TObject*) { Changed(this); }

  HBITMAP FHandle = nullptr;
  std::uint8_t* FBits = nullptr;
  std::vector<std::uint8_t> FInfo;  // BITMAPINFOHEADER, masks, colour table
  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  HPALETTE FPalette = nullptr;
  qk_detail::TBitmapCanvas* FCanvas = nullptr;
  friend class qk_detail::TBitmapCanvas;
};

// A picture file format: its extension (without the dot) and description.
struct TPictureFileFormat {
  std::string Extension;
  std::string Description;
};

// A picture of any registered graphic class. Graphics of the classes for
// file extensions and clipboard formats come from the registry, where
// "bmp" and CF_DIB are TBitmap's.
class TPicture : public TPersistent {
  QK_CLASS(TPicture, TPersistent)
public:
  TPicture() = default;

  // The picture's own graphic; nil when none. SetGraphic takes a copy of
  // the graphic (nil frees it).
  TGraphic* Graphic() const noexcept { return FGraphic; }
  void SetGraphic(TGraphic* value);
  // The graphic as a bitmap: one replaces a graphic of another class.
  TBitmap* Bitmap();
  std::int32_t Width() { return FGraphic ? FGraphic->Width() : 0; }
  std::int32_t Height() { return FGraphic ? FGraphic->Height() : 0; }

  // A graphic of the class registered for the file's extension
  // (EInvalidGraphic "Unknown picture file extension (.%s)" otherwise).
  void LoadFromFile(std::string_view fileName);
  void SaveToFile(std::string_view fileName);
  // A graphic of the class registered for the format (EInvalidGraphic for
  // an unknown one); saving gives the graphic's block (nil when none).
  void LoadFromClipboardFormat(WORD format, HGLOBAL data, HPALETTE palette);
  void SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette);
  static bool SupportsClipboardFormat(WORD format);
  // From a picture or a graphic (a copy of its graphic); nil frees the graphic.
  void Assign(TPersistent* source) override;

  // The registry. An extension is given without its dot, matched without
  // regard to case; a later registration of an extension or format wins.
  static void RegisterFileFormat(std::string_view extension, std::string_view description,
                                 TGraphicClass graphicClass);
  static void RegisterClipboardFormat(WORD format, TGraphicClass graphicClass);
  // Removes every registration of the class.
  static void UnregisterGraphicClass(TGraphicClass graphicClass);
  // The file formats registered for the class or a descendant, newest
  // first, each extension once (the registration that wins).
  static std::vector<TPictureFileFormat> FileFormats(TGraphicClass graphicClass);

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }
  TProgressEvent OnProgress() const noexcept { return FOnProgress; }
  void SetOnProgress(TProgressEvent value) noexcept { FOnProgress = value; }

protected:
  ~TPicture() override;
  virtual void Changed(TObject* sender);
  virtual void Progress(TObject* sender, TProgressStage stage, BYTE percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg);
  // "Data": the graphic's class name as a short string, then the graphic's data.
  void DefineProperties(TFiler* filer) override;

private:
  void ReadData(TStream* stream);
  void WriteData(TStream* stream);
  // Replaces the graphic by one the picture made and now owns.
  void TakeGraphic(TGraphic* graphic);

  TGraphic* FGraphic = nullptr;
  TNotifyEvent FOnChange;
  TProgressEvent FOnProgress;
};
