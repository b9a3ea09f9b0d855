/*
 * Declares what a program and the sound library must agree on; the only function with a body is
 * MakeDSHResult. A program obtains an IDirectSound or IDirectSoundCapture from an entry point,
 * fills a description record, and has the object make buffers from it. Sound then moves through
 * memory handed out by a buffer's Lock and given back by Unlock, while Play or Start sets the
 * cursors going. The function types at the end match the exported entry points.
 */
#pragma once
// DirectSound: result codes, identifiers, records, flags and interfaces.
//
// The records keep their native layout: those holding pointers are larger
// than on 32-bit Windows, and every size field is set from sizeof.

#include "platform/directx/com/Unknwn.h"
#include "platform/win32/MMReg.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

// Severity 1 marks a failure and 0x878 is DirectSound's facility, so code 10 gives 0x8878000A.
constexpr HRESULT MakeDSHResult(unsigned code) noexcept { return MakeHResult(1, 0x878, code); }

// The codes down to DSERR_INVALIDPARAM are COM's own under other names and compare equal to them.
// DS_OK is zero, so a result can be tested as a condition that holds for anything else.
inline constexpr HRESULT DS_OK = S_OK;
inline constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_ALLOCATED = MakeDSHResult(10);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeDSHResult(30);
inline constexpr HRESULT DSERR_INVALIDCALL = MakeDSHResult(50);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeDSHResult(70);
inline constexpr HRESULT DSERR_BADFORMAT = MakeDSHResult(100);
// DirectSoundCreate gives this both for a GUID no driver has and for a device that does not open.
inline constexpr HRESULT DSERR_NODRIVER = MakeDSHResult(120);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = MakeDSHResult(130);
inline constexpr HRESULT DSERR_BUFFERLOST = MakeDSHResult(150);

// Programs ask for interfaces by these values, so they must stay exactly as they are. This one and
// the next differ only in the first field, 83 against 85.
inline constexpr IID IID_IDirectSound{0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSoundBuffer{0x279AFA85, 0x4981, 0x11CE,
                                            {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectSoundNotify{0xB0210783, 0x89CD, 0x11D0,
                                            {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
inline constexpr IID IID_IDirectSoundCapture{0xB0210781, 0x89CD, 0x11D0,
                                             {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
inline constexpr IID IID_IDirectSoundCaptureBuffer{0xB0210782, 0x89CD, 0x11D0,
                                                   {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

// Device capabilities (DSCAPS::dwFlags).
inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
// GetCaps reports this flag and leaves DSCAPS_CERTIFIED out.
inline constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
inline constexpr DWORD DSCAPS_CERTIFIED = 0x00000040;
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

// Cooperative levels.
inline constexpr DWORD DSSCL_NORMAL = 1;
// The order of the values counts: Compact accepts this level and any higher one.
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Buffer descriptions and capabilities (DSBUFFERDESC::dwFlags, DSBCAPS::dwFlags).
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
// CreateSoundBuffer refuses a secondary buffer with this flag, giving DSERR_CONTROLUNAVAIL.
inline constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
// Refused for the primary buffer, as is DSBCAPS_CTRLPOSITIONNOTIFY.
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

// The status is a set of bits: a looping buffer that plays reads 1 + 4 = 5.
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

// The size limits hold for secondary buffers; a primary buffer must be described with 0 bytes.
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
// Pan and volume count hundredths of a decibel, so -10000 is 100 dB down.
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_CENTER = 0;
inline constexpr LONG DSBPAN_RIGHT = 10000;
// Volume can only lower the sound: 0 leaves it as recorded, and -600 is 6 dB down, about half the
// amplitude.
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 100000;
// Lies below DSBFREQUENCY_MIN, so it cannot be mistaken for a real rate; it stands for the rate of
// the buffer's own format.
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;

// A notification position that fires when the buffer stops.
inline constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFF;

// Capture.
inline constexpr DWORD DSCCAPS_EMULDRIVER = DSCAPS_EMULDRIVER;
inline constexpr DWORD DSCBCAPS_WAVEMAPPED = 0x80000000;
// Has the value of DSBLOCK_FROMWRITECURSOR, so the playing and capturing lock flags must not be
// exchanged.
inline constexpr DWORD DSCBLOCK_ENTIREBUFFER = 0x00000001;
inline constexpr DWORD DSCBSTART_LOOPING = 0x00000001;
inline constexpr DWORD DSCBSTATUS_CAPTURING = 0x00000001;
// Not the value of DSBSTATUS_LOOPING: in a playing buffer's status, 2 means that the buffer is
// lost.
inline constexpr DWORD DSCBSTATUS_LOOPING = 0x00000002;

// The caller sets dwSize before GetCaps, which refuses any other size. The record is 24 DWORDs, 96
// bytes, with no pointers, so its layout is the same on 32 and 64 bits.
struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};

struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};

// Two sizes are accepted, with and without the last field. With 8-byte pointers the format pointer
// sits at offset 16, so they are 24 and 40 bytes.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  // Must be nil for a primary buffer and set for a secondary one.
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

struct DSCCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFormats;
  DWORD dwChannels;
};

struct DSCBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
};

struct DSCBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
};

struct DSBPOSITIONNOTIFY {
  // A byte offset in the buffer, or DSBPN_OFFSETSTOP.
  DWORD dwOffset;
  HANDLE hEventNotify;
};

class IDirectSoundBuffer;
class IDirectSoundCaptureBuffer;

// Callers reach the methods by their place in the table, so here and in the interfaces below the
// order of declaration is part of the contract.
class IDirectSound : public IUnknown {
public:
  // `outer` must be nil, as aggregation is not supported.
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT Compact() = 0;
  virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;
  virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
  virtual HRESULT Initialize(const GUID* guid) = 0;
};

class IDirectSoundBuffer : public IUnknown {
public:
  virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Initialize(IDirectSound* dsound, const DSBUFFERDESC* desc) = 0;
  // A range that runs past the end comes back in two parts. In a buffer of 1000 bytes, 300 bytes
  // from offset 900 are 100 at the end and 200 at the start.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT Stop() = 0;
  // Takes the two pointers Lock gave, with the bytes really used in each part.
  virtual HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) = 0;
  // Brings back a lost buffer's memory but not its sound, which the program must write again.
  virtual HRESULT Restore() = 0;
};

// A second interface of a sound buffer, asked for through QueryInterface.
class IDirectSoundNotify : public IUnknown {
public:
  virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
};

class IDirectSoundCapture : public IUnknown {
public:
  virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** buffer,
                                      IUnknown* outer) = 0;
  virtual HRESULT GetCaps(DSCCAPS* caps) = 0;
  virtual HRESULT Initialize(const GUID* guid) = 0;
};

class IDirectSoundCaptureBuffer : public IUnknown {
public:
  virtual HRESULT GetCaps(DSCBCAPS* caps) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* capturePosition, DWORD* readPosition) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Initialize(IDirectSoundCapture* capture, const DSCBUFFERDESC* desc) = 0;
  // Works in two parts like the playing buffer's Lock, but the program reads from them.
  virtual HRESULT Lock(DWORD readCursor, DWORD readBytes, void** audio1, DWORD* bytes1, void** audio2,
                       DWORD* bytes2, DWORD flags) = 0;
  virtual HRESULT Start(DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) = 0;
};

// The driver enumerations call this once a driver (nil GUID: the primary
// driver); FALSE stops the enumeration.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);

using TDirectSoundCreate = HRESULT (*)(const GUID* guid, IDirectSound** dsound, IUnknown* outer);
using TDirectSoundEnumerateA = HRESULT (*)(LPDSENUMCALLBACKA callback, void* context);
using TDirectSoundCaptureCreate = HRESULT (*)(const GUID* guid, IDirectSoundCapture** capture, IUnknown* outer);
using TDirectSoundCaptureEnumerateA = HRESULT (*)(LPDSENUMCALLBACKA callback, void* context);
