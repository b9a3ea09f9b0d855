/*
 * Lists the display modes an adapter offers and switches the owner's DirectDraw object to the
 * wanted mode or the nearest acceptable one. The list is enumerated on first use and sorted by
 * width, height and bit count, an order the nearest-mode search relies on. ChangeMode tries the
 * exact mode, then the search; both end in TrySetMode, which stores the mode really set. Listing
 * works without the owner's DirectDraw object, setting or reading the current mode does not.
 */
#include "display/QKDrawDisplay.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "foundation/QKConsts.h"

namespace {

bool ValidBitCount(std::int32_t bitCount) noexcept {
  return bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// A mode of other bits is acceptable when both are above 8 (both direct
// colour) or when it has at least the wanted bits.
bool BitCountAcceptable(std::int32_t bitCount, std::int32_t wanted) noexcept {
  // With 16 wanted, 24 and 32 pass and 8 does not; with 32 wanted, 16 passes too, because both are
  // above 8.
  return (bitCount > 8 && wanted > 8) || bitCount >= wanted;
}

// Called by EnumDisplayModes for each mode, with the collection as context. The description is
// copied into a new item, since DirectDraw's structure need not outlive the call; DDENUMRET_OK
// keeps the enumeration going.
HRESULT AddMode(DDSURFACEDESC* desc, void* context) {
  auto* modes = static_cast<TCollection*>(context);
  static_cast<TQKDrawDisplayMode*>(modes->Add())->SetSurfaceDesc(*desc);
  return DDENUMRET_OK;
}

bool ModeBefore(const TQKDrawDisplayMode* a, const TQKDrawDisplayMode* b) noexcept {
  if (a->GetWidth() != b->GetWidth()) return a->GetWidth() < b->GetWidth();
  if (a->GetHeight() != b->GetHeight()) return a->GetHeight() < b->GetHeight();
  return a->GetBitCount() < b->GetBitCount();
}

}  // namespace

const TPublished& TQKDrawDisplay::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKDrawDisplay::BitCount, &TQKDrawDisplay::SetBitCount>("BitCount").Default(8),
      Prop<&TQKDrawDisplay::FixedBitCount, &TQKDrawDisplay::SetFixedBitCount>("FixedBitCount"),
      Prop<&TQKDrawDisplay::FixedRatio, &TQKDrawDisplay::SetFixedRatio>("FixedRatio"),
      Prop<&TQKDrawDisplay::FixedSize, &TQKDrawDisplay::SetFixedSize>("FixedSize"),
      Prop<&TQKDrawDisplay::Height, &TQKDrawDisplay::SetHeight>("Height").Default(480),
      Prop<&TQKDrawDisplay::Width, &TQKDrawDisplay::SetWidth>("Width").Default(640),
  };
  static constexpr TPublished published{properties};
  return published;
}

TQKDrawDisplay::TQKDrawDisplay(TQKDrawDisplayOwner* owner)
    : FOwner(owner), FModes(NewOwned<TCollection>(ClassOf<TQKDrawDisplayMode>())) {}

// The owner is the control that publishes this display.
TPersistent* TQKDrawDisplay::GetOwner() { return dynamic_cast<TPersistent*>(FOwner); }

void TQKDrawDisplay::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TQKDrawDisplay*>(source);
  if (!other) {
    inherited::Assign(source);
    return;
  }
  FBitCount = other->FBitCount;
  FHeight = other->FHeight;
  FWidth = other->FWidth;
  FFixedBitCount = other->FFixedBitCount;
  FFixedRatio = other->FFixedRatio;
  FFixedSize = other->FFixedSize;
}

void TQKDrawDisplay::SetBitCount(std::int32_t value) {
  if (!ValidBitCount(value)) throw EDirectDrawError(SInvalidDisplayBitCount);
  FBitCount = value;
}

// Modes

void TQKDrawDisplay::LoadModes() {
  FModes->Clear();
  if (TDirectDraw* draw = OwnerDDraw()) {
    draw->GetIDraw()->EnumDisplayModes(0, nullptr, FModes.get(), AddMode);
  } else {
    // Exists only to enumerate and goes at the end of this block; the items hold copies, so the
    // list outlives it.
    TOwned<TDirectDraw> temporary = NewOwned<TDirectDraw>(FOwner ? FOwner->Driver() : nullptr);
    temporary->GetIDraw()->EnumDisplayModes(0, nullptr, FModes.get(), AddMode);
  }
  // The order is worked out in a separate vector because SetIndex moves items inside the
  // collection. Going up from 0, each item lands in its final place and later moves leave those
  // before it alone.
  std::vector<TQKDrawDisplayMode*> sorted;
  for (std::int32_t i = 0; i < FModes->Count(); ++i) sorted.push_back(static_cast<TQKDrawDisplayMode*>(FModes->Items(i)));
  std::stable_sort(sorted.begin(), sorted.end(), ModeBefore);
  for (std::int32_t i = 0; i < std::int32_t(sorted.size()); ++i) sorted[std::size_t(i)]->SetIndex(i);
}

TCollection* TQKDrawDisplay::Modes() {
  // An empty list counts as not loaded, so an adapter that reports no modes is asked again on each
  // call.
  if (FModes->Count() == 0) LoadModes();
  return FModes.get();
}

std::int32_t TQKDrawDisplay::GetCount() { return Modes()->Count(); }

TQKDrawDisplayMode* TQKDrawDisplay::GetMode2(std::int32_t index) {
  return static_cast<TQKDrawDisplayMode*>(Modes()->Items(index));
}

std::int32_t TQKDrawDisplay::IndexOf(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
  for (std::int32_t i = 0; i < GetCount(); ++i) {
    const TQKDrawDisplayMode* mode = GetMode2(i);
    if (mode->GetWidth() == width && mode->GetHeight() == height && mode->GetBitCount() == bitCount) return i;
  }
  return -1;
}

TQKDrawDisplayMode* TQKDrawDisplay::GetMode() {
  TDirectDraw* draw = OwnerDDraw();
  if (!draw) throw EDirectDrawError(SDisplayModeCannotAcquired);
  const DDSURFACEDESC current = draw->GetDisplayMode();
  const std::int32_t index = IndexOf(std::int32_t(current.dwWidth), std::int32_t(current.dwHeight),
                                     std::int32_t(current.ddpfPixelFormat.dwRGBBitCount));
  if (index < 0) throw EDirectDrawError(SDisplayModeCannotAcquired);
  return GetMode2(index);
}

// Setting a mode

bool TQKDrawDisplay::TrySetMode(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
  TDirectDraw* draw = OwnerDDraw();
  if (!draw) return false;
  draw->SetQKResult(draw->GetIDraw()->SetDisplayMode(DWORD(width), DWORD(height), DWORD(bitCount)));
  if (draw->QKResult() != DD_OK) return false;
  // The wanted mode is overwritten only after success; a refused mode leaves it as it was, with
  // the error in the DirectDraw object's QKResult.
  FWidth = width;
  FHeight = height;
  FBitCount = bitCount;
  return true;
}

bool TQKDrawDisplay::ChangeMode(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
  // A height of 0 must not get past here, because FindNearestMode divides by it.
  if (width <= 0 || height <= 0 || !ValidBitCount(bitCount)) return false;
  if (TrySetMode(width, height, bitCount)) return true;
  // A mode of the right ratio that is found but cannot be set also leads on to the search over all
  // ratios.
  if (FFixedRatio && FindNearestMode(width, height, bitCount, true)) return true;
  return FindNearestMode(width, height, bitCount, false);
}

// The list is sorted, so the last mode kept is the smallest acceptable
// size, and at that size the most bits acceptable.
bool TQKDrawDisplay::FindNearestMode(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                                     bool sameRatio) {
  std::int32_t bestWidth = std::numeric_limits<std::int32_t>::max();
  std::int32_t bestHeight = bestWidth;
  std::int32_t bestBitCount = bitCount;
  bool found = false;
  const double ratio = double(width) / double(height);
  for (std::int32_t i = 0; i < GetCount(); ++i) {
    const TQKDrawDisplayMode* mode = GetMode2(i);
    const std::int32_t w = mode->GetWidth(), h = mode->GetHeight(), bits = mode->GetBitCount();
    // With 700 x 500 wanted, 800 x 600 is accepted and becomes the limit, so 1024 x 768 is skipped
    // here. An equal size goes on, which lets a higher bit count replace the one kept.
    if (w > bestWidth || h > bestHeight) continue;
    // Equal ratios give the same double, so the exact comparison holds: 640 / 480 and 800 / 600
    // both round 4/3 alike, while 1280 / 1024 gives 1.25.
    if (sameRatio && double(w) / double(h) != ratio) continue;
    if (FFixedSize ? (w != width || h != height) : (w < width || h < height)) continue;
    if (FFixedBitCount ? bits != bitCount : !BitCountAcceptable(bits, bitCount)) continue;
    bestWidth = w;
    bestHeight = h;
    bestBitCount = bits;
    found = true;
  }
  if (!found) return false;
  // The loop ends with the most bits at the chosen size: with 16 wanted and both 16 and 32 listed
  // it holds 32, and this goes back to 16.
  if (bestBitCount != bitCount && IndexOf(bestWidth, bestHeight, bitCount) >= 0) bestBitCount = bitCount;
  return TrySetMode(bestWidth, bestHeight, bestBitCount);
}
