#pragma once
// Test hooks of the DirectDraw stand-in.
//
// Tests load DDraw.dll as the library does (LoadLibraryA) and reach its
// hooks through GetProcAddress; objects alive and failure injection are the
// COM base's (ComObject.h), shared by every stand-in.

#include <array>
#include <span>
#include <string_view>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/ddraw/DDraw.h"
#include "platform/win32/Modules.h"

extern "C" {
// The video memory of DirectDraw objects made from now on, in bytes,
// instead of the setting QK_DDRAW_VIDEO_MEMORY.
using TQkDDrawTestSetVideoMemory = void (*)(DWORD bytes);
// Offers the secondary display driver (or not) instead of the setting QK_DDRAW_SECONDARY.
using TQkDDrawTestSetSecondaryDriver = void (*)(BOOL on);
// Whether the display driver controls the primary's gamma (it does until
// Reset): without, its caps leave out DDCAPS2_PRIMARYGAMMA and primary
// surfaces answer no IDirectDrawGammaControl.
using TQkDDrawTestSetPrimaryGamma = void (*)(BOOL on);
// Loses every surface in video memory of every DirectDraw object, as a
// mode change or another program taking the screen does.
using TQkDDrawTestLoseSurfaces = void (*)();
// The next `count` calls of IDirectDrawSurface::Restore fail with DDERR_WRONGMODE.
using TQkDDrawTestFailRestores = void (*)(int count);
// Another program takes the desktop's focus: while a DirectDraw object holds
// the screen exclusively, every surface in video memory is lost.
using TQkDDrawTestSwitchApplication = void (*)();
// Another program sets the display mode: every surface in video memory is
// lost and the display reports that mode.
using TQkDDrawTestChangeMode = void (*)(DWORD width, DWORD height, DWORD bitCount);
// The display modes offered from now on: `count` triples of width, height
// and bit count, listed in that order; nil: the host's sizes at 8, 16, 24
// and 32 bits again.
using TQkDDrawTestSetModes = void (*)(const DWORD* modes, int count);
// The overlay unit of the display driver, as GetCaps reports it and
// UpdateOverlay enforces it. Stretch factors are in thousandths.
struct TQkDDrawOverlayCaps {
  BOOL Unit = TRUE;     // false: no overlay unit, overlay surfaces refused
  BOOL Stretch = TRUE;  // DDCAPS_OVERLAYSTRETCH; without it sizes must match
  DWORD MinStretch = 100, MaxStretch = 20000;  // 0: no limit
  // DDCAPS_ALIGNBOUNDARYSRC, ALIGNSIZESRC, ALIGNBOUNDARYDEST, ALIGNSIZEDEST: 0 leaves the cap out.
  DWORD AlignBoundarySrc = 0, AlignSizeSrc = 0, AlignBoundaryDest = 0, AlignSizeDest = 0;
  BOOL DestKey = TRUE;  // DDCKEYCAPS_DESTOVERLAY
};
// The overlay unit from now on (nil: the defaults above).
using TQkDDrawTestSetOverlayCaps = void (*)(const TQkDDrawOverlayCaps* caps);
// Where an overlay surface is placed, as the last UpdateOverlay or
// SetOverlayPosition accepted it.
struct TQkDDrawOverlayState {
  BOOL Placed = FALSE, Shown = FALSE;
  RECT Source, Dest;
  BOOL Keyed = FALSE;  // shown only where the primary has the key
  DDCOLORKEY Key;
};
// False for a surface that is not an overlay of the stand-in.
using TQkDDrawTestOverlayState = BOOL (*)(IDirectDrawSurface* overlay, TQkDDrawOverlayState* state);
// The settings again, the host's modes, the default overlay unit, the
// primary's gamma control, and Restore succeeding.
using TQkDDrawTestReset = void (*)();
}

// Every byte of a surface's memory after Restore.
inline constexpr BYTE kDDrawRestoredByte = 0xA5;

class TDDrawTestHooks {
public:
  explicit TDDrawTestHooks(HMODULE ddraw)
      : FSetVideoMemory(GetProcAddressAs<TQkDDrawTestSetVideoMemory>(ddraw, "QkDDrawTestSetVideoMemory")),
        FSetSecondaryDriver(GetProcAddressAs<TQkDDrawTestSetSecondaryDriver>(ddraw, "QkDDrawTestSetSecondaryDriver")),
        FSetPrimaryGamma(GetProcAddressAs<TQkDDrawTestSetPrimaryGamma>(ddraw, "QkDDrawTestSetPrimaryGamma")),
        FLoseSurfaces(GetProcAddressAs<TQkDDrawTestLoseSurfaces>(ddraw, "QkDDrawTestLoseSurfaces")),
        FFailRestores(GetProcAddressAs<TQkDDrawTestFailRestores>(ddraw, "QkDDrawTestFailRestores")),
        FSwitchApplication(GetProcAddressAs<TQkDDrawTestSwitchApplication>(ddraw, "QkDDrawTestSwitchApplication")),
        FChangeMode(GetProcAddressAs<TQkDDrawTestChangeMode>(ddraw, "QkDDrawTestChangeMode")),
        FSetModes(GetProcAddressAs<TQkDDrawTestSetModes>(ddraw, "QkDDrawTestSetModes")),
        FSetOverlayCaps(GetProcAddressAs<TQkDDrawTestSetOverlayCaps>(ddraw, "QkDDrawTestSetOverlayCaps")),
        FOverlayState(GetProcAddressAs<TQkDDrawTestOverlayState>(ddraw, "QkDDrawTestOverlayState")),
        FReset(GetProcAddressAs<TQkDDrawTestReset>(ddraw, "QkDDrawTestReset")) {}

  bool Found() const noexcept {
    return FSetVideoMemory && FSetSecondaryDriver && FSetPrimaryGamma && FLoseSurfaces && FFailRestores && FSwitchApplication &&
           FChangeMode && FSetModes && FSetOverlayCaps && FOverlayState && FReset;
  }
  void SetVideoMemory(DWORD bytes) const { FSetVideoMemory(bytes); }
  void SetSecondaryDriver(bool on) const { FSetSecondaryDriver(on); }
  void SetPrimaryGamma(bool on) const { FSetPrimaryGamma(on); }
  void LoseSurfaces() const { FLoseSurfaces(); }
  void FailRestores(int count) const { FFailRestores(count); }
  void SwitchApplication() const { FSwitchApplication(); }
  void ChangeMode(DWORD width, DWORD height, DWORD bitCount) const { FChangeMode(width, height, bitCount); }
  // Offers exactly these modes (width, height, bit count each).
  void SetModes(std::span<const std::array<DWORD, 3>> modes) const {
    FSetModes(modes.empty() ? kNoModes : modes.front().data(), int(modes.size()));
  }
  void SetOverlayCaps(const TQkDDrawOverlayCaps& caps) const { FSetOverlayCaps(&caps); }
  TQkDDrawOverlayState OverlayState(IDirectDrawSurface* overlay) const {
    TQkDDrawOverlayState state;
    FOverlayState(overlay, &state);
    return state;
  }
  // The settings again and no injected failures.
  void Reset() const {
    FReset();
    ClearInjectedFailures();
  }

  // DirectDraw objects of every kind alive now.
  static int LiveObjects() {
    int count = 0;
    for (const auto& [kind, alive] : ComLiveObjects()) {
      if (std::string_view(kind).starts_with("IDirectDraw")) count += alive;
    }
    return count;
  }

private:
  TQkDDrawTestSetVideoMemory FSetVideoMemory;
  TQkDDrawTestSetSecondaryDriver FSetSecondaryDriver;
  TQkDDrawTestSetPrimaryGamma FSetPrimaryGamma;
  TQkDDrawTestLoseSurfaces FLoseSurfaces;
  TQkDDrawTestFailRestores FFailRestores;
  TQkDDrawTestSwitchApplication FSwitchApplication;
  TQkDDrawTestChangeMode FChangeMode;
  TQkDDrawTestSetModes FSetModes;
  TQkDDrawTestSetOverlayCaps FSetOverlayCaps;
  TQkDDrawTestOverlayState FOverlayState;
  TQkDDrawTestReset FReset;
  static constexpr DWORD kNoModes[3] = {};
};
