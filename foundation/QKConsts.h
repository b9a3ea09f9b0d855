#pragma once
// The library's texts: every message it shows or puts into an exception, the
// object labels that the generic messages are formatted with, the "(None)" of
// the editors and two captions of the connection wizard. Code reaches each
// text by its name; the raising code formats a format string itself:
//
//   throw EDirectDrawSurfaceError(SCannotMade, {SDirectDrawSurface});

#include <span>
#include <string_view>

#include "platform/rtl/Units.h"

// X(name, text) for each of the 63 texts.
#define QKCONSTS_TEXTS(X) \
  X(SQKPlayProviderSpecifiedGUIDNotFound, "Provider of specified GUID is not found") \
  X(SQKPlayModemListCannotBeAcquired, "Modem list cannot be acquired") \
  X(SQKPlaySessionListCannotBeAcquired, "Session list cannot be acquired") \
  X(SQKPlaySessionNotFound, "Session '%s' not found") \
  X(SQKPlaySessionCannotOpened, "Session %s cannot be opened") \
  X(SQKPlayPlayerNotFound, "The player of specified ID is not found") \
  X(SQKPlayMessageIllegal, "The message form is illegal") \
  X(SQKPlayPlayerNameIsNotSpecified, "Player name is not specified") \
  X(SQKPlaySessionNameIsNotSpecified, "Session name is not specified") \
  X(QKPlayFormNext, "Next >") \
  X(QKPlayFormComplete, "Complete") \
  X(SNotSupportGraphicFile, "This format graphic not suported") \
  X(SInvalidQKTFile, "This QKT file is invalid") \
  X(SCannotLoadGraphic, "Can't Load this Graphic") \
  X(SOverlay, "Not posible Overlay Surface") \
  X(SSinceDirectX6, "Necessary since DirectX 6") \
  X(SSinceDirectX7, "Necessary since DirectX 7") \
  X(S3DDeviceNotFound, "3D device not found") \
  X(SDisplayModeChange, "Display mode cannot be changed (%dx%d %dbit)") \
  X(SDisplayModeCannotAcquired, "A present display mode cannot be acquired") \
  X(SInvalidDIB, "DIB is invalid") \
  X(SInvalidDIBBitCount, "Bitcount in invalid (%d)") \
  X(SInvalidDIBPixelFormat, "PixelFormat in invalid") \
  X(SInvalidWave, "Wave is invalid") \
  X(SInvalidDisplayBitCount, "It should be either of 8 or 16 or 24 or 32") \
  X(SInvalidWaveFormat, "Format is invalid") \
  X(SNotSupported, "%s not supported") \
  X(SStreamOpend, "Stream has already been opened") \
  X(SNecessaryDirectInputUseMouse, "DirectInput is necessary to use the mouse") \
  X(SQKPlayNotConnectedNow, "TQKPlay component is not connected now.") \
  X(SQKPlayProviderNotFound, "Provider '%s' not found") \
  X(SNotMade, "%s not made") \
  X(SStreamNotOpend, "Stream not opend") \
  X(SWaveStreamNotSet, "WaveStream not set") \
  X(SCannotMade, "%s cannot be made") \
  X(SCannotInitialized, "%s cannot be initialized") \
  X(SCannotChanged, "%s cannot be changed") \
  X(SCannotLock, "%s cannot be locked") \
  X(SCannotOpened, "%s cannot be opened") \
  X(SDLLNotLoaded, "%s not loaded") \
  X(SImageNotFound, "Image '%s' not found") \
  X(SWaveNotFound, "Wave '%s' not found") \
  X(SEffectNotFound, "Effect '%s' not found") \
  X(SListIndexError, "Index of the list exceeds the range. (%d)") \
  X(SScanline, "Index of the scanning line exceeded the range. (%d)") \
  X(SNoForm, "Form not found") \
  X(SSinceDirectX5, "Necessary since DirectX 5") \
  X(SNone, "(None)") \
  X(SUnknownError, "Unknown Error (%d)") \
  X(SDirectDraw, "DirectDraw") \
  X(SDirect3DRM, "Direct3D RetainedMode") \
  X(SDirectSound, "DirectSound") \
  X(SDirectSoundCapture, "DirectSoundCapture") \
  X(SDirectDrawClipper, "Clipper") \
  X(SDirectDrawPalette, "Palette") \
  X(SDirectDrawSurface, "Surface") \
  X(SDirectDrawPrimarySurface, "Primary Surface") \
  X(SDirectSoundBuffer, "Sound Buffer") \
  X(SDirectSoundPrimaryBuffer, "Primary Buffer") \
  X(SDirectSoundCaptureBuffer, "Sound Capture Buffer") \
  X(STexture, "Texture") \
  X(SDirectPlay, "DirectPlay") \
  X(SSession, "Session")

#define QKCONSTS_DECLARE(Name, Text) inline constexpr std::string_view Name = Text;
QKCONSTS_TEXTS(QKCONSTS_DECLARE)
#undef QKCONSTS_DECLARE

struct TQKText {
  std::string_view Name;
  std::string_view Text;
};

// Every text with its name, in table order.
std::span<const TQKText> QKTexts() noexcept;

// The unit has nothing to start or stop; it comes first of the library's units.
extern const TUnit QKConstsUnit;
