#pragma once
// The speed button: a button without a window that shows a glyph.
//
// The glyph is a bitmap of NumGlyphs images side by side: up, disabled,
// pressed, down. Its bottom-left pixel is the transparent colour. Without a
// disabled image of its own a disabled button draws the glyph embossed. A
// caption goes beside the glyph, both centred together.
// Form files name these classes: ButtonsUnit registers them.

#include <cstdint>

#include "platform/rtl/Units.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

class TSpeedButton : public TGraphicControl {
  QK_CLASS(TSpeedButton, TGraphicControl)
  QK_PUBLISHED
public:
  // 25x25, raised, no glyph.
  explicit TSpeedButton(TComponent* owner);

  // The button's own glyph; setting one copies it. A change repaints.
  TBitmap* Glyph() const noexcept { return FGlyph.get(); }
  void SetGlyph(TBitmap* value) { FGlyph->Assign(value); }
  // 1 to 4; other values are taken as 1.
  std::int32_t NumGlyphs() const noexcept { return FNumGlyphs; }
  void SetNumGlyphs(std::int32_t value);
  // No raised edge; still sunken while held.
  bool Flat() const noexcept { return FFlat; }
  void SetFlat(bool value);
  // Held down by the mouse, the mouse over it.
  bool Pressed() const noexcept { return FPressed; }

protected:
  ~TSpeedButton() override = default;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;

private:
  void GlyphChanged(TObject*) { Invalidate(); }
  void SetPressed(bool value);
  std::int32_t GlyphWidth();
  // Which of the glyph's images the state shows; -1: the first, embossed.
  std::int32_t GlyphIndex();
  void DrawGlyph(TCanvas* canvas, TPoint at);

  TOwned<TBitmap> FGlyph = NewOwned<TBitmap>();
  std::int32_t FNumGlyphs = 1;
  bool FFlat = false;
  bool FPressed = false;
  bool FTracking = false;
};

extern const TUnit ButtonsUnit;
