/*
 * Draws a windowless push button with a glyph and a caption, and turns mouse input into clicks. A
 * left press starts tracking, moves while tracking decide whether the button looks held, and the
 * release ends tracking and clicks if it falls inside. The setters and the glyph's change notice
 * just invalidate; the look is worked out in Paint from the enabled, pressed and flat states and
 * from the number of images in the glyph.
 */
#include "platform/vcl/Buttons.h"

#include <algorithm>
#include <string_view>

#include "platform/win32/UserDraw.h"

namespace {
// Between the glyph and the caption.
constexpr std::int32_t kSpacing = 4;
}  // namespace

// The Default values of Flat and NumGlyphs repeat the member initialisers in the header, so change
// both places together.
const TPublished& TSpeedButton::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TSpeedButton::Align, &TSpeedButton::SetAlign>("Align").Default(alNone),
      Prop<&TSpeedButton::Caption, &TSpeedButton::SetCaption>("Caption"),
      Prop<&TSpeedButton::Enabled, &TSpeedButton::SetEnabled>("Enabled").Default(true),
      Prop<&TSpeedButton::Flat, &TSpeedButton::SetFlat>("Flat").Default(false),
      Prop<&TSpeedButton::Glyph, &TSpeedButton::SetGlyph>("Glyph"),
      Prop<&TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs>("NumGlyphs").Default(1),
      Prop<&TSpeedButton::Visible, &TSpeedButton::SetVisible>("Visible").Default(true),
      Prop<&TSpeedButton::OnClick, &TSpeedButton::SetOnClick>("OnClick"),
      Prop<&TSpeedButton::OnDblClick, &TSpeedButton::SetOnDblClick>("OnDblClick"),
      Prop<&TSpeedButton::OnMouseDown, &TSpeedButton::SetOnMouseDown>("OnMouseDown"),
      Prop<&TSpeedButton::OnMouseMove, &TSpeedButton::SetOnMouseMove>("OnMouseMove"),
      Prop<&TSpeedButton::OnMouseUp, &TSpeedButton::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) {
  FColor = clBtnFace;
  // A release over it clicks only after a press on it: tracked here.
  FControlStyle.Exclude(csClickEvents);
  // Paint fills the whole client rectangle, so nothing behind the button has to be drawn first.
  FControlStyle.Include(csOpaque);
  // SetGlyph assigns into the bitmap the button owns; this notice is what gets the button
  // repainted afterwards.
  FGlyph->SetOnChange(::Method<&TSpeedButton::GlyphChanged>(this));
  SetBounds(0, 0, 25, 25);
}

void TSpeedButton::SetNumGlyphs(std::int32_t value) {
  // Keeps the count at 1 or more, since GlyphWidth divides by it: 0 or 5 becomes 1.
  if (value < 1 || value > 4) value = 1;
  if (FNumGlyphs == value) return;
  FNumGlyphs = value;
  Invalidate();
}

void TSpeedButton::SetFlat(bool value) {
  if (FFlat == value) return;
  FFlat = value;
  Invalidate();
}

void TSpeedButton::SetPressed(bool value) {
  if (FPressed == value) return;
  FPressed = value;
  Invalidate();
}

// A press on a disabled button starts no tracking, so the later move and release leave its state
// alone.
void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft && Enabled()) {
    FTracking = true;
    SetPressed(true);
  }
  inherited::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  // Dragging off the button raises it and dragging back presses it again; tracking itself goes on
  // until the left button is released.
  if (FTracking) SetPressed(PtInRect(ClientRect(), Point(x, y)));
  inherited::MouseMove(shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft && FTracking) {
    // Tracking and the held look are both ended before Click, so code run by the click finds the
    // button up again.
    FTracking = false;
    const bool inside = PtInRect(ClientRect(), Point(x, y));
    SetPressed(false);
    if (inside) Click();
  }
  inherited::MouseUp(button, shift, x, y);
}

// The width of one image, not of the bitmap: 32 pixels with NumGlyphs 2 gives 16. An empty glyph
// gives 0, which Paint takes as no glyph to draw.
std::int32_t TSpeedButton::GlyphWidth() { return FGlyph->Empty() ? 0 : FGlyph->Width() / FNumGlyphs; }

std::int32_t TSpeedButton::GlyphIndex() {
  // Disabled is tested ahead of pressed. With one image it yields -1 (embossed), with two or more
  // it yields the second image; the pressed image needs at least three.
  if (!Enabled()) return FNumGlyphs > 1 ? 1 : -1;
  if (FPressed && FNumGlyphs > 2) return 2;
  return 0;
}

// The glyph's pixels but the transparent ones; the embossed one draws the
// dark pixels (neither transparent nor white) in the highlight colour a
// pixel down and right, then in the shadow colour.
void TSpeedButton::DrawGlyph(TCanvas* canvas, TPoint at) {
  const std::int32_t width = GlyphWidth();
  const std::int32_t height = FGlyph->Height();
  TCanvas* source = FGlyph->Canvas();
  // Read from the first image's corner, and used as the transparent colour for whichever image is
  // drawn.
  const TColor transparent = source->Pixels(0, height - 1);
  const std::int32_t index = GlyphIndex();
  // The embossed case (-1) reads the first image. Index 2 with 16-pixel images starts at column
  // 32.
  const std::int32_t left = std::max(index, 0) * width;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const TColor color = source->Pixels(left + x, y);
      if (color == transparent) continue;
      if (index >= 0) {
        canvas->SetPixels(at.X + x, at.Y + y, color);
      } else if (color != clWhite) {
        canvas->SetPixels(at.X + x + 1, at.Y + y + 1, clBtnHighlight);
      }
    }
  }
  if (index >= 0) return;
  // The shadow pass comes after the highlight pass, so the shadow stays on top where the two
  // overlap.
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const TColor color = source->Pixels(left + x, y);
      if (color != transparent && color != clWhite) canvas->SetPixels(at.X + x, at.Y + y, clBtnShadow);
    }
  }
}

// The face with its edge, then glyph and caption centred side by side, a
// pixel down and right while held.
void TSpeedButton::Paint() {
  TCanvas* canvas = Canvas();
  HDC dc = canvas->Handle();
  TRect client = ClientRect();
  canvas->Brush()->SetColor(Color());
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(client);
  if (!FFlat) {
    DrawFrameControl(dc, &client, DFC_BUTTON, DFCS_BUTTONPUSH | (FPressed ? DFCS_PUSHED : 0));
  } else if (FPressed) {
    DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
  }
  const std::int32_t glyphWidth = GlyphWidth();
  const std::string_view caption = Caption();
  const TSize text = caption.empty() ? TSize{0, 0} : canvas->TextExtent(caption);
  const std::int32_t gap = glyphWidth > 0 && !caption.empty() ? kSpacing : 0;
  const std::int32_t shift = FPressed ? 1 : 0;
  // The glyph, gap and text are centred as one block: a 16-pixel glyph and 40-pixel text in a
  // 100-pixel button start at (100 - 16 - 4 - 40) / 2 = 20, and the text at 40.
  const std::int32_t left = (client.Right - glyphWidth - gap - text.cx) / 2 + shift;
  if (glyphWidth > 0) DrawGlyph(canvas, Point(left, (client.Bottom - FGlyph->Height()) / 2 + shift));
  if (caption.empty()) return;
  const std::int32_t textLeft = left + glyphWidth + gap;
  const std::int32_t textTop = (client.Bottom - text.cy) / 2 + shift;
  // With a solid brush the second TextOut of the disabled caption would paint its background over
  // the highlight copy.
  canvas->Brush()->SetStyle(bsClear);
  if (!Enabled()) {
    canvas->Font()->SetColor(clBtnHighlight);
    canvas->TextOut(textLeft + 1, textTop + 1, caption);
    canvas->Font()->SetColor(clBtnShadow);
  } else {
    canvas->Font()->SetColor(clBtnText);
  }
  canvas->TextOut(textLeft, textTop, caption);
}

namespace {
// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TSpeedButton::StaticClass};
}  // namespace

// Being constant-initialised, the unit is ready before any dynamic initialiser runs.
constinit const TUnit ButtonsUnit{.Name = "Buttons", .Classes = kClasses};
