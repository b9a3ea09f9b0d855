#pragma once
// The two components over the library's bitmap: TQKDIB, which keeps a
// bitmap in its form file, and TQKPaintBox, which shows one on a form.

#include <cstdint>

#include "foundation/DIB.h"
#include "platform/rtl/Objects.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Controls.h"

// A component that keeps a bitmap in its form file.
class TCustomQKDIB : public TComponent {
  QK_CLASS(TCustomQKDIB, TComponent)
public:
  explicit TCustomQKDIB(TComponent* owner);
  TDIB* DIB() const noexcept { return FDIB.get(); }
  // Shares the given bitmap's image.
  void SetDIB(TDIB* value) { FDIB->Assign(value); }

protected:
  ~TCustomQKDIB() override;

private:
  TOwned<TDIB> FDIB;
};

class TQKDIB : public TCustomQKDIB {
  QK_CLASS(TQKDIB, TCustomQKDIB)
  QK_PUBLISHED
public:
  using TCustomQKDIB::TCustomQKDIB;

protected:
  ~TQKDIB() override = default;
};

// A graphic control that shows a bitmap at its size, centred, stretched
// onto the control or fitted into it.
class TCustomQKPaintBox : public TGraphicControl {
  QK_CLASS(TCustomQKPaintBox, TGraphicControl)
public:
  explicit TCustomQKPaintBox(TComponent* owner);

  // Shrinks a picture larger than the control to fit it, keeping its aspect.
  bool AutoStretch() const noexcept { return FAutoStretch; }
  void SetAutoStretch(bool value);
  bool Center() const noexcept { return FCenter; }
  void SetCenter(bool value);
  TDIB* DIB() const noexcept { return FDIB.get(); }
  void SetDIB(TDIB* value);
  // With Stretch: fit the picture into the control instead of filling it.
  bool KeepAspect() const noexcept { return FKeepAspect; }
  void SetKeepAspect(bool value);
  bool Stretch() const noexcept { return FStretch; }
  void SetStretch(bool value);
  // The size to show the picture at; 0 is the bitmap's own.
  std::int32_t ViewWidth() const noexcept { return FViewWidth; }
  void SetViewWidth(std::int32_t value);
  std::int32_t ViewHeight() const noexcept { return FViewHeight; }
  void SetViewHeight(std::int32_t value);
  HPALETTE GetPalette() override { return FDIB->Palette(); }
  // Where Paint shows the bitmap, in client coordinates.
  TRect PictureRect();

protected:
  ~TCustomQKPaintBox() override;
  void Paint() override;

private:
  bool FAutoStretch = false;
  bool FCenter = false;
  TOwned<TDIB> FDIB;
  bool FKeepAspect = false;
  bool FStretch = false;
  std::int32_t FViewWidth = 0;
  std::int32_t FViewHeight = 0;
};

class TQKPaintBox : public TCustomQKPaintBox {
  QK_CLASS(TQKPaintBox, TCustomQKPaintBox)
  QK_PUBLISHED
public:
  using TCustomQKPaintBox::TCustomQKPaintBox;

protected:
  ~TQKPaintBox() override = default;
};
