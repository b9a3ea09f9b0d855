#pragma once
// Test hooks of the DirectSound stand-in.
//
// Tests load DSound.dll as the library does (LoadLibraryA) and reach its
// hooks through GetProcAddress; objects alive and failure injection are the
// COM base's (ComObject.h), shared by every stand-in.

#include <string_view>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dsound/DSound.h"
#include "platform/host/Host.h"
#include "platform/win32/Modules.h"

extern "C" {
// What a test sees of one buffer.
struct TQkDSoundTestBuffer {
  DWORD Flags;          // the description's flags
  WAVEFORMATEX Format;  // the buffer's format
  DWORD Bytes;          // its size
  DWORD PlayCursor;     // bytes from its start, at the clock now
  DWORD Status;         // as GetStatus gives it
};
// Fills `seen` for a buffer of this library; FALSE for anything else.
using TQkDSoundTestInspect = BOOL (*)(IDirectSoundBuffer* buffer, TQkDSoundTestBuffer* seen);
// Mixes every playing secondary buffer of `device` (one of this library's),
// from its play cursor, into `frames` frames of its primary buffer's format;
// the buffers' cursors stay where the device's pulls have them.
using TQkDSoundTestMix = void (*)(IDirectSound* device, BYTE* destination, DWORD frames);
// Loses every buffer of every DirectSound object, as another program taking
// the device does: they stop, and calls give DSERR_BUFFERLOST until Restore.
// While the other program still holds the device, Restore fails too: Restore
// asks the COM base's failure injection before anything else, so
//   InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, INT_MAX);
// keeps every Restore failing (the buffer stays lost), and
//   InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, 0);
// gives the device back.
using TQkDSoundTestLoseBuffers = void (*)();
// The host output device that `device` (one of this library's) plays on.
using TQkDSoundTestDevice = THostAudioDevice (*)(IDirectSound* device);
// The host capture device that a capture buffer of this library records from.
using TQkDSoundTestCaptureDevice = THostAudioDevice (*)(IDirectSoundCaptureBuffer* buffer);
}

class TDSoundTestHooks {
public:
  explicit TDSoundTestHooks(HMODULE dsound)
      : FInspect(GetProcAddressAs<TQkDSoundTestInspect>(dsound, "QkDSoundTestInspect")),
        FMix(GetProcAddressAs<TQkDSoundTestMix>(dsound, "QkDSoundTestMix")),
        FLoseBuffers(GetProcAddressAs<TQkDSoundTestLoseBuffers>(dsound, "QkDSoundTestLoseBuffers")),
        FDevice(GetProcAddressAs<TQkDSoundTestDevice>(dsound, "QkDSoundTestDevice")),
        FCaptureDevice(GetProcAddressAs<TQkDSoundTestCaptureDevice>(dsound, "QkDSoundTestCaptureDevice")) {}

  bool Found() const noexcept { return FInspect && FMix && FLoseBuffers && FDevice && FCaptureDevice; }
  bool Inspect(IDirectSoundBuffer* buffer, TQkDSoundTestBuffer& seen) const { return FInspect(buffer, &seen); }
  void Mix(IDirectSound* device, BYTE* destination, DWORD frames) const { FMix(device, destination, frames); }
  void LoseBuffers() const { FLoseBuffers(); }
  THostAudioDevice Device(IDirectSound* device) const { return FDevice(device); }
  THostAudioDevice Device(IDirectSoundCaptureBuffer* buffer) const { return FCaptureDevice(buffer); }

  // DirectSound objects (devices and buffers) alive now.
  static int LiveObjects() {
    int count = 0;
    for (const auto& [kind, alive] : ComLiveObjects()) {
      if (std::string_view(kind).starts_with("IDirectSound")) count += alive;
    }
    return count;
  }

private:
  TQkDSoundTestInspect FInspect;
  TQkDSoundTestMix FMix;
  TQkDSoundTestLoseBuffers FLoseBuffers;
  TQkDSoundTestDevice FDevice;
  TQkDSoundTestCaptureDevice FCaptureDevice;
};
