#pragma once
// The display drivers: how the display control builds and shows its picture.
//
// TQKDrawDriverBlt runs in a window: a primary surface clipped to the
// control's window and a back surface that each flip blits into the
// control. TQKDrawDriverFlip runs full screen: a flipping primary surface
// with one attached back buffer. The control makes one driver when it
// initialises and frees it when it finalises; the driver makes the control's
// DirectDraw object, surfaces, clipper, palette and Direct3D objects in the
// control's own fields, and frees them all.

#include <cstdint>

#include "display/QKDraw.h"
#include "foundation/DIBPixelFormat.h"

// The colour table as palette entries, every entry read-only to Direct3D;
// unless all 256 may be set, the first and last ten are the system's.
TPaletteEntries MakePaletteEntries(const TRGBQuads& table, bool allow256);

class TQKDrawDriver : public TObject {
  QK_CLASS(TQKDrawDriver, TObject)
public:
  // Runs the 3D driver selection first for a full-screen hardware 3D
  // display, then makes the control's DirectDraw object.
  explicit TQKDrawDriver(TCustomQKDraw* draw);

  // Releases the control's Direct3D objects, z-buffer, clipper, palette and
  // surfaces (the DirectDraw object stays until the driver goes).
  virtual void Finalize();
  virtual void Flip() = 0;
  virtual void Initialize() = 0;
  // False: this driver cannot resize.
  virtual bool SetSize(std::int32_t width, std::int32_t height);

  // Restores the primary, then the back surface, and clears both to 0.
  bool RestoreSurfaces();
  // Direct3D on the back surface as the control's options ask; the options
  // in effect then say what was obtained.
  void Initialize3D();

  TCustomQKDraw* Draw() const noexcept { return FDraw; }

protected:
  ~TQKDrawDriver() override = default;
  // Finalizes, then frees the control's DirectDraw object.
  void BeforeDestruction() override;

  // Makes the primary surface of the description ("Primary Surface cannot
  // be made" when refused) and the empty back surface.
  void MakePrimary(const DDSURFACEDESC& desc);
  // Makes the palette from the colour table and attaches it to the primary.
  void MakePalette(DWORD caps, const TPaletteEntries& entries);

private:
  TCustomQKDraw* FDraw;
};

// The windowed driver.
class TQKDrawDriverBlt : public TQKDrawDriver {
  QK_CLASS(TQKDrawDriverBlt, TQKDrawDriver)
public:
  using TQKDrawDriver::TQKDrawDriver;

  void Flip() override;
  void Initialize() override;
  // Remakes the back surface at the size, each side at least 1.
  bool SetSize(std::int32_t width, std::int32_t height) override;
  // The back surface of the control's surface size, in video memory when
  // it fits, with the palette, cleared, and with Direct3D when asked for.
  void MakeBackSurface();
  // Where a flip puts the back surface, in screen coordinates.
  TRect FlipTarget();

protected:
  ~TQKDrawDriverBlt() override = default;
};

// The full-screen driver.
class TQKDrawDriverFlip : public TQKDrawDriver {
  QK_CLASS(TQKDrawDriverFlip, TQKDrawDriver)
public:
  using TQKDrawDriver::TQKDrawDriver;

  // Flips only while the control's form is the active form; otherwise the
  // primary reports success and nothing is shown.
  void Flip() override;
  void Initialize() override;

protected:
  ~TQKDrawDriverFlip() override = default;
};
