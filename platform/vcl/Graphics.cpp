/*
 * Draws through GDI with tools that make their handles on demand, a canvas that selects them just
 * before drawing, a bitmap kept as a DIB section, and a picture that holds one graphic of a
 * registered class. Changing a pen, brush or font drops its handle and tells the canvas, which
 * selects the new one at the next RequiredState. A bitmap keeps its header and colour table in
 * FInfo and its pixels bottom-up in FBits; SetImage installs a new image for loading, assigning
 * and resizing alike. Code that reads those pixels directly calls GdiFlush first, because GDI may
 * still hold drawing calls back.
 */
#include "platform/vcl/Graphics.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/Strings.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WinBase.h"

// TSharedImage

void TSharedImage::Release() {
  // The release that brings the count to 0 frees the handle and then the object: a count of 2
  // drops to 1 and returns here, a count of 1 goes on. No member may be touched after Free.
  if (--FRefCount > 0) return;
  FreeHandle();
  Free(this);
}

// TGraphic

void TGraphic::SetPalette(HPALETTE) {}

// The same value again is ignored, so setting it twice notifies the owner once.
void TGraphic::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Changed(this);
}

// True goes through Changed and so also fires OnChange; false clears the flag without telling
// anyone.
void TGraphic::SetModified(bool value) {
  if (value) {
    Changed(this);
  } else {
    FModified = false;
  }
}

// Other programs may read the file meanwhile but not write it. The local owner closes the stream
// even when LoadFromStream raises.
void TGraphic::LoadFromFile(std::string_view fileName) {
  TOwned<TFileStream> stream = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream.get());
}

// An existing file loses its contents as soon as the stream is made, before SaveToStream runs. The
// format written is that of the graphic's class, whatever the extension in the name.
void TGraphic::SaveToFile(std::string_view fileName) {
  TOwned<TFileStream> stream = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(stream.get());
}

// Two graphics are equal when they are of exactly the same class and stream to the same bytes, so
// a descendant never equals its base class. Both images are written to memory, which is costly for
// large ones.
bool TGraphic::Equals(TGraphic* graphic) {
  if (!graphic || graphic->ClassType() != ClassType()) return false;
  // Two empty graphics are equal and an empty one differs from a filled one; neither case needs
  // streaming.
  if (Empty() || graphic->Empty()) return Empty() && graphic->Empty();
  TOwned<TMemoryStream> mine = NewOwned<TMemoryStream>();
  TOwned<TMemoryStream> theirs = NewOwned<TMemoryStream>();
  WriteData(mine.get());
  graphic->WriteData(theirs.get());
  // The sizes are compared first so that memcmp stays inside both buffers.
  return mine->Size() == theirs->Size() &&
         std::memcmp(mine->Memory(), theirs->Memory(), std::size_t(mine->Size())) == 0;
}

// The flag is set before the handler runs, so a handler sees the graphic as modified and may clear
// the flag again with SetModified(false).
void TGraphic::Changed(TObject*) {
  FModified = true;
  if (FOnChange) FOnChange(this);
}

void TGraphic::DefineProperties(TFiler* filer) {
  // Written when it holds an image, or one that differs from the ancestor's.
  bool hasData = !Empty();
  // With an ancestor only a difference counts. An empty graphic whose ancestor holds an image is
  // therefore written too, as data without an image; otherwise reading it back would leave the
  // inherited image in place.
  if (auto* ancestor = dynamic_cast<TGraphic*>(filer->Ancestor())) hasData = !Equals(ancestor);
  filer->DefineBinaryProperty("Data", Method<&TGraphic::ReadData>(this), Method<&TGraphic::WriteData>(this),
                              hasData);
}

HPALETTE TGraphic::GetPalette() { return nullptr; }

bool TGraphic::GetTransparent() { return FTransparent; }

void TGraphic::Progress(TObject* sender, TProgressStage stage, BYTE percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg) {
  if (FOnProgress) FOnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TGraphic::ReadData(TStream* stream) { LoadFromStream(stream); }

void TGraphic::WriteData(TStream* stream) { SaveToStream(stream); }

namespace {

// The GDI handle kinds are distinct pointer types here, while SelectObject and DeleteObject take
// the general one.
template <class H>
HGDIOBJ Obj(H handle) noexcept {
  return reinterpret_cast<HGDIOBJ>(handle);
}

}  // namespace

// Turns a TColor into the plain colour value GDI takes. A colour with the top bit set names a
// system colour by its low byte, looked up at each call: 0xFF00000F is negative as a signed value
// and gives GetSysColor(15).
COLORREF ColorToRGB(TColor color) {
  const std::int32_t value = color;
  if (value < 0) {
    const std::uint32_t index = std::uint32_t(value) & 0xFF;
    return GetSysColor(int(index));
  }
  // These two stand for no particular colour and come out as black.
  if (color == clNone || color == clDefault) return 0;
  return COLORREF(value);
}

// TGraphicsObject

TGraphicsObject::~TGraphicsObject() {
  // Nobody is notified here, so the handle must already be out of any device context. TCanvas sees
  // to that for its own tools: its destructor body deselects them before the members are
  // destroyed.
  if (FHandle) DeleteObject(FHandle);
}

// Drops the handle after a property change. The field is cleared before the handler runs, so a
// handler that asks for the handle gets one with the new properties. The old handle is deleted
// only after the handler, because the canvas must first select a stock object in its place: GDI
// does not delete a pen or brush that is still selected.
void TGraphicsObject::Changed() {
  HGDIOBJ old = FHandle;
  FHandle = nullptr;
  try {
    if (FOnChange) FOnChange(this);
  } catch (...) {
    // A handler that raises must not leak the old handle, which no field refers to any more.
    if (old) DeleteObject(old);
    throw;
  }
  if (old) DeleteObject(old);
}

HGDIOBJ TGraphicsObject::GetHandle() {
  // Made at the first request after construction or a change, so setting several properties in a
  // row creates one GDI object instead of several.
  if (!FHandle) FHandle = CreateHandle();
  return FHandle;
}

// TPen

const TPublished& TPen::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TPen::Color, &TPen::SetColor>("Color").Default(clBlack),
      Prop<&TPen::Style, &TPen::SetStyle>("Style").Default(psSolid),
      Prop<&TPen::Width, &TPen::SetWidth>("Width").Default(1),
  };
  static constexpr TPublished published{properties};
  return published;
}

// Copies the fields directly instead of calling the setters, so that listeners are told once and
// not three times. They are told even when nothing differs.
void TPen::Assign(TPersistent* source) {
  if (auto* pen = dynamic_cast<TPen*>(source)) {
    FColor = pen->FColor;
    FStyle = pen->FStyle;
    FWidth = pen->FWidth;
    Changed();
    return;
  }
  inherited::Assign(source);
}

void TPen::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TPen::SetStyle(TPenStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

void TPen::SetWidth(std::int32_t value) {
  if (value == FWidth) return;
  FWidth = value;
  Changed();
}

HGDIOBJ TPen::CreateHandle() {
  // Indexed by the pen style's ordinal, so the order here must follow the enumeration's.
  static constexpr UINT kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
  return Obj(CreatePen(int(kStyles[FStyle]), FWidth, ColorToRGB(FColor)));
}

// TBrush

const TPublished& TBrush::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TBrush::Color, &TBrush::SetColor>("Color").Default(clWhite),
      Prop<&TBrush::Style, &TBrush::SetStyle>("Style").Default(bsSolid),
  };
  static constexpr TPublished published{properties};
  return published;
}

void TBrush::Assign(TPersistent* source) {
  if (auto* brush = dynamic_cast<TBrush*>(source)) {
    FColor = brush->FColor;
    FStyle = brush->FStyle;
    Changed();
    return;
  }
  inherited::Assign(source);
}

// Giving a clear brush a colour makes it solid, even when the colour is the one it already has;
// that is why the early return excludes bsClear. A white brush set to bsClear and then to white
// again ends as solid white. Hatched styles are kept.
void TBrush::SetColor(TColor value) {
  if (value == FColor && FStyle != bsClear) return;
  FColor = value;
  if (FStyle == bsClear) FStyle = bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

HGDIOBJ TBrush::CreateHandle() {
  // The style decides the kind of GDI brush. bsClear becomes BS_NULL, which paints nothing, so
  // shapes drawn with it have an outline only.
  LOGBRUSH brush;
  brush.lbColor = ColorToRGB(FColor);
  if (FStyle == bsSolid) {
    brush.lbStyle = BS_SOLID;
  } else if (FStyle == bsClear) {
    brush.lbStyle = BS_NULL;
  } else {
    brush.lbStyle = BS_HATCHED;
    brush.lbHatch = ULONG_PTR(FStyle - bsHorizontal);  // the hatch styles in the same order
  }
  return Obj(CreateBrushIndirect(&brush));
}

// TFont

namespace {
// One charset number and the identifier that form files use for it; both lookups below search the
// same table.
struct TCharsetName {
  std::int32_t Charset;
  std::string_view Name;
};
constexpr TCharsetName kCharsetNames[] = {
    {0, "ANSI_CHARSET"},         {1, "DEFAULT_CHARSET"},     {2, "SYMBOL_CHARSET"},     {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"},   {129, "HANGEUL_CHARSET"},   {130, "JOHAB_CHARSET"},    {134, "GB2312_CHARSET"},
    {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"},    {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},     {178, "ARABIC_CHARSET"},    {186, "BALTIC_CHARSET"},   {204, "RUSSIAN_CHARSET"},
    {222, "THAI_CHARSET"},       {238, "EASTEUROPE_CHARSET"}, {255, "OEM_CHARSET"},
};
}  // namespace

// False for a number without a name, with ident left as it was; the caller then has to fall back
// on the number itself.
bool CharsetToIdent(std::int32_t charset, std::string& ident) {
  for (const TCharsetName& entry : kCharsetNames) {
    if (entry.Charset == charset) {
      ident = entry.Name;
      return true;
    }
  }
  return false;
}

// Case does not matter: "russian_charset" gives 204. On false, charset is left as it was.
bool IdentToCharset(std::string_view ident, std::int32_t& charset) {
  for (const TCharsetName& entry : kCharsetNames) {
    if (SameText(entry.Name, ident)) {
      charset = entry.Charset;
      return true;
    }
  }
  return false;
}

const TPublished& TFont::Published() noexcept {
  // Size is not stored because it is Height in another unit: SetSize does nothing but compute a
  // Height, so streaming both would write the same fact twice.
  static constexpr TPropInfo properties[] = {
      Prop<&TFont::Charset, &TFont::SetCharset>("Charset"),
      Prop<&TFont::Color, &TFont::SetColor>("Color"),
      Prop<&TFont::Height, &TFont::SetHeight>("Height"),
      Prop<&TFont::Name, &TFont::SetName>("Name"),
      Prop<&TFont::Size, &TFont::SetSize>("Size").Stored(false),
      Prop<&TFont::Style, &TFont::SetStyle>("Style"),
  };
  static constexpr TPublished published{properties};
  return published;
}

void TFont::Assign(TPersistent* source) {
  if (auto* font = dynamic_cast<TFont*>(source)) {
    FName = font->FName;
    FHeight = font->FHeight;
    // Copied along with the height, since Size is computed from both: the same height at another
    // resolution would be another point size.
    FPixelsPerInch = font->FPixelsPerInch;
    FColor = font->FColor;
    FStyle = font->FStyle;
    FCharset = font->FCharset;
    Changed();
    return;
  }
  inherited::Assign(source);
}

void TFont::SetName(std::string_view value) {
  // An empty name is ignored, so the font keeps the face it had.
  if (value.empty() || value == FName) return;
  FName = value;
  Changed();
}

void TFont::SetHeight(std::int32_t value) {
  if (value == FHeight) return;
  FHeight = value;
  Changed();
}

// Points from pixels, with 72 points to the inch and the sign turned. MulDiv rounds to nearest: a
// Height of -11 at 96 pixels per inch is 8.25, so Size is 8. A positive Height, which GDI takes as
// the cell height, gives a negative Size.
std::int32_t TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

// The reverse of Size, giving the negative height that GDI reads as character height: 8 points at
// 96 pixels per inch is 10.67, so Height becomes -11. Change notification and the test for an
// equal value are left to SetHeight.
void TFont::SetSize(std::int32_t value) { SetHeight(-MulDiv(value, FPixelsPerInch, 72)); }

void TFont::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TFont::SetStyle(TFontStyles value) {
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

void TFont::SetCharset(TFontCharset value) {
  if (value == FCharset) return;
  FCharset = value;
  Changed();
}

HGDIOBJ TFont::CreateHandle() {
  LOGFONTA font;
  font.lfHeight = FHeight;
  font.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  font.lfItalic = FStyle.Contains(fsItalic);
  font.lfUnderline = FStyle.Contains(fsUnderline);
  font.lfStrikeOut = FStyle.Contains(fsStrikeOut);
  font.lfCharSet = BYTE(FCharset);
  // Takes at most LF_FACESIZE - 1 characters, so a longer face name is cut and the last place of
  // the array is left alone.
  FName.copy(font.lfFaceName, LF_FACESIZE - 1);
  return Obj(CreateFontIndirectA(&font));
}

// TCanvas

TCanvas::TCanvas() : FPen(NewOwned<TPen>()), FBrush(NewOwned<TBrush>()), FFont(NewOwned<TFont>()) {
  // These handlers take a tool out of the device context before its old handle is deleted. Without
  // them a change of colour or style would also go unnoticed by RequiredState.
  FPen->SetOnChange(Method<&TCanvas::PenChanged>(this));
  FBrush->SetOnChange(Method<&TCanvas::BrushChanged>(this));
  FFont->SetOnChange(Method<&TCanvas::FontChanged>(this));
}

// Deselects the tools from the current device context but does not delete the context; whoever set
// the handle does that.
TCanvas::~TCanvas() { SetHandle(nullptr); }

// Runs measure on a canvas over a temporary memory device context, for text sizes without a
// window. False means that no context could be made and measure was not called. The canvas and its
// handle are valid only during the call.
bool MeasureInFont(TFont* font, const std::function<void(TCanvas* canvas)>& measure) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  TOwned<TCanvas> canvas = NewOwned<TCanvas>();
  canvas->SetHandle(dc);
  canvas->SetFont(font);
  try {
    measure(canvas.get());
  } catch (...) {
    // The canvas must let go of the context before it is deleted: SetHandle still selects stock
    // objects into it.
    canvas->SetHandle(nullptr);
    DeleteDC(dc);
    throw;
  }
  canvas->SetHandle(nullptr);
  DeleteDC(dc);
  return true;
}

// Makes sure of the context alone. The caller may find any pen, brush or font selected in it.
HDC TCanvas::Handle() {
  RequiredState(kHandle);
  return FHandle;
}

// Moves the canvas to another device context, or to none. The tools are deselected while FHandle
// still names the old context; afterwards just the handle counts as ready, so each tool is
// selected afresh when drawing first needs it.
void TCanvas::SetHandle(HDC value) {
  if (value == FHandle) return;
  if (FHandle) DeselectHandles();
  FHandle = value;
  FState = value ? unsigned(kHandle) : 0u;
}

// A plain canvas cannot make a context of its own, so RequiredState raises unless SetHandle was
// called. Descendants override this and call SetHandle from it.
void TCanvas::CreateHandle() {}

// Brings the context to the state a drawing call needs and does only what is missing. FState has a
// bit for each tool that is selected and up to date. A second FillRect in a row finds kHandle and
// kBrush set and returns at once; after a change of the brush colour only kBrush is missing.
void TCanvas::RequiredState(unsigned state) {
  const unsigned needed = state & ~FState;
  if (!needed) return;
  if (needed & kHandle) {
    // Has to come first, since the steps below select into FHandle. An override sets FState to
    // kHandle through SetHandle, which does not disturb the bits already gathered in needed.
    CreateHandle();
    if (!FHandle) throw EInvalidOperation(Consts::SNoCanvasHandle);
  }
  if (needed & kFont) {
    SelectObject(FHandle, Obj(FFont->Handle()));
    // The text colour belongs to the device context and not to the GDI font, so it is set along
    // with the font. FontChanged clears the bit for a new colour too, which brings the code back
    // here.
    SetTextColor(FHandle, ColorToRGB(FFont->Color()));
  }
  if (needed & kPen) SelectObject(FHandle, Obj(FPen->Handle()));
  if (needed & kBrush) {
    SelectObject(FHandle, Obj(FBrush->Handle()));
    SetBkColor(FHandle, ColorToRGB(FBrush->Color()));
    // With a solid brush, text and the gaps of hatches and broken lines are painted on the brush
    // colour; with any other style what lies beneath shows through.
    SetBkMode(FHandle, FBrush->Style() == bsSolid ? OPAQUE : TRANSPARENT);
  }
  FState |= needed;
}

void TCanvas::DeselectHandles() {
  // Stock objects in their place, so that ours can be deleted.
  if (FState & kPen) SelectObject(FHandle, GetStockObject(BLACK_PEN));
  if (FState & kBrush) SelectObject(FHandle, GetStockObject(WHITE_BRUSH));
  if (FState & kFont) SelectObject(FHandle, GetStockObject(SYSTEM_FONT));
  FState &= ~(kPen | kBrush | kFont);
}

// Called by TGraphicsObject::Changed while the old pen still exists. The stock pen replaces it in
// the context, so that it can be deleted, and the cleared bit makes the next line or shape select
// the new one. The brush and font handlers work the same way.
void TCanvas::PenChanged(TObject*) {
  if (FState & kPen) SelectObject(FHandle, GetStockObject(BLACK_PEN));
  FState &= ~kPen;
}

void TCanvas::BrushChanged(TObject*) {
  if (FState & kBrush) SelectObject(FHandle, GetStockObject(WHITE_BRUSH));
  FState &= ~kBrush;
}

void TCanvas::FontChanged(TObject*) {
  if (FState & kFont) SelectObject(FHandle, GetStockObject(SYSTEM_FONT));
  FState &= ~kFont;
}

void TCanvas::Changing() {
  if (FOnChanging) FOnChanging(this);
}

void TCanvas::Changed() {
  if (FOnChange) FOnChange(this);
}

// MoveToEx reports the position it leaves, so the pen is moved to the origin to learn where it was
// and then put back.
TPoint TCanvas::PenPos() {
  RequiredState(kHandle);
  POINT position;
  MoveToEx(FHandle, 0, 0, &position);
  MoveToEx(FHandle, position.X, position.Y, nullptr);
  return position;
}

// Draws at the graphic's own size, as a stretch to a rectangle of exactly that size.
void TCanvas::Draw(std::int32_t x, std::int32_t y, TGraphic* graphic) {
  if (!graphic || graphic->Empty()) return;
  StretchDraw(Bounds(x, y, graphic->Width(), graphic->Height()), graphic);
}

// The graphic does the drawing through its own Draw. Changing and Changed surround it, so an owner
// such as TBitmap hears of it once.
void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
  if (!graphic) return;
  Changing();
  RequiredState(kHandle);
  graphic->Draw(this, rect);
  Changed();
}

void TCanvas::FillRect(const TRect& rect) {
  Changing();
  RequiredState(kHandle | kBrush);
  ::FillRect(FHandle, &rect, FBrush->Handle());
  Changed();
}

void TCanvas::Rectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  Changing();
  RequiredState(kHandle | kPen | kBrush);
  ::Rectangle(FHandle, x1, y1, x2, y2);
  Changed();
}

void TCanvas::Ellipse(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  Changing();
  RequiredState(kHandle | kPen | kBrush);
  ::Ellipse(FHandle, x1, y1, x2, y2);
  Changed();
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y) {
  RequiredState(kHandle);
  MoveToEx(FHandle, x, y, nullptr);
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  Changing();
  RequiredState(kHandle | kPen);
  ::LineTo(FHandle, x, y);
  Changed();
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  Changing();
  RequiredState(kHandle | kPen | kBrush);
  ::Polygon(FHandle, points.data(), int(points.size()));
  Changed();
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
  Changing();
  RequiredState(kHandle | kFont | kBrush);
  TextOutA(FHandle, x, y, text.data(), int(text.size()));
  // GDI leaves the pen where it was, so it is moved to the end of the text. Text of width 30
  // written at x = 10 leaves it at 40, and a further TextOut at PenPos continues the line.
  MoveToEx(FHandle, x + TextWidth(text), y, nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& rect, std::int32_t x, std::int32_t y, std::string_view text) {
  Changing();
  RequiredState(kHandle | kFont | kBrush);
  // The text is clipped to the rectangle; with a solid brush the whole rectangle is filled first,
  // not just the part behind the letters.
  const UINT options = ETO_CLIPPED | (FBrush->Style() == bsSolid ? ETO_OPAQUE : 0);
  ExtTextOutA(FHandle, x, y, options, &rect, text.data(), UINT(text.size()), nullptr);
  Changed();
}

// With DT_CALCRECT nothing is painted: DrawText only adjusts rect to the text. OnChanging and
// OnChange are then left out, since the picture stays as it was.
void TCanvas::TextRect(TRect& rect, std::string_view text, UINT format) {
  if (!(format & DT_CALCRECT)) Changing();
  RequiredState(kHandle | kFont | kBrush);
  DrawTextA(FHandle, text.data(), int(text.size()), &rect, format);
  if (!(format & DT_CALCRECT)) Changed();
}

TSize TCanvas::TextExtent(std::string_view text) {
  RequiredState(kHandle | kFont);
  SIZE size;
  GetTextExtentPoint32A(FHandle, text.data(), int(text.size()), &size);
  return size;
}

TColor TCanvas::Pixels(std::int32_t x, std::int32_t y) {
  RequiredState(kHandle);
  // GetPixel answers CLR_INVALID for a point outside the clipping region, which comes out as -1
  // and is not a colour.
  return TColor(std::int32_t(GetPixel(FHandle, x, y)));
}

void TCanvas::SetPixels(std::int32_t x, std::int32_t y, TColor color) {
  Changing();
  RequiredState(kHandle | kPen);
  SetPixel(FHandle, x, y, ColorToRGB(color));
  Changed();
}

// Copies and scales by the canvas's CopyMode. OnChanging and OnChange fire for the destination
// alone, as the source is only read.
void TCanvas::CopyRect(const TRect& dest, TCanvas* canvas, const TRect& source) {
  Changing();
  // The font and brush are needed for their colours: when a monochrome source is copied to a
  // colour destination, GDI paints 0 bits in the destination's text colour and 1 bits in its
  // background colour.
  RequiredState(kHandle | kFont | kBrush);
  // The other way round, from colour to monochrome, the source's background colour decides which
  // pixels become white, so the source's brush must be current too.
  canvas->RequiredState(kHandle | kBrush);
  StretchBlt(FHandle, dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top, canvas->FHandle,
             source.Left, source.Top, source.Right - source.Left, source.Bottom - source.Top, FCopyMode);
  Changed();
}

TRect TCanvas::ClipRect() {
  RequiredState(kHandle);
  RECT rect;
  GetClipBox(FHandle, &rect);
  return rect;
}

// TBitmap

namespace qk_detail {

// The bitmap's memory device context, made when drawing first asks for it.
class TBitmapCanvas : public TCanvas {
  QK_CLASS(TBitmapCanvas, TCanvas)
public:
  explicit TBitmapCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}

  // Gives the bitmap and its palette back and deletes the device context.
  void FreeContext() {
    // HandleAllocated is asked first because Handle would make a context just to have it deleted.
    HDC dc = HandleAllocated() ? Handle() : nullptr;
    if (!dc) return;
    // The context is emptied before it is deleted: first the tools, through SetHandle, then the
    // bitmap and the palette. A bitmap left selected could not be selected elsewhere or deleted.
    SetHandle(nullptr);
    if (FOldBitmap) SelectObject(dc, FOldBitmap);
    if (FOldPalette) SelectPalette(dc, FOldPalette, TRUE);
    DeleteDC(dc);
    FOldBitmap = nullptr;
    FOldPalette = nullptr;
  }

protected:
  ~TBitmapCanvas() override { FreeContext(); }

  // Makes the context and selects the bitmap and its palette, keeping what was there for
  // FreeContext to put back. SetHandle comes last, so the canvas has no context to offer until
  // this one is complete.
  void CreateHandle() override {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) throw EOutOfResources(Consts::SOutOfResources);
    // A bitmap of zero size has no handle; the context then keeps the default bitmap that it was
    // made with.
    if (FBitmap->FHandle) FOldBitmap = SelectObject(dc, Obj(FBitmap->FHandle));
    if (HPALETTE palette = FBitmap->GetPalette()) {
      FOldPalette = SelectPalette(dc, palette, TRUE);
      RealizePalette(dc);
    }
    SetHandle(dc);
  }

private:
  TBitmap* FBitmap;
  HGDIOBJ FOldBitmap = nullptr;
  HPALETTE FOldPalette = nullptr;
};

}  // namespace qk_detail

namespace {

constexpr WORD kBitmapSignature = 0x4D42;  // "BM"
// The largest image ReadDIB accepts, 268435456 pixels, for example 16384 x 16384. The limit keeps
// a damaged header from claiming enormous amounts of memory.
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

int BitCountOf(TPixelFormat format) {
  // Indexed by the format's ordinal, so it depends on the enumeration's order. The two
  // neighbouring entries of 16 are pf15bit and pf16bit, which take the same space and differ in
  // their masks.
  static constexpr int kBits[] = {32, 1, 4, 8, 16, 16, 24, 32};
  return kBits[format];
}

// Bytes of a width x height image, none when either is not positive. In 64
// bits: a row of a wide image does not fit 32.
std::int64_t ImageBytesOf(std::int32_t width, std::int32_t height, int bitCount) {
  if (width <= 0 || height <= 0) return 0;
  return qk_bitmap::RowBytes(width, bitCount) * height;
}

// biSizeImage; an image too large for it is refused when it is made.
DWORD SizeImageOf(std::int32_t width, std::int32_t height, int bitCount) {
  // Clamped to the largest DWORD instead of wrapping round to a small number that would look
  // valid.
  return DWORD(std::min<std::int64_t>(ImageBytesOf(width, height, bitCount), 0xFFFFFFFF));
}

// The colour table a new bitmap of the format starts with: black and white;
// the 16 standard colours; a 6x6x6 colour cube and 40 greys.
std::vector<RGBQUAD> DefaultColors(int bitCount) {
  std::vector<RGBQUAD> colors;
  auto add = [&](int r, int g, int b) { colors.push_back(RGBQUAD{BYTE(b), BYTE(g), BYTE(r), 0}); };
  if (bitCount == 1) {
    add(0, 0, 0);
    add(255, 255, 255);
  } else if (bitCount == 4) {
    static constexpr COLORREF kStandard[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple,
                                               clTeal,  clGray,   clSilver, clRed,  clLime, clYellow,
                                               clBlue,  clFuchsia, clAqua, clWhite};
    for (COLORREF c : kStandard) add(GetRValue(c), GetGValue(c), GetBValue(c));
  } else if (bitCount == 8) {
    // The index is read as three digits in base 6 for red, green and blue, each step being 51.
    // Index 100 is the digits 2, 4, 4 and gives (102, 204, 204); index 215 gives white.
    for (int i = 0; i < 216; ++i) add(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51);
    // The greys fill entries 216 to 255, spread evenly from 0 to 255: i = 20 gives 20 * 255 / 39 =
    // 130.
    for (int i = 0; i < 40; ++i) add(i * 255 / 39, i * 255 / 39, i * 255 / 39);
  }
  return colors;
}

// BITMAPINFOHEADER, the masks of BI_BITFIELDS, the colour table.
std::vector<std::uint8_t> MakeInfo(std::int32_t width, std::int32_t height, int bitCount, const DWORD* masks,
                                   const std::vector<RGBQUAD>& colors) {
  // The parts are packed without gaps, as GDI expects behind a BITMAPINFO pointer: 40 bytes of
  // header, 12 of masks if there are any, 4 for each colour. A black and white image takes 40 + 8
  // = 48 bytes, one with masks and no colours 52. The positive height means that rows are stored
  // bottom-up.
  BITMAPINFOHEADER header;
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = WORD(bitCount);
  header.biCompression = masks ? BI_BITFIELDS : BI_RGB;
  header.biSizeImage = SizeImageOf(width, height, bitCount);
  header.biClrUsed = DWORD(colors.size());
  std::vector<std::uint8_t> info(sizeof header + (masks ? 12 : 0) + colors.size() * sizeof(RGBQUAD));
  std::memcpy(info.data(), &header, sizeof header);
  if (masks) std::memcpy(info.data() + sizeof header, masks, 12);
  if (!colors.empty()) {
    std::memcpy(info.data() + sizeof header + (masks ? 12 : 0), colors.data(), colors.size() * sizeof(RGBQUAD));
  }
  return info;
}

std::vector<std::uint8_t> DefaultInfo(std::int32_t width, std::int32_t height, TPixelFormat format) {
  // Five bits of red, six of green and five of blue. Without masks, 16 bits mean five of each, so
  // pf16bit has to state its layout while pf15bit does not.
  static constexpr DWORD k565[3] = {0xF800, 0x07E0, 0x001F};
  const int bits = BitCountOf(format);
  return MakeInfo(width, height, bits, format == pf16bit ? k565 : nullptr, DefaultColors(bits));
}

BITMAPINFOHEADER HeaderOf(const std::vector<std::uint8_t>& info) {
  BITMAPINFOHEADER header;
  // Copied out because a byte vector is not a header object. The vector must hold at least a
  // header; FInfo is empty after Assign(nullptr), so callers that may meet that state test for it
  // first.
  std::memcpy(&header, info.data(), sizeof header);
  return header;
}

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(Consts::SInvalidBitmap); }

// Reads count bytes, which may be more than one read takes.
void ReadBytes(TStream* stream, std::uint8_t* buffer, std::int64_t count) {
  // ReadBuffer takes a 32-bit count, so larger amounts go in parts of 1 GiB: a count of 1 GiB and
  // 5 bytes is read as 1 GiB and then 5.
  constexpr std::int64_t kPart = std::int64_t(1) << 30;
  for (std::int64_t done = 0; done < count; done += kPart) {
    stream->ReadBuffer(buffer + done, std::int32_t(std::min(kPart, count - done)));
  }
}

// The pixel format of a file's image.
TPixelFormat FormatOf(const qk_bitmap::TDIBHeader& h) {
  switch (h.BitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    // The six-bit green mask tells the 5-6-5 layout; an image without masks, or with another
    // green, counts as pf15bit. Its actual masks are kept in FInfo either way.
    case 16: return h.HasMasks && h.GreenMask == 0x07E0 ? pf16bit : pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

// The header and colour table for another size of the image.
std::vector<std::uint8_t> ResizedInfo(std::vector<std::uint8_t> info, std::int32_t width, std::int32_t height) {
  // Only the size fields change. Masks and colour table stay, so pixels copied from the old image
  // keep their meaning.
  BITMAPINFOHEADER header = HeaderOf(info);
  header.biWidth = width;
  header.biHeight = height;
  header.biSizeImage = SizeImageOf(width, height, header.biBitCount);
  std::memcpy(info.data(), &header, sizeof header);
  return info;
}

// A temporary memory device context with the bitmap selected.
class TBitmapDC {
public:
  // GDI lets a bitmap be selected in one context at a time, so the bitmap's canvas must have given
  // it up before this is made. SetImage and SetPalette both free the canvas's context first.
  explicit TBitmapDC(HBITMAP bitmap) : FDC(CreateCompatibleDC(nullptr)) {
    if (!FDC) throw EOutOfResources(Consts::SOutOfResources);
    FOld = SelectObject(FDC, Obj(bitmap));
  }
  ~TBitmapDC() {
    SelectObject(FDC, FOld);
    DeleteDC(FDC);
  }
  TBitmapDC(const TBitmapDC&) = delete;
  TBitmapDC& operator=(const TBitmapDC&) = delete;
  HDC DC() const noexcept { return FDC; }

private:
  HDC FDC;
  HGDIOBJ FOld = nullptr;
};

}  // namespace

TBitmap::~TBitmap() {
  // The canvas goes first: its context still holds the bitmap and perhaps the palette, and its
  // destructor refers back to this object.
  FreeAndNil(FCanvas);
  FreeImage();
  if (FPalette) DeleteObject(Obj(FPalette));
}

// Bytes from one row to the next, padding included. It needs a header in FInfo, so it may be asked
// only once the bitmap has one.
std::int64_t TBitmap::Stride() const { return qk_bitmap::RowBytes(FWidth, HeaderOf(FInfo).biBitCount); }

void TBitmap::FreeCanvasContext() {
  if (FCanvas) FCanvas->FreeContext();
}

void TBitmap::FreeImage() {
  // The canvas object stays, with its tools and handlers; it makes a new context around the new
  // bitmap when it is next drawn on.
  FreeCanvasContext();
  if (FHandle) DeleteObject(Obj(FHandle));
  FHandle = nullptr;
  FBits = nullptr;
}

// The new image is made before the old one goes, so that a refused size
// leaves the bitmap as it was.
void TBitmap::SetImage(std::int32_t width, std::int32_t height, TPixelFormat format,
                       const std::vector<std::uint8_t>& info) {
  // Copied while everything is still unchanged, so a failed copy leaves the bitmap intact and the
  // later move cannot fail.
  std::vector<std::uint8_t> kept = info;
  HBITMAP handle = nullptr;
  void* bits = nullptr;
  // A width or height that is not positive means an empty bitmap: the numbers are stored, but
  // there is neither handle nor pixels.
  if (width > 0 && height > 0) {
    handle = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(kept.data()), DIB_RGB_COLORS, &bits,
                              nullptr, 0);
    if (!handle) throw EOutOfResources(Consts::SOutOfResources);
  }
  FreeImage();
  // The palette belonged to the old colour table; GetPalette makes another from the new one on
  // request. Pixels are not carried over and Changed is not called here: both are left to the
  // callers.
  if (FPalette) DeleteObject(Obj(FPalette));
  FPalette = nullptr;
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  FInfo = std::move(kept);
  FHandle = handle;
  FBits = static_cast<std::uint8_t*>(bits);
}

// Made at the first request and owned by the bitmap. Its OnChange leads to the bitmap's handler,
// so drawing on the canvas reaches the bitmap.
TCanvas* TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas = New<qk_detail::TBitmapCanvas>(this);
    FCanvas->SetOnChange(Method<&TBitmap::CanvasChanged>(this));
  }
  return FCanvas;
}

void TBitmap::Assign(TPersistent* source) {
  if (!source) {
    // No source empties the bitmap but keeps its pixel format. FInfo becomes empty too, which is
    // why the size setters have to check it.
    SetImage(0, 0, FPixelFormat, {});
    Changed(this);
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    if (bitmap == this) return;
    // Drawing calls on the source may still be waiting in GDI, and the copy below reads its memory
    // directly.
    GdiFlush();
    SetImage(bitmap->FWidth, bitmap->FHeight, bitmap->FPixelFormat, bitmap->FInfo);
    // Both images now have the same header and so the same row layout, which lets one block copy
    // do. The source's palette need not be copied, since its colour table came along in FInfo.
    if (FBits) std::memcpy(FBits, bitmap->FBits, std::size_t(Stride() * FHeight));
    FTransparent = bitmap->FTransparent;
    Changed(this);
    return;
  }
  inherited::Assign(source);
}

// Keeps the top left of the old image; a new format converts it through the
// graphics interface.
void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value == FPixelFormat) return;
  // Header and pixels are both saved, because SetImage frees the old image and the old bits can be
  // read only with the header that describes them.
  std::vector<std::uint8_t> oldInfo = FInfo;
  std::vector<std::uint8_t> oldBits;
  if (FBits) {
    GdiFlush();
    oldBits.assign(FBits, FBits + Stride() * FHeight);
  }
  SetImage(FWidth, FHeight, value, DefaultInfo(FWidth, FHeight, value));
  if (FHandle && !oldBits.empty()) {
    TBitmapDC dc(FHandle);
    // GDI reads the saved bits by their old header and converts each pixel to the new format while
    // drawing it into the new image.
    SetDIBitsToDevice(dc.DC(), 0, 0, DWORD(FWidth), DWORD(FHeight), 0, 0, 0, UINT(FHeight), oldBits.data(),
                      reinterpret_cast<const BITMAPINFO*>(oldInfo.data()), DIB_RGB_COLORS);
  }
  Changed(this);
}

void TBitmap::SetWidth(std::int32_t value) {
  if (value == FWidth) return;
  const std::int32_t oldWidth = FWidth;
  // Taken before SetImage, because the stride follows the width: at 24 bits a row of 5 pixels
  // takes 16 bytes with padding, one of 3 pixels takes 12.
  const std::int64_t oldStride = FInfo.empty() ? 0 : Stride();
  std::vector<std::uint8_t> oldBits;
  if (FBits) {
    GdiFlush();
    oldBits.assign(FBits, FBits + oldStride * FHeight);
  }
  const std::vector<std::uint8_t> info =
      ResizedInfo(FInfo.empty() ? DefaultInfo(value, FHeight, FPixelFormat) : FInfo, value, FHeight);
  SetImage(value, FHeight, FPixelFormat, info);
  if (FBits && !oldBits.empty()) {
    const std::int64_t stride = Stride();
    // The bytes that the common part of a row occupies, rounded up: 10 pixels of 1 bit take (10 +
    // 7) / 8 = 2. Rows are copied singly because the two images are padded to different lengths.
    const std::size_t rowBytes = (std::size_t(std::min(oldWidth, value)) * HeaderOf(FInfo).biBitCount + 7) / 8;
    for (std::int32_t y = 0; y < FHeight; ++y) {
      std::memcpy(FBits + y * stride, oldBits.data() + y * oldStride, rowBytes);
    }
  }
  Changed(this);
}

void TBitmap::SetHeight(std::int32_t value) {
  if (value == FHeight) return;
  const std::int32_t oldHeight = FHeight;
  std::vector<std::uint8_t> oldBits;
  if (FBits) {
    GdiFlush();
    oldBits.assign(FBits, FBits + Stride() * FHeight);
  }
  const std::vector<std::uint8_t> info =
      ResizedInfo(FInfo.empty() ? DefaultInfo(FWidth, value, FPixelFormat) : FInfo, FWidth, value);
  SetImage(FWidth, value, FPixelFormat, info);
  if (FBits && !oldBits.empty()) {
    // Rows are bottom-up: the top rows of the old image go to the top.
    const std::int64_t stride = Stride();
    // Counts rows from the top, while memory starts at the bottom. Growing from 3 to 5 rows, top
    // row 0 moves from memory row 2 to memory row 4, and memory rows 0 and 1 are the added space
    // at the bottom. The width is unchanged, so one stride serves both images.
    for (std::int32_t row = 0; row < std::min(oldHeight, value); ++row) {
      std::memcpy(FBits + (value - 1 - row) * stride, oldBits.data() + (oldHeight - 1 - row) * stride,
                  std::size_t(stride));
    }
  }
  Changed(this);
}

// Row 0 is the top row, which lies last in memory: in an image 10 high it starts 9 strides in. The
// flush makes earlier drawing visible in the row. The pointer holds until the image is replaced,
// and writing through it notifies nobody.
void* TBitmap::ScanLine(std::int32_t row) {
  if (!FBits || row < 0 || row >= FHeight) throw EInvalidGraphicOperation(Consts::SScanLine);
  GdiFlush();
  return FBits + (FHeight - 1 - row) * Stride();
}

HPALETTE TBitmap::GetPalette() {
  // A palette made or set earlier is returned as it is. The bitmap owns it, so callers must not
  // delete it.
  if (FPalette || !FHandle) return FPalette;
  const BITMAPINFOHEADER header = HeaderOf(FInfo);
  // Deeper images store colours in the pixels and have no palette to offer.
  if (header.biBitCount > 8 || header.biClrUsed == 0) return nullptr;
  // The table follows the header directly, since masks belong to the deeper formats, which have
  // already returned.
  const auto* colors = reinterpret_cast<const RGBQUAD*>(FInfo.data() + sizeof header);
  std::vector<std::uint8_t> memory(sizeof(LOGPALETTE) + header.biClrUsed * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(memory.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = WORD(header.biClrUsed);
  for (DWORD i = 0; i < header.biClrUsed; ++i) {
    palette->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
  }
  FPalette = CreatePalette(palette);
  return FPalette;
}

// Takes ownership of the palette: the next SetPalette, a new image or the destructor deletes it.
// In an image of up to 8 bits the pixel indices stay, so its colours change.
void TBitmap::SetPalette(HPALETTE value) {
  if (value == FPalette) return;
  FreeCanvasContext();  // the context may hold the old palette
  if (FPalette) DeleteObject(Obj(FPalette));
  FPalette = value;
  const BITMAPINFOHEADER header = HeaderOf(FInfo.empty() ? DefaultInfo(0, 0, FPixelFormat) : FInfo);
  if (value && FHandle && header.biBitCount <= 8) {
    // As many entries as the depth can address, for example 16 at 4 bits; GetPaletteEntries may
    // deliver fewer, and count says how many.
    std::vector<PALETTEENTRY> entries(std::size_t(1) << header.biBitCount);
    const UINT count = GetPaletteEntries(value, 0, UINT(entries.size()), entries.data());
    std::vector<RGBQUAD> colors;
    for (UINT i = 0; i < count; ++i) colors.push_back(RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0});
    std::vector<std::uint8_t> info = MakeInfo(FWidth, FHeight, header.biBitCount, nullptr, colors);
    // The colours are kept in two places that must agree: FInfo, which Draw and saving use, and
    // the table inside the DIB section, which drawing through the canvas uses.
    FInfo = info;
    TBitmapDC dc(FHandle);
    SetDIBColorTable(dc.DC(), 0, count, colors.data());
  }
  SetPaletteModified(true);
  Changed(this);
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) {
  if (!FBits) return;
  GdiFlush();
  HDC dc = canvas->Handle();
  HPALETTE oldPalette = nullptr;
  // The palette is selected for the length of the call and then taken out again, since it belongs
  // to this bitmap and may be deleted before the target context is.
  if (HPALETTE palette = GetPalette()) {
    oldPalette = SelectPalette(dc, palette, TRUE);
    RealizePalette(dc);
  }
  StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0, FWidth, FHeight,
                FBits, reinterpret_cast<const BITMAPINFO*>(FInfo.data()), DIB_RGB_COLORS, canvas->CopyMode());
  if (oldPalette) SelectPalette(dc, oldPalette, TRUE);
}

// Reads the headers, colour table and pixels of a DIB from its header on;
// bitsOffset (from fileStart) is where a file keeps its pixels, 0 when they
// follow the colour table. Every size is checked against the stream before
// memory is taken.
void TBitmap::ReadDIB(TStream* stream, std::int64_t fileStart, DWORD bitsOffset) {
  const qk_bitmap::TReadBytes read = qk_bitmap::StreamReader(stream);
  qk_bitmap::TDIBHeader h;
  // Applied before any size is used further. The limit on the pixel count also bounds the memory
  // that SetImage will ask for.
  if (!qk_bitmap::ReadDIBHeader(read, h) || h.Planes != 1 || h.Width * h.Height > kMaxPixels) InvalidBitmap();
  // The earliest place for pixels. For a file with a 40-byte header and no colours that is 14 + 40
  // = 54; with 256 colours of 4 bytes it is 1078. An offset that points before it would overlap
  // the table and is refused; a later one leaves a gap that is skipped.
  std::int64_t pixelsAt = stream->Position() + h.ColorCount * h.ColorBytes;
  if (fileStart >= 0 && bitsOffset) {
    if (fileStart + bitsOffset < pixelsAt) InvalidBitmap();
    pixelsAt = fileStart + bitsOffset;
  }
  // Checked before the buffer is allocated, so a short stream with a large header is refused
  // cheaply.
  if (h.DataBytes() > stream->Size() - pixelsAt) InvalidBitmap();

  RGBQUAD table[256];
  qk_bitmap::ReadDIBColors(read, h, table);
  stream->SetPosition(pixelsAt);  // past the unused entries and up to the pixels
  std::vector<std::uint8_t> data(std::size_t(h.DataBytes()));
  ReadBytes(stream, data.data(), h.DataBytes());

  const std::int32_t width = std::int32_t(h.Width), height = std::int32_t(h.Height);
  const DWORD masks[3] = {h.RedMask, h.GreenMask, h.BlueMask};
  const std::vector<RGBQUAD> colors(table, table + h.PaletteEntries());
  // Until here the bitmap still has its previous image, so errors in the header, the table or the
  // reading leave it unchanged. Changed is left to the callers.
  SetImage(width, height, FormatOf(h), MakeInfo(width, height, h.BitCount, h.HasMasks ? masks : nullptr, colors));
  const std::int64_t rowBytes = h.RowBytes();
  // Compressed pixels are unpacked into the new image. MakeInfo wrote an uncompressed header, so
  // the bitmap is saved uncompressed later.
  if (h.RLE()) {
    qk_bitmap::DecodeRLE(data.data(), data.size(), h.BitCount, FBits, h.Width, h.Height, rowBytes);
    return;
  }
  for (std::int64_t y = 0; y < h.Height; ++y) {
    // A top-down source is turned over: in an image 4 high, the first row read goes to memory row
    // 3.
    const std::int64_t to = h.TopDown ? h.Height - 1 - y : y;  // rows are kept bottom-up
    std::memcpy(FBits + to * rowBytes, data.data() + y * rowBytes, std::size_t(rowBytes));
  }
}

void TBitmap::LoadFromStream(TStream* stream) {
  // The pixel offset in the file header counts from here, so a bitmap can also be read from the
  // middle of a longer stream.
  const std::int64_t start = stream->Position();
  BITMAPFILEHEADER file;
  stream->ReadBuffer(&file, sizeof file);
  if (file.bfType != kBitmapSignature) InvalidBitmap();
  ReadDIB(stream, start, file.bfOffBits);
  Changed(this);
}

// Header, colour table and pixels in one block: the content of a file after its file header, and
// also what CF_DIB holds. There must be an image.
std::vector<std::uint8_t> TBitmap::PackedDIB() {
  GdiFlush();
  std::vector<std::uint8_t> dib = FInfo;
  dib.insert(dib.end(), FBits, FBits + Stride() * FHeight);
  return dib;
}

void TBitmap::SaveToStream(TStream* stream) {
  // An empty bitmap writes nothing at all, which WriteData turns into a size of 0.
  if (!FBits) return;
  const std::vector<std::uint8_t> dib = PackedDIB();
  BITMAPFILEHEADER file;
  // A 2 x 2 image of 24 bits has 40 bytes of header and two rows of 8 bytes: the pixels start at
  // 14 + 40 = 54 and the file is 70 bytes long.
  file.bfSize = DWORD(sizeof file + dib.size());
  file.bfOffBits = DWORD(sizeof file + FInfo.size());
  stream->WriteBuffer(&file, sizeof file);
  stream->WriteBuffer(dib.data(), std::int32_t(dib.size()));
}

// Works on a copy of the block, so the handle stays with the caller and is unlocked before parsing
// begins. The block may be larger than its image, since ReadDIB requires enough bytes and not an
// exact number.
void TBitmap::LoadFromClipboardFormat(WORD format, HGLOBAL data, HPALETTE) {
  if (format != CF_DIB || !data) throw EInvalidGraphic(Consts::SUnknownClipboardFormat);
  const SIZE_T size = GlobalSize(data);
  if (size > SIZE_T(std::numeric_limits<std::int32_t>::max())) InvalidBitmap();  // more than a stream write takes
  const void* memory = GlobalLock(data);
  if (!memory) throw EInvalidGraphic(Consts::SUnknownClipboardFormat);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer(memory, std::int32_t(size));
  GlobalUnlock(data);
  stream->SetPosition(0);
  // A negative start says that there is no file header, so the pixels are expected right after the
  // colour table.
  ReadDIB(stream.get(), -1, 0);
  Changed(this);
}

// The caller receives ownership of both handles. An empty bitmap answers with CF_DIB but no data,
// so data has to be checked.
void TBitmap::SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) {
  format = CF_DIB;
  data = nullptr;
  palette = nullptr;
  if (!FBits) return;
  const std::vector<std::uint8_t> dib = PackedDIB();
  data = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  if (!data) throw EOutOfResources(Consts::SOutOfResources);
  std::memcpy(GlobalLock(data), dib.data(), dib.size());
  GlobalUnlock(data);
  if (HPALETTE own = GetPalette()) {
    // A copy, which the receiver owns.
    std::vector<PALETTEENTRY> entries(256);
    const UINT count = GetPaletteEntries(own, 0, 256, entries.data());
    std::vector<std::uint8_t> memory(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(memory.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = WORD(count);
    std::copy_n(entries.begin(), count, logical->palPalEntry);
    palette = CreatePalette(logical);
  }
}

// The size is only tested for 0, which stands for an empty bitmap; otherwise a complete bitmap
// file follows and tells its own length.
void TBitmap::ReadData(TStream* stream) {
  DWORD size = 0;
  stream->ReadBuffer(&size, 4);
  if (size == 0) {
    Assign(nullptr);
    return;
  }
  LoadFromStream(stream);
}

// Written to memory first, because the size precedes the data. The 70-byte file of a small image
// takes 74 bytes here, an empty bitmap just the 4 bytes of a zero.
void TBitmap::WriteData(TStream* stream) {
  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  SaveToStream(file.get());
  const DWORD size = DWORD(file->Size());
  stream->WriteBuffer(&size, 4);
  if (size) stream->WriteBuffer(file->Memory(), std::int32_t(size));
}

// TPicture

namespace {

struct TFileFormat {
  std::string Extension;
  std::string Description;
  TGraphicClass GraphicClass;
};
struct TClipFormat {
  WORD Format;
  TGraphicClass GraphicClass;
};
// Newest first, so that a later registration wins.
struct TGraphicRegistry {
  std::vector<TFileFormat> Files{{"bmp", std::string(Consts::SVBitmaps), ClassOf<TBitmap>()}};
  std::vector<TClipFormat> Clips{{CF_DIB, ClassOf<TBitmap>()}};
};

// Made at the first call, so classes can be registered from static initialisers whatever order
// those run in.
TGraphicRegistry& Registry() {
  static TGraphicRegistry registry;
  return registry;
}

TGraphicClass FindClipClass(WORD format) {
  for (const TClipFormat& entry : Registry().Clips) {
    if (entry.Format == format) return entry.GraphicClass;
  }
  return nullptr;
}

// Finds a class by the name stored in a form file. The clipboard list is searched too, since a
// class may be registered there without a file extension.
TGraphicClass FindClassByName(std::string_view name) {
  for (const TFileFormat& entry : Registry().Files) {
    if (SameText(entry.GraphicClass->ClassName(), name)) return entry.GraphicClass;
  }
  for (const TClipFormat& entry : Registry().Clips) {
    if (SameText(entry.GraphicClass->ClassName(), name)) return entry.GraphicClass;
  }
  return nullptr;
}

}  // namespace

TPicture::~TPicture() { Free(FGraphic); }

// Takes ownership of the graphic, frees the one before it and reports one change. The graphic held
// now must not be passed, as it is freed first. Loaders call this after the graphic is filled, so
// what happens while loading does not reach the picture's OnChange.
void TPicture::TakeGraphic(TGraphic* graphic) {
  Free(FGraphic);
  FGraphic = graphic;
  if (graphic) {
    graphic->SetOnChange(Method<&TPicture::Changed>(this));
    graphic->SetOnProgress(Method<&TPicture::Progress>(this));
  }
  Changed(this);
}

// Stores a copy, so the caller keeps its own graphic. The copy has the same class and is complete
// before the old graphic is freed: if Assign raises, the picture is as it was.
void TPicture::SetGraphic(TGraphic* value) {
  if (value == FGraphic) return;
  if (!value) {
    TakeGraphic(nullptr);
    return;
  }
  TOwned<TGraphic> copy(TGraphicClass::Cast(value->ClassType()).Create());
  copy->Assign(value);
  TakeGraphic(copy.release());
}

// Asking for the bitmap can change the picture: when it holds no graphic or one of another class,
// that is dropped for an empty bitmap and OnChange fires. Afterwards the cast is certain to fit.
TBitmap* TPicture::Bitmap() {
  if (!Is<TBitmap>(FGraphic)) TakeGraphic(New<TBitmap>());
  return static_cast<TBitmap*>(FGraphic);
}

void TPicture::LoadFromFile(std::string_view fileName) {
  std::string extension = LowerCase(ExtractFileExt(fileName));
  // Registered extensions carry no dot, so it is removed: "photo.BMP" is looked up as "bmp".
  if (!extension.empty()) extension.erase(0, 1);
  TGraphicClass graphicClass;
  for (const TFileFormat& entry : Registry().Files) {
    if (SameText(entry.Extension, extension)) {
      graphicClass = entry.GraphicClass;
      break;
    }
  }
  if (!graphicClass) throw EInvalidGraphic(Consts::SUnknownExtension, {extension});
  TOwned<TGraphic> graphic(graphicClass.Create());
  // Progress is connected before loading so that it can be followed; TakeGraphic connects OnChange
  // only later. A load that raises frees the new graphic and keeps the old one.
  graphic->SetOnProgress(Method<&TPicture::Progress>(this));
  graphic->LoadFromFile(fileName);
  TakeGraphic(graphic.release());
}

void TPicture::SaveToFile(std::string_view fileName) {
  if (FGraphic) FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(WORD format, HGLOBAL data, HPALETTE palette) {
  TGraphicClass graphicClass = FindClipClass(format);
  if (!graphicClass) throw EInvalidGraphic(Consts::SUnknownClipboardFormat);
  TOwned<TGraphic> graphic(graphicClass.Create());
  graphic->SetOnProgress(Method<&TPicture::Progress>(this));
  graphic->LoadFromClipboardFormat(format, data, palette);
  TakeGraphic(graphic.release());
}

void TPicture::SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) {
  // Cleared first, so a picture without a graphic answers with zeros and not with whatever the
  // caller's variables held.
  format = 0;
  data = nullptr;
  palette = nullptr;
  if (FGraphic) FGraphic->SaveToClipboardFormat(format, data, palette);
}

bool TPicture::SupportsClipboardFormat(WORD format) { return bool(FindClipClass(format)); }

void TPicture::Assign(TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
  } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
    SetGraphic(picture->Graphic());
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    SetGraphic(graphic);
  } else {
    inherited::Assign(source);
  }
}

// The extension is given without its dot. Going in at the front, an entry takes precedence over
// earlier ones for the same extension, which come back into effect once its class is unregistered.
void TPicture::RegisterFileFormat(std::string_view extension, std::string_view description,
                                  TGraphicClass graphicClass) {
  auto& files = Registry().Files;
  files.insert(files.begin(), TFileFormat{LowerCase(extension), std::string(description), graphicClass});
}

void TPicture::RegisterClipboardFormat(WORD format, TGraphicClass graphicClass) {
  auto& clips = Registry().Clips;
  clips.insert(clips.begin(), TClipFormat{format, graphicClass});
}

// Lists the formats of the given class and its descendants, none for a null class. When an
// extension occurs more than once among them, the newest entry supplies the description.
std::vector<TPictureFileFormat> TPicture::FileFormats(TGraphicClass graphicClass) {
  std::vector<TPictureFileFormat> formats;
  for (const TFileFormat& entry : Registry().Files) {
    if (!graphicClass || !entry.GraphicClass->InheritsFrom(graphicClass)) continue;
    auto same = [&](const TPictureFileFormat& f) { return f.Extension == entry.Extension; };
    if (std::none_of(formats.begin(), formats.end(), same)) formats.push_back({entry.Extension, entry.Description});
  }
  return formats;
}

// Removes entries of exactly this class, not those of its descendants. Pictures that already hold
// such a graphic keep it.
void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
  std::erase_if(Registry().Files, [&](const TFileFormat& e) { return e.GraphicClass == graphicClass; });
  std::erase_if(Registry().Clips, [&](const TClipFormat& e) { return e.GraphicClass == graphicClass; });
}

void TPicture::Changed(TObject*) {
  if (FOnChange) FOnChange(this);
}

void TPicture::Progress(TObject* sender, TProgressStage stage, BYTE percentDone, bool redrawNow, const TRect& r,
                        const std::string& msg) {
  if (FOnProgress) FOnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

void TPicture::DefineProperties(TFiler* filer) {
  filer->DefineBinaryProperty("Data", Method<&TPicture::ReadData>(this), Method<&TPicture::WriteData>(this),
                              FGraphic != nullptr);
}

// Reads a length byte, the class name and then the data in that class's own form. For a bitmap
// that is 7, "TBitmap", the 4-byte size and the file.
void TPicture::ReadData(TStream* stream) {
  BYTE length = 0;
  stream->ReadBuffer(&length, 1);
  std::string name(length, '\0');
  if (length) stream->ReadBuffer(name.data(), length);
  if (name.empty()) {
    TakeGraphic(nullptr);  // a picture saved without a graphic
    return;
  }
  // The data of a class this program does not know cannot be read, and a
  // picture quietly left empty would hide that.
  TGraphicClass graphicClass = FindClassByName(name);
  if (!graphicClass) throw EInvalidGraphic(Consts::SUnknownPictureClass, {name});
  TOwned<TGraphic> graphic(graphicClass.Create());
  // The new graphic is read in full before it replaces the old one, so broken data leaves the
  // picture unchanged.
  graphic->ReadData(stream);
  TakeGraphic(graphic.release());
}

// The mirror of ReadData. Without a graphic the length byte is 0 and nothing follows it, which
// ReadData takes as an empty picture.
void TPicture::WriteData(TStream* stream) {
  std::string name(FGraphic ? FGraphic->ClassName() : std::string_view());
  const BYTE length = BYTE(std::min<std::size_t>(name.size(), 255));
  stream->WriteBuffer(&length, 1);
  stream->WriteBuffer(name.data(), length);
  if (FGraphic) FGraphic->WriteData(stream);
}
