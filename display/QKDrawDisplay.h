#pragma once
// The full-screen display mode that a display control asks for, and the
// modes the display adapter offers.
//
// TQKDrawDisplay is the control's published Display property: the wanted
// width, height and bit count, and three switches that say how strictly
// they are wanted. ChangeMode sets the wanted mode or the nearest
// acceptable one on the control's DirectDraw object.
//
//   display->SetWidth(800); display->SetHeight(600); display->SetBitCount(16);
//   if (!display->ChangeMode(800, 600, 16)) ...;   // needs the exclusive level
//   for (int i = 0; i < display->GetCount(); ++i) display->GetMode2(i)->GetWidth();

#include <cstdint>

#include "display/DirectDraw.h"
#include "platform/vcl/Persistent.h"

// What the display settings need of the display control that owns them.
class TQKDrawDisplayOwner {
public:
  // The control's DirectDraw object; nil while it is not initialised.
  virtual TDirectDraw* DDraw() const = 0;
  // The DirectDraw driver the control opens; nil for the primary display.
  virtual const GUID* Driver() const = 0;

protected:
  ~TQKDrawDisplayOwner() = default;
};

// One display mode as DirectDraw enumerated it.
class TQKDrawDisplayMode : public TCollectionItem {
  QK_CLASS(TQKDrawDisplayMode, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;

  const DDSURFACEDESC& SurfaceDesc() const noexcept { return FSurfaceDesc; }
  void SetSurfaceDesc(const DDSURFACEDESC& desc) noexcept { FSurfaceDesc = desc; }
  std::int32_t GetWidth() const noexcept { return std::int32_t(FSurfaceDesc.dwWidth); }
  std::int32_t GetHeight() const noexcept { return std::int32_t(FSurfaceDesc.dwHeight); }
  std::int32_t GetBitCount() const noexcept { return std::int32_t(FSurfaceDesc.ddpfPixelFormat.dwRGBBitCount); }

protected:
  ~TQKDrawDisplayMode() override = default;

private:
  DDSURFACEDESC FSurfaceDesc{};
};

class TQKDrawDisplay : public TPersistent {
  QK_CLASS(TQKDrawDisplay, TPersistent)
  QK_PUBLISHED
public:
  // 640 x 480 x 8, fixed bit count and ratio, any size; no modes listed
  // yet. Without an owner the modes are those of the primary display.
  explicit TQKDrawDisplay(TQKDrawDisplayOwner* owner);

  // From another display: the wanted mode and the switches, not the list.
  void Assign(TPersistent* source) override;

  std::int32_t BitCount() const noexcept { return FBitCount; }
  // 8, 16, 24 or 32; anything else raises EDirectDrawError and keeps the old value.
  void SetBitCount(std::int32_t value);
  std::int32_t Width() const noexcept { return FWidth; }
  std::int32_t Height() const noexcept { return FHeight; }
  // Negative values are stored as 0.
  void SetWidth(std::int32_t value) noexcept { FWidth = value < 0 ? 0 : value; }
  void SetHeight(std::int32_t value) noexcept { FHeight = value < 0 ? 0 : value; }
  // Only the exact bit count is acceptable.
  bool FixedBitCount() const noexcept { return FFixedBitCount; }
  void SetFixedBitCount(bool value) noexcept { FFixedBitCount = value; }
  // Modes of the wanted aspect ratio are looked for first.
  bool FixedRatio() const noexcept { return FFixedRatio; }
  void SetFixedRatio(bool value) noexcept { FFixedRatio = value; }
  // Only the exact width and height are acceptable.
  bool FixedSize() const noexcept { return FFixedSize; }
  void SetFixedSize(bool value) noexcept { FFixedSize = value; }

  // The adapter's modes sorted by width, height and bit count; the list is
  // enumerated on first use, through the owner's DirectDraw object or a
  // temporary one for the owner's driver.
  std::int32_t GetCount();
  TQKDrawDisplayMode* GetMode2(std::int32_t index);
  // The first listed mode of that size and bit count, or -1.
  std::int32_t IndexOf(std::int32_t width, std::int32_t height, std::int32_t bitCount);
  // The display's current mode as a listed one; EDirectDrawError "A present
  // display mode cannot be acquired" without the owner's DirectDraw object
  // or when the list lacks it.
  TQKDrawDisplayMode* GetMode();
  // Sets that mode, else the nearest acceptable one (the wanted ratio first
  // when FixedRatio), on the owner's DirectDraw object; on success Width,
  // Height and BitCount hold the mode set.
  bool ChangeMode(std::int32_t width, std::int32_t height, std::int32_t bitCount);
  // Forgets the listed modes; the next use enumerates them again.
  void ClearModes() { FModes->Clear(); }

protected:
  ~TQKDrawDisplay() override = default;
  TPersistent* GetOwner() override;

private:
  TDirectDraw* OwnerDDraw() const { return FOwner ? FOwner->DDraw() : nullptr; }
  void LoadModes();
  TCollection* Modes();
  bool TrySetMode(std::int32_t width, std::int32_t height, std::int32_t bitCount);
  bool FindNearestMode(std::int32_t width, std::int32_t height, std::int32_t bitCount, bool sameRatio);

  std::int32_t FBitCount = 8;
  TQKDrawDisplayOwner* FOwner;
  std::int32_t FHeight = 480;
  TOwned<TCollection> FModes;
  std::int32_t FWidth = 640;
  bool FFixedBitCount = true;
  bool FFixedRatio = true;
  bool FFixedSize = false;
};
