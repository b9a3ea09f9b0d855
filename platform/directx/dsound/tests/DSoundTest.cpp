// The DirectSound stand-in, loaded as the library loads it.

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dsound/DSound.h"
#include "platform/directx/dsound/DSoundMixer.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"

namespace {

// Tests the DirectSound playback and capture entry points of DSound.dll through their public
// interfaces, with hooks for what those interfaces do not show. The fixtures load the library, put
// the headless host's audio on a virtual clock and create a device; a test then makes buffers,
// advances the clock and compares cursors, events or recorded bytes with values worked out by
// hand. Reading a position or a status lets the device catch up with the clock, so such a call
// often comes before a check. Host outputs, injected failures and the clock are shared between
// tests and must be put back in TearDown. One test runs outside the fixtures, against SDL2 in real
// time.
constexpr GUID kUnknownGuid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
// The controls a buffer must ask for at creation before SetFrequency, SetPan and SetVolume work on
// it.
constexpr DWORD kControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
  // Integer division, so odd depths still give a frame size: 12 bits mono gives 1 byte, 20 bits
  // stereo 5, 0 bits 0. The tests that expect a refusal count on these formats being built without
  // complaint.
  WORD align = WORD(channels * bits / 8);
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Holds copies of the GUID and the text, so an entry stays usable after the enumeration callback
// has returned. HasGuid tells a null GUID pointer, the primary driver's mark, from a GUID that is
// all zeros.
struct TDriverSeen {
  bool HasGuid;
  GUID Guid;
  std::string Description;
};

// Reads little-endian pairs whatever the machine's own byte order; an odd last byte would be
// dropped.
std::vector<std::int16_t> Samples16(const std::vector<BYTE>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = GetLE<std::int16_t>(bytes.data() + i * 2);
  return samples;
}

// Overwrites the whole buffer, so `bytes` must be exactly as long as the buffer. The ASSERTs
// return from this helper alone: after a failure the calling test still runs on, already marked as
// failed.
void Fill(IDirectSoundBuffer* buffer, const std::vector<BYTE>& bytes) {
  void* a = nullptr;
  DWORD n = 0;
  ASSERT_EQ(buffer->Lock(0, 0, &a, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(n, bytes.size());
  std::memcpy(a, bytes.data(), n);
  ASSERT_EQ(buffer->Unlock(a, n, nullptr, 0), DS_OK);
}

// Leaves the size and the format empty: a primary description with a byte count is refused, and
// its format is set later through SetFormat.
DSBUFFERDESC PrimaryDescription() {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  return desc;
}

// The device's primary buffer at priority level, set to `format`.
TComPtr<IDirectSoundBuffer> PrimaryIn(IDirectSound* device, const WAVEFORMATEX& format) {
  // The priority level has to come before SetFormat, which otherwise answers
  // DSERR_PRIOLEVELNEEDED. The checks are EXPECTs because gtest's ASSERTs cannot be used in a
  // function that returns a value. The format stays with the device even when the caller drops the
  // returned pointer.
  DSBUFFERDESC desc = PrimaryDescription();
  TComPtr<IDirectSoundBuffer> primary;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, primary.Put(), nullptr), DS_OK);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  if (primary) {
    EXPECT_EQ(primary->SetFormat(&format), DS_OK);
  }
  return primary;
}

// Enumeration callback: `context` is the vector the test handed to the enumerate call. Returning
// TRUE asks for the next driver.
BOOL CollectDriver(GUID* guid, const char* description, const char*, void* context) {
  static_cast<std::vector<TDriverSeen>*>(context)->push_back({guid != nullptr, guid ? *guid : GUID_NULL, description});
  return TRUE;
}

// Fixture for the playback tests, and the base of the capture fixture. Its helpers check their own
// calls, so a test body can use their results directly.
class DSound : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Library = LoadLibraryA("DSound.dll"); }

  // The entry points are looked up by name, as a program that loads the library at run time would
  // do it. Recording and the virtual clock are set before the device is created, so it runs under
  // both from its first moment.
  void SetUp() override {
    ASSERT_NE(Library, nullptr) << "DSound.dll not found";
    Create = GetProcAddressAs<TDirectSoundCreate>(Library, "DirectSoundCreate");
    Enumerate = GetProcAddressAs<TDirectSoundEnumerateA>(Library, "DirectSoundEnumerateA");
    ASSERT_TRUE(Create && Enumerate);
    Hooks.emplace(Library);
    ASSERT_TRUE(Hooks->Found());
    HeadlessHost().Audio().SetRecording(true);
    // From here time moves through AdvanceClock, which is what lets the tests expect exact cursor
    // values.
    UseVirtualClock(1000);
    ASSERT_EQ(Create(nullptr, Device.Put(), nullptr), DS_OK);
  }
  // The device goes first, since the last check counts live COM objects and a held Device would
  // show up there. Pointers local to a test body are already gone by now. The rest puts back the
  // process-wide state a test may have changed.
  void TearDown() override {
    Device.Reset();
    HeadlessHost().Audio().SetRecording(false);
    HeadlessHost().Audio().SetOutputs({{"Headless output", {}}});
    ClearInjectedFailures();
    UseRealClock();
    EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{})) << "objects left alive";
  }

  // Returns the result unchecked, for cases that expect a refusal. `format` is a copy by value, so
  // the pointer in the description stays valid for the length of the call.
  HRESULT MakeBuffer(DWORD flags, DWORD bytes, WAVEFORMATEX format, TComPtr<IDirectSoundBuffer>& buffer) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    return Device->CreateSoundBuffer(&desc, buffer.Put(), nullptr);
  }
  // For buffers that must succeed. The default format has one byte a frame, so byte positions
  // equal frame counts and 10 ms is 220 bytes.
  TComPtr<IDirectSoundBuffer> Buffer(DWORD flags, DWORD bytes, WAVEFORMATEX format = Pcm(22050, 8, 1)) {
    TComPtr<IDirectSoundBuffer> buffer;
    EXPECT_EQ(MakeBuffer(flags, bytes, format, buffer), DS_OK);
    return buffer;
  }
  // Also used for its side effect: asking for the position brings the buffer up to the clock, and
  // passed notification positions are signalled then. The odd start value keeps a call that writes
  // nothing from looking like position 0.
  static DWORD PlayCursor(IDirectSoundBuffer* buffer) {
    DWORD play = 0xDEAD;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    return play;
  }
  static DWORD Status(IDirectSoundBuffer* buffer) {
    DWORD status = 0xDEAD;
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    return status;
  }

  // Static because it is loaded once for a suite, before the first fixture object exists.
  static inline HMODULE Library = nullptr;
  TDirectSoundCreate Create = nullptr;
  TDirectSoundEnumerateA Enumerate = nullptr;
  // Optional because the hooks are built from the loaded library, which the fixture has at hand in
  // SetUp and not when its members are initialised.
  std::optional<TDSoundTestHooks> Hooks;
  TComPtr<IDirectSound> Device;
};

TEST_F(DSound, ListsThePrimaryDriverFirstAndMakesObjectsOnEachDriver) {
  std::vector<TDriverSeen> seen;
  ASSERT_EQ(Enumerate(CollectDriver, &seen), DS_OK);
  // The headless host has one output, listed twice: once as the primary driver with a null GUID,
  // then under its own GUID.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].HasGuid);
  EXPECT_TRUE(seen[1].HasGuid);
  EXPECT_NE(seen[1].Guid, GUID_NULL);
  TComPtr<IDirectSound> other;
  EXPECT_EQ(Create(&seen[1].Guid, other.Put(), nullptr), DS_OK);
  // GUID_NULL is accepted like a null pointer. An unknown GUID is refused with DSERR_NODRIVER, and
  // `other`, which held a device until then, must come back null.
  EXPECT_EQ(Create(&GUID_NULL, other.Put(), nullptr), DS_OK);
  EXPECT_EQ(Create(&kUnknownGuid, other.Put(), nullptr), DSERR_NODRIVER);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Enumerate(nullptr, nullptr), DSERR_INVALIDPARAM);

  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(Device->GetCaps(&caps), DS_OK);
  EXPECT_TRUE(caps.dwFlags & DSCAPS_SECONDARY16BIT);
  EXPECT_EQ(caps.dwPrimaryBuffers, 1u);
}

TEST_F(DSound, ChecksSecondaryBufferDescriptions) {
  // Two formats with one fault apiece: a tag other than PCM, and a frame size of 3 where 16-bit
  // stereo needs 2 * 16 / 8 = 4.
  WAVEFORMATEX notPcm = Pcm(22050, 16, 2);
  notPcm.wFormatTag = 2;
  WAVEFORMATEX badAlign = Pcm(22050, 16, 2);
  badAlign.nBlockAlign = 3;
  struct TCase {
    const char* What;
    DWORD Flags, Bytes;
    WAVEFORMATEX Format;
    HRESULT Result;
  };
  // Sizes are tried on both sides of each limit: DSBSIZE_MIN passes and one less fails, as does
  // DSBSIZE_MAX plus one. A bad size gives DSERR_INVALIDPARAM, a bad format DSERR_BADFORMAT, and
  // an unsupported control DSERR_CONTROLUNAVAIL. The 24-bit case uses 1002 bytes, which is 334
  // whole frames of 3.
  const TCase cases[] = {
      {"plain", 0, 1000, Pcm(22050, 8, 1), DS_OK},
      {"every 2D control", kControls | DSBCAPS_CTRLPOSITIONNOTIFY, 1000, Pcm(44100, 16, 2), DS_OK},
      {"smallest", 0, DSBSIZE_MIN, Pcm(22050, 8, 1), DS_OK},
      {"too small", 0, DSBSIZE_MIN - 1, Pcm(22050, 8, 1), DSERR_INVALIDPARAM},
      {"too large", 0, DSBSIZE_MAX + 1, Pcm(22050, 8, 1), DSERR_INVALIDPARAM},
      {"not PCM", 0, 1000, notPcm, DSERR_BADFORMAT},
      {"24 bits", 0, 1002, Pcm(22050, 24, 1), DS_OK},
      {"frame size wrong", 0, 1000, badAlign, DSERR_BADFORMAT},
      {"rate too low", 0, 1000, Pcm(DSBFREQUENCY_MIN - 1, 8, 1), DSERR_BADFORMAT},
      {"3D", DSBCAPS_CTRL3D, 1000, Pcm(22050, 8, 1), DSERR_CONTROLUNAVAIL},
  };
  for (const TCase& c : cases) {
    TComPtr<IDirectSoundBuffer> buffer;
    EXPECT_EQ(MakeBuffer(c.Flags, c.Bytes, c.Format, buffer), c.Result) << c.What;
    // A pointer must come back exactly when the call succeeded.
    EXPECT_EQ(buffer == nullptr, c.Result != DS_OK) << c.What;
  }
  DSBUFFERDESC noFormat{};
  noFormat.dwSize = sizeof noFormat;
  noFormat.dwBufferBytes = 1000;
  TComPtr<IDirectSoundBuffer> buffer;
  EXPECT_EQ(Device->CreateSoundBuffer(&noFormat, buffer.Put(), nullptr), DSERR_INVALIDPARAM);
  WAVEFORMATEX format = Pcm(22050, 8, 1);
  DSBUFFERDESC desc{};
  desc.dwBufferBytes = 1000;
  desc.lpwfxFormat = &format;
  desc.dwSize = offsetof(DSBUFFERDESC, guid3DAlgorithm);  // the older record, without the 3D algorithm
  EXPECT_EQ(Device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  // Accepted record sizes are matched, not just bounded: one byte short of the full record fails,
  // although the shorter older record just passed. The buffer made there must be gone from
  // `buffer` after the refusal.
  desc.dwSize = sizeof desc - 1;
  EXPECT_EQ(Device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer, nullptr);
}

// Integer PCM of 8, 16, 24 and 32 bits, 1 or 2 channels, whose block align
// is the frame's size, for secondary buffers and the primary alike.
TEST_F(DSound, SecondaryAndPrimaryBuffersTakeTheSameFormats) {
  // Changes the frame size alone and leaves the rest as Pcm computed it, so a refusal can be
  // traced to the block align.
  auto aligned = [](WAVEFORMATEX format, WORD align) {
    format.nBlockAlign = align;
    return format;
  };
  struct TCase {
    const char* What;
    WAVEFORMATEX Format;
    bool Taken;
  };
  // The 12, 20, 0 and 64 bit cases carry the frame size Pcm computes for them, so their depth is
  // what gets them refused. 20-bit stereo, for example, fills exactly 5 bytes.
  const TCase cases[] = {
      {"8 mono", Pcm(22050, 8, 1), true},          {"16 stereo", Pcm(44100, 16, 2), true},
      {"24 mono", Pcm(22050, 24, 1), true},        {"24 stereo", Pcm(48000, 24, 2), true},
      {"32 mono", Pcm(22050, 32, 1), true},        {"32 stereo", Pcm(44100, 32, 2), true},
      {"12 bits", Pcm(22050, 12, 1), false},       {"20 bits", Pcm(22050, 20, 2), false},
      {"0 bits", Pcm(22050, 0, 1), false},         {"64 bits", Pcm(22050, 64, 1), false},
      {"24 in 4 bytes", aligned(Pcm(22050, 24, 1), 4), false},
      {"24 stereo in 8 bytes", aligned(Pcm(22050, 24, 2), 8), false},
      {"32 in 3 bytes", aligned(Pcm(22050, 32, 1), 3), false},
      {"3 channels of 24", Pcm(22050, 24, 3), false},
  };
  // Without this level the SetFormat calls below would fail for a reason that has nothing to do
  // with the format.
  ASSERT_EQ(Device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  TComPtr<IDirectSoundBuffer> primary;
  ASSERT_EQ(Device->CreateSoundBuffer(&desc, primary.Put(), nullptr), DS_OK);
  for (const TCase& c : cases) {
    HRESULT expected = c.Taken ? DS_OK : DSERR_BADFORMAT;
    TComPtr<IDirectSoundBuffer> secondary;
    // 1200 bytes divide evenly by each accepted frame size here: 1, 3, 4, 6 and 8.
    EXPECT_EQ(MakeBuffer(0, 1200, c.Format, secondary), expected) << c.What;
    EXPECT_EQ(primary->SetFormat(&c.Format), expected) << c.What;
    WAVEFORMATEX read{};
    // Asked after refused formats too: a failed SetFormat must leave the primary able to report a
    // format.
    ASSERT_EQ(primary->GetFormat(&read, sizeof read, nullptr), DS_OK);
    if (c.Taken) {
      EXPECT_EQ(std::memcmp(&read, &c.Format, sizeof read), 0) << c.What;
      DSBCAPS caps{};
      caps.dwSize = sizeof caps;
      ASSERT_EQ(secondary->GetCaps(&caps), DS_OK);
      EXPECT_EQ(caps.dwBufferBytes % c.Format.nBlockAlign, 0u) << c.What;  // whole frames
    }
  }
}

TEST_F(DSound, ControlsWorkOnlyWhenAskedFor) {
  // Made without control flags, so the setters and getters alike must refuse, and the notification
  // interface is not offered at all.
  TComPtr<IDirectSoundBuffer> plain = Buffer(0, 1000);
  LONG level = 0;
  DWORD frequency = 0;
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->GetVolume(&level), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->GetPan(&level), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
  TComPtr<IDirectSoundNotify> notify;
  EXPECT_EQ(plain.Query(IID_IDirectSoundNotify, notify), E_NOINTERFACE);

  TComPtr<IDirectSoundBuffer> full = Buffer(kControls, 1000);
  EXPECT_EQ(full->SetVolume(-1500), DS_OK);
  EXPECT_EQ(full->GetVolume(&level), DS_OK);
  // Volumes are in hundredths of a decibel below full, so -1500 is 15 dB down and anything above 0
  // is out of range.
  EXPECT_EQ(level, -1500);
  EXPECT_EQ(full->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(full->SetVolume(DSBVOLUME_MIN - 1), DSERR_INVALIDPARAM);
  EXPECT_EQ(full->SetPan(DSBPAN_RIGHT), DS_OK);
  EXPECT_EQ(full->GetPan(&level), DS_OK);
  EXPECT_EQ(level, DSBPAN_RIGHT);
  EXPECT_EQ(full->SetPan(DSBPAN_RIGHT + 1), DSERR_INVALIDPARAM);
  EXPECT_EQ(full->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u);
  EXPECT_EQ(full->SetFrequency(44100), DS_OK);
  EXPECT_EQ(full->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 44100u);
  // DSBFREQUENCY_ORIGINAL goes back to the rate of the buffer's format, undoing the 44100 set just
  // before.
  EXPECT_EQ(full->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  EXPECT_EQ(full->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u);
  EXPECT_EQ(full->SetFrequency(DSBFREQUENCY_MIN - 1), DSERR_INVALIDPARAM);
  EXPECT_EQ(full->SetFrequency(DSBFREQUENCY_MAX + 1), DSERR_INVALIDPARAM);

  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(full->GetCaps(&caps), DS_OK);
  // Masked, so that GetCaps may report flags beyond those asked for.
  EXPECT_EQ(caps.dwFlags & kControls, kControls);
  EXPECT_EQ(caps.dwBufferBytes, 1000u);
}

TEST_F(DSound, OnePrimaryBufferPerObjectTakesFormatsAtPriorityLevel) {
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  TComPtr<IDirectSoundBuffer> primary, again;
  ASSERT_EQ(Device->CreateSoundBuffer(&desc, primary.Put(), nullptr), DS_OK);
  ASSERT_EQ(Device->CreateSoundBuffer(&desc, again.Put(), nullptr), DS_OK);
  // The second create hands out the same object instead of a new one, so both pointers compare
  // equal.
  EXPECT_EQ(primary, again);
  again.Reset();

  WAVEFORMATEX wanted = Pcm(44100, 16, 2);
  // No cooperative level has been set on this device yet, which is why a valid format is refused.
  // The same call succeeds two lines further on.
  EXPECT_EQ(primary->SetFormat(&wanted), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(Device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  ASSERT_EQ(primary->SetFormat(&wanted), DS_OK);
  WAVEFORMATEX read{};
  DWORD size = 0;
  // The usual two-step query: a null buffer returns the size needed, and that size is then passed
  // in for the real read.
  ASSERT_EQ(primary->GetFormat(nullptr, 0, &size), DS_OK);
  EXPECT_EQ(size, sizeof(WAVEFORMATEX));
  ASSERT_EQ(primary->GetFormat(&read, size, &size), DS_OK);
  EXPECT_EQ(std::memcmp(&read, &wanted, sizeof read), 0);
  WAVEFORMATEX notPcm = wanted;
  notPcm.wFormatTag = 3;
  EXPECT_EQ(primary->SetFormat(&notPcm), DSERR_BADFORMAT);

  TComPtr<IDirectSoundBuffer> secondary = Buffer(0, 1000);
  // SetFormat belongs to the primary buffer; a secondary one keeps the format it was created with.
  EXPECT_EQ(secondary->SetFormat(&wanted), DSERR_INVALIDCALL);
  // The same description as before but with a byte count, which a primary buffer may not have.
  desc.dwBufferBytes = 1000;
  EXPECT_EQ(Device->CreateSoundBuffer(&desc, again.Put(), nullptr), DSERR_INVALIDPARAM);
  void* audio = nullptr;
  DWORD bytes = 0;
  // DSSCL_PRIORITY is enough for SetFormat but not for writing to the primary buffer's memory.
  EXPECT_EQ(primary->Lock(0, 0, &audio, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DSERR_PRIOLEVELNEEDED);
}

// The format SetFormat gives is the device's: a primary buffer made after
// the first one went shows it, the mix uses it and the device plays it; a
// new DirectSound object starts from the default again.
TEST_F(DSound, ThePrimaryFormatOutlivesThePrimaryBuffer) {
  WAVEFORMATEX wanted = Pcm(44100, 16, 2);
  TComPtr<IDirectSoundBuffer> primary = PrimaryIn(Device.Get(), wanted);
  // Drops the last reference, so the create that follows makes a new primary buffer.
  primary.Reset();
  DSBUFFERDESC desc = PrimaryDescription();

  ASSERT_EQ(Device->CreateSoundBuffer(&desc, primary.Put(), nullptr), DS_OK);
  WAVEFORMATEX read{};
  ASSERT_EQ(primary->GetFormat(&read, sizeof read, nullptr), DS_OK);
  EXPECT_EQ(std::memcmp(&read, &wanted, sizeof read), 0);
  TQkDSoundTestBuffer seen{};
  ASSERT_TRUE(Hooks->Inspect(primary.Get(), seen));
  EXPECT_EQ(seen.Bytes, 4410u * 4);  // a tenth of a second of it
  primary.Reset();

  // An 8-bit voice of +5120 at half the device's rate: every output frame twice, 16-bit stereo.
  TComPtr<IDirectSoundBuffer> voice = Buffer(0, 4, Pcm(22050, 8, 1));
  // 0x94 is 148, and 148 - 128 = 20 steps above 8-bit silence; times 256 that is 5120 in 16 bits.
  Fill(voice.Get(), {0x94, 0x94, 0x94, 0x94});
  ASSERT_EQ(voice->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<BYTE> out(2 * 4);
  // Two output frames at 44100 Hz cover one frame of the 22050 Hz voice, and the mono sample goes
  // to both sides, hence four equal values.
  Hooks->Mix(Device.Get(), out.data(), 2);
  EXPECT_EQ(Samples16(out), (std::vector<std::int16_t>{5120, 5120, 5120, 5120}));
  THostAudioDevice device = Hooks->Device(Device.Get());
  AdvanceClock(100);
  EXPECT_EQ(Status(voice.Get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);  // the device catches up
  // 100 ms at 44100 Hz is 4410 frames of 4 bytes, which shows that the device itself was opened in
  // the kept format.
  EXPECT_EQ(HeadlessHost().Audio().Played(device).size(), 4410u * 4);

  TComPtr<IDirectSound> other;
  ASSERT_EQ(Create(nullptr, other.Put(), nullptr), DS_OK);
  ASSERT_EQ(other->CreateSoundBuffer(&desc, primary.Put(), nullptr), DS_OK);
  ASSERT_EQ(primary->GetFormat(&read, sizeof read, nullptr), DS_OK);
  // The starting format of a new object: 22050 Hz, 8 bits, stereo.
  WAVEFORMATEX defaultFormat = Pcm(22050, 8, 2);
  EXPECT_EQ(std::memcmp(&read, &defaultFormat, sizeof read), 0);
}

TEST_F(DSound, PlayCursorFollowsTheClock) {
  // 22050 one-byte frames a second: 100 ms is 2205 bytes.
  TComPtr<IDirectSoundBuffer> buffer = Buffer(DSBCAPS_CTRLFREQUENCY, 22050);
  EXPECT_EQ(PlayCursor(buffer.Get()), 0u);
  AdvanceClock(100);
  EXPECT_EQ(PlayCursor(buffer.Get()), 0u);  // stopped: still
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(Status(buffer.Get()), DSBSTATUS_PLAYING);
  AdvanceClock(100);
  DWORD play = 0, write = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 2205u);
  // 10 ms at 22050 Hz is 220.5 frames, and the half is dropped.
  EXPECT_EQ(write, 2205u + 220u);  // 10 ms ahead
  // A new rate counts from the moment it is set: the 2205 bytes already played stay, and the next
  // 100 ms add 4410, for 6615 in all.
  ASSERT_EQ(buffer->SetFrequency(44100), DS_OK);
  AdvanceClock(100);
  EXPECT_EQ(PlayCursor(buffer.Get()), 2205u + 4410u);
  ASSERT_EQ(buffer->Stop(), DS_OK);
  AdvanceClock(100);
  EXPECT_EQ(PlayCursor(buffer.Get()), 6615u);
  EXPECT_EQ(Status(buffer.Get()), 0u);

  // Played once, it stops at its end; the cursor goes back to the start.
  ASSERT_EQ(buffer->SetCurrentPosition(20000), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  AdvanceClock(1000);
  EXPECT_EQ(Status(buffer.Get()), 0u);
  EXPECT_EQ(PlayCursor(buffer.Get()), 0u);

  // Looping, it wraps: 2.5 s at 44100 frames a second over 22050 frames.
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Status(buffer.Get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  AdvanceClock(2500);
  // 2.5 s at 44100 Hz is 110250 frames, exactly five laps of 22050, so the expected cursor is 0.
  EXPECT_EQ(PlayCursor(buffer.Get()), (44100u * 25 / 10) % 22050);
  // The size itself is already outside; the last valid position is 22049.
  EXPECT_EQ(buffer->SetCurrentPosition(22050), DSERR_INVALIDPARAM);
}

TEST_F(DSound, CursorsCountWholeFrames) {
  TComPtr<IDirectSoundBuffer> buffer = Buffer(0, 44100 * 4, Pcm(44100, 16, 2));
  // Byte 7 lies inside the second 4-byte frame, so the position is rounded down to 4.
  ASSERT_EQ(buffer->SetCurrentPosition(7), DS_OK);
  EXPECT_EQ(PlayCursor(buffer.Get()), 4u);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  AdvanceClock(10);  // the device plays 220 frames at 22050 Hz, this buffer twice as many
  // 4 + 440 * 4 = 1764. The frame count follows the device's whole frames, 220 * 2, rather than
  // 441 taken straight from the time.
  EXPECT_EQ(PlayCursor(buffer.Get()), 4u + 440u * 4);
}

TEST_F(DSound, LocksGiveTwoRegionsAcrossTheWrap) {
  TComPtr<IDirectSoundBuffer> buffer = Buffer(0, 1000);
  // The buffer's base address, kept so that later locks can be checked by pointer as well as by
  // length.
  BYTE* start = nullptr;
  {
    void* a = nullptr;
    DWORD n = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &a, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n, 1000u);
    start = static_cast<BYTE*>(a);
    EXPECT_EQ(start[0], 0x80);  // 8-bit silence
    ASSERT_EQ(buffer->Unlock(a, n, nullptr, 0), DS_OK);
  }
  struct TCase {
    DWORD Offset, Bytes, Flags;
    bool SecondSlot;
    DWORD First, FirstBytes, SecondBytes;
    HRESULT Result;
  };
  // With 1000 bytes, a lock of 400 at 800 gives 200 up to the end and 200 from the start; 1000
  // bytes at 999 split into 1 and 999. An offset equal to the size, a length above it and a length
  // of 0 are refused, though the length is ignored with DSBLOCK_ENTIREBUFFER.
  const TCase cases[] = {
      {100, 200, 0, true, 100, 200, 0, DS_OK},
      {800, 400, 0, true, 800, 200, 200, DS_OK},
      {800, 400, 0, false, 800, 200, 0, DS_OK},  // without a second slot the lock ends at the end
      {999, 1000, 0, true, 999, 1, 999, DS_OK},
      {500, 0, DSBLOCK_ENTIREBUFFER, true, 500, 500, 500, DS_OK},  // the whole buffer from the offset
      {1000, 10, 0, true, 0, 0, 0, DSERR_INVALIDPARAM},
      {0, 1001, 0, true, 0, 0, 0, DSERR_INVALIDPARAM},
      {0, 0, 0, true, 0, 0, 0, DSERR_INVALIDPARAM},
  };
  for (const TCase& c : cases) {
    void *a = nullptr, *b = nullptr;
    // Non-zero to begin with, so that an expected second length of 0 proves Lock wrote it.
    DWORD na = 7, nb = 7;
    HRESULT r = buffer->Lock(c.Offset, c.Bytes, &a, &na, c.SecondSlot ? &b : nullptr, c.SecondSlot ? &nb : nullptr,
                             c.Flags);
    ASSERT_EQ(r, c.Result) << c.Offset << "+" << c.Bytes;
    if (r != DS_OK) continue;
    EXPECT_EQ(a, start + c.First);
    EXPECT_EQ(na, c.FirstBytes);
    if (c.SecondSlot) {
      EXPECT_EQ(nb, c.SecondBytes);
      // The second region starts at the buffer's base; without one the pointer must be null.
      EXPECT_EQ(b, c.SecondBytes ? start : nullptr);
    }
    EXPECT_EQ(buffer->Unlock(a, na, b, c.SecondSlot ? nb : 0), DS_OK);
  }
  // Memory that never came from a Lock of this buffer; Unlock must refuse it.
  BYTE outside[4];
  EXPECT_EQ(buffer->Unlock(outside, 4, nullptr, 0), DSERR_INVALIDPARAM);

  // From the write cursor: the play cursor while stopped, 10 ms ahead of it while playing.
  ASSERT_EQ(buffer->SetCurrentPosition(900), DS_OK);
  void *a = nullptr, *b = nullptr;
  DWORD na = 0, nb = 0;
  // Stopped at 900: 100 bytes reach the end and the other 200 come from the start. The offset
  // argument is 0 and plays no part with this flag.
  ASSERT_EQ(buffer->Lock(0, 300, &a, &na, &b, &nb, DSBLOCK_FROMWRITECURSOR), DS_OK);
  EXPECT_EQ(a, start + 900);
  EXPECT_EQ(nb, 200u);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(buffer->Lock(0, 300, &a, &na, &b, &nb, DSBLOCK_FROMWRITECURSOR), DS_OK);
  // Now playing, the write cursor is 900 + 220 = 1120, which wraps to 120.
  EXPECT_EQ(a, start + (900 + 220) % 1000);
}

TEST_F(DSound, NotificationPositionsSignalAsTheCursorPassesThem) {
  TComPtr<IDirectSoundBuffer> buffer = Buffer(DSBCAPS_CTRLPOSITIONNOTIFY, 22050);
  TComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(buffer.Query(IID_IDirectSoundNotify, notify), S_OK);
  // Auto-reset events: a successful wait clears them. Each later check therefore sees only signals
  // raised since the last successful one.
  HANDLE half = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The positions are deliberately not in ascending order, and the stop marker sits beside
  // ordinary offsets.
  const DSBPOSITIONNOTIFY positions[] = {{11025, half}, {0, start}, {DSBPN_OFFSETSTOP, stopped}};
  ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
  // One past the last valid offset. The refused call must leave the earlier three positions in
  // force, as the checks below still rely on them.
  const DSBPOSITIONNOTIFY beyond[] = {{22050, half}};
  EXPECT_EQ(notify->SetNotificationPositions(1, beyond), DSERR_INVALIDPARAM);
  // A zero timeout only polls, but a poll that finds the event set also resets it.
  auto signalled = [](HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };

  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL);  // not while playing
  // 499 ms is 11002 whole frames, just short of 11025; one more millisecond reaches it exactly.
  AdvanceClock(499);
  PlayCursor(buffer.Get());
  EXPECT_FALSE(signalled(half));
  AdvanceClock(1);
  PlayCursor(buffer.Get());
  EXPECT_TRUE(signalled(half));  // the cursor reached 11025
  // Starting to play at position 0 does not count as passing it; the signal comes at the wrap.
  EXPECT_FALSE(signalled(start));
  AdvanceClock(500);
  PlayCursor(buffer.Get());
  EXPECT_TRUE(signalled(start));  // wrapped past the start
  EXPECT_FALSE(signalled(half));
  EXPECT_FALSE(signalled(stopped));
  AdvanceClock(3000);  // laps pass without a call: each position once
  PlayCursor(buffer.Get());
  EXPECT_TRUE(signalled(half));
  EXPECT_TRUE(signalled(start));
  ASSERT_EQ(buffer->Stop(), DS_OK);
  EXPECT_TRUE(signalled(stopped));

  // Played once to its end: the stop position too.
  ASSERT_EQ(buffer->SetCurrentPosition(20000), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  AdvanceClock(1000);
  EXPECT_EQ(Status(buffer.Get()), 0u);
  EXPECT_TRUE(signalled(stopped));
  EXPECT_FALSE(signalled(half));
  for (HANDLE event : {half, start, stopped}) CloseHandle(event);
}

TEST_F(DSound, DuplicatesShareSamplesButKeepTheirOwnState) {
  TComPtr<IDirectSoundBuffer> original = Buffer(kControls, 1000);
  TComPtr<IDirectSoundBuffer> copy;
  ASSERT_EQ(Device->DuplicateSoundBuffer(original.Get(), copy.Put()), DS_OK);
  // A separate object over the same samples: the bytes written through the original are read back
  // through the copy below.
  ASSERT_NE(copy, original);
  void *a = nullptr, *b = nullptr;
  DWORD na = 0, nb = 0;
  ASSERT_EQ(original->Lock(0, 4, &a, &na, nullptr, nullptr, 0), DS_OK);
  std::memcpy(a, "\x01\x02\x03\x04", 4);
  ASSERT_EQ(original->Unlock(a, na, nullptr, 0), DS_OK);
  ASSERT_EQ(copy->Lock(0, 4, &b, &nb, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04", 4), 0);
  ASSERT_EQ(copy->Unlock(b, nb, nullptr, 0), DS_OK);

  ASSERT_EQ(copy->SetVolume(-500), DS_OK);
  ASSERT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  AdvanceClock(10);
  // Not a valid volume, so the 0 expected below must have been written by the call. It is the
  // original's untouched full volume, while the copy plays at -500.
  LONG volume = 1;
  ASSERT_EQ(original->GetVolume(&volume), DS_OK);
  EXPECT_EQ(volume, 0);
  EXPECT_EQ(Status(original.Get()), 0u);
  EXPECT_EQ(PlayCursor(original.Get()), 0u);
  EXPECT_EQ(PlayCursor(copy.Get()), 220u);

  TQkDSoundTestBuffer seen{};
  // The hook reports from inside the library what the interface calls above reported, so both
  // views have to agree.
  ASSERT_TRUE(Hooks->Inspect(copy.Get(), seen));
  EXPECT_EQ(seen.Flags, kControls);
  EXPECT_EQ(seen.Bytes, 1000u);
  EXPECT_EQ(seen.Format.nSamplesPerSec, 22050u);
  EXPECT_EQ(seen.PlayCursor, 220u);
  EXPECT_EQ(seen.Status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  // The samples outlive the original.
  original.Reset();
  ASSERT_EQ(copy->Lock(0, 4, &b, &nb, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04", 4), 0);
  ASSERT_EQ(copy->Unlock(b, nb, nullptr, 0), DS_OK);
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 2);  // the device and the copy
}

TEST_F(DSound, MixesThePlayingSecondaryBuffersIntoThePrimaryFormat) {
  TComPtr<IDirectSoundBuffer> primary = PrimaryIn(Device.Get(), Pcm(22050, 16, 2));
  ASSERT_NE(primary, nullptr);
  ASSERT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);  // the primary itself is not mixed in

  // 16-bit mono 10000, 20000, 10000, 20000 at a tenth of full volume, looping from its second frame.
  TComPtr<IDirectSoundBuffer> quiet = Buffer(DSBCAPS_CTRLVOLUME, 8, Pcm(22050, 16, 1));
  Fill(quiet.Get(), {0x10, 0x27, 0x20, 0x4E, 0x10, 0x27, 0x20, 0x4E});
  // -2000 hundredths of a decibel is -20 dB, a factor of 0.1: 10000 becomes 1000 and 20000 becomes
  // 2000.
  ASSERT_EQ(quiet->SetVolume(-2000), DS_OK);
  // Byte 2 is the second 16-bit frame, so the voice yields 20000, 10000, 20000 before scaling.
  ASSERT_EQ(quiet->SetCurrentPosition(2), DS_OK);
  ASSERT_EQ(quiet->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // 8-bit stereo (+2560, -2560), (+5120, -5120), played once.
  TComPtr<IDirectSoundBuffer> once = Buffer(0, 4, Pcm(22050, 8, 2));
  // Around 8-bit silence at 128: 0x8A is +10, 0x76 is -10, 0x94 is +20 and 0x6C is -20, each times
  // 256.
  Fill(once.Get(), {0x8A, 0x76, 0x94, 0x6C});
  ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
  TComPtr<IDirectSoundBuffer> stopped = Buffer(0, 4, Pcm(22050, 8, 2));
  // Loud samples that would show in the sum at once if a buffer that is not playing were mixed.
  Fill(stopped.Get(), {0xFF, 0xFF, 0xFF, 0xFF});

  std::vector<BYTE> out(3 * 4);
  Hooks->Mix(Device.Get(), out.data(), 3);
  // In the third frame the voice played once has run out, leaving 2000 from the looping one on
  // both sides.
  EXPECT_EQ(Samples16(out), (std::vector<std::int16_t>{2000 + 2560, 2000 - 2560, 1000 + 5120, 1000 - 5120, 2000, 2000}));
  EXPECT_EQ(PlayCursor(quiet.Get()), 2u);  // the device's pulls, not this mix, move the cursors
  // Still playing although the mix ran past its end, since mixing through the hook leaves the
  // buffers' own state alone.
  EXPECT_EQ(Status(once.Get()), DSBSTATUS_PLAYING);
}

// A 24-bit voice into a 32-bit primary through the mix hook; the host plays
// 16 bits, so the device opens at 16 bits and plays the voice's top bits.
TEST_F(DSound, DeepPrimaryFormatsMixAtTheirDepthAndTheDevicePlaysSixteenBits) {
  TComPtr<IDirectSoundBuffer> primary = PrimaryIn(Device.Get(), Pcm(22050, 32, 2));
  TComPtr<IDirectSoundBuffer> voice = Buffer(0, 9, Pcm(22050, 24, 1));
  Fill(voice.Get(), {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80});  // 0x123456, -1, -0x800000
  ASSERT_EQ(voice->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  // Three frames of 8 bytes: two channels of 32 bits.
  std::vector<BYTE> out(3 * 8);
  Hooks->Mix(Device.Get(), out.data(), 3);
  std::vector<std::int32_t> samples;
  for (std::size_t i = 0; i < out.size(); i += 4) samples.push_back(GetLE<std::int32_t>(out.data() + i));
  // 24-bit samples move up by 8 bits: 0x123456 becomes 0x12345600, -1 becomes -0x100, and the
  // lowest value becomes INT32_MIN. The mono voice fills both channels.
  EXPECT_EQ(samples, (std::vector<std::int32_t>{0x12345600, 0x12345600, -0x100, -0x100, INT32_MIN, INT32_MIN}));

  THostAudioDevice device = Hooks->Device(Device.Get());
  AdvanceClock(1000);  // 22050 frames: the voice 7350 times round
  EXPECT_EQ(Status(voice.Get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);  // the device catches up
  std::vector<BYTE> played = HeadlessHost().Audio().Played(device);
  ASSERT_EQ(played.size(), 22050u * 4);
  // Twelve bytes are the first three 16-bit stereo frames, one pass of the voice. Dropping the low
  // 8 bits keeps the sign, so -1 stays -1.
  EXPECT_EQ(Samples16({played.begin(), played.begin() + 12}),
            (std::vector<std::int16_t>{0x1234, 0x1234, -1, -1, -0x8000, -0x8000}));
}

TEST_F(DSound, LostBuffersFailUntilRestored) {
  TComPtr<IDirectSoundBuffer> buffer = Buffer(0, 1000);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Hooks->LoseBuffers();
  // Loss replaces the status altogether: the playing and looping bits are gone too.
  EXPECT_EQ(Status(buffer.Get()), DSBSTATUS_BUFFERLOST);
  void* a = nullptr;
  DWORD n = 0;
  EXPECT_EQ(buffer->Lock(0, 10, &a, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
  // Another program holds the device: every Restore fails and the buffer stays lost.
  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, INT_MAX);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(Status(buffer.Get()), DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, 0);  // released
  ASSERT_EQ(buffer->Restore(), DS_OK);
  // Restore does not resume playback; the owner has to call Play again.
  EXPECT_EQ(Status(buffer.Get()), 0u);  // stopped, no longer lost
  ASSERT_EQ(buffer->Lock(0, 10, &a, &n, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(static_cast<BYTE*>(a)[0], 0x80);  // silence until the owner writes it again
  ASSERT_EQ(buffer->Unlock(a, n, nullptr, 0), DS_OK);
  EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
}

TEST_F(DSound, InjectedFailuresComeFirst) {
  InjectFailure("DirectSoundCreate", DSERR_NODRIVER);
  TComPtr<IDirectSound> other;
  EXPECT_EQ(Create(nullptr, other.Put(), nullptr), DSERR_NODRIVER);
  TComPtr<IDirectSoundBuffer> buffer = Buffer(0, 1000);
  InjectFailure("IDirectSoundBuffer::Play", DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
  // Without a count an injected failure hits a single call, so the second Play succeeds.
  EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
}

// A primary buffer in 22050 Hz 16-bit stereo, so that the device plays that.
void UseStereo16(IDirectSound* device) { PrimaryIn(device, Pcm(22050, 16, 2)); }

TEST_F(DSound, TheHostDevicePlaysTheMixAndMovesTheCursors) {
  THeadlessAudio& audio = HeadlessHost().Audio();
  THostAudioDevice first = Hooks->Device(Device.Get());
  ASSERT_TRUE(audio.IsOpen(first));
  UseStereo16(Device.Get());
  // Has to be asked for again: setting the primary format closed the first device and opened
  // another, so the old handle is dead.
  THostAudioDevice device = Hooks->Device(Device.Get());
  EXPECT_FALSE(audio.IsOpen(first));  // opened again in the new format
  ASSERT_TRUE(audio.IsOpen(device));

  // A looping 16-bit mono ramp, quieter and to the left; an 8-bit stereo
  // buffer of another rate played faster once, to the right.
  std::vector<BYTE> ramp(64 * 2), tones(40 * 2);
  // The ramp runs from -28000 to 63 * 900 - 28000 = 28700, inside the 16-bit range.
  for (std::size_t i = 0; i < 64; ++i) PutLE<std::int16_t>(ramp.data() + i * 2, std::int16_t(i * 900 - 28000));
  for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = BYTE(i * 37 + 11);
  TComPtr<IDirectSoundBuffer> left = Buffer(kControls, DWORD(ramp.size()), Pcm(22050, 16, 1));
  TComPtr<IDirectSoundBuffer> right = Buffer(kControls, DWORD(tones.size()), Pcm(11025, 8, 2));
  Fill(left.Get(), ramp);
  Fill(right.Get(), tones);
  ASSERT_EQ(left->SetVolume(-600), DS_OK);
  ASSERT_EQ(left->SetPan(-2000), DS_OK);
  // 40 frames at 16000 Hz last 2.5 ms, so this buffer ends in the middle of the first 7 ms pull.
  ASSERT_EQ(right->SetFrequency(16000), DS_OK);
  ASSERT_EQ(right->SetPan(1500), DS_OK);
  ASSERT_EQ(left->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(right->Play(0, 0, 0), DS_OK);

  // Pulled in uneven steps; the whole adds up to the frames of 50 ms.
  for (int step : {7, 1, 13, 29}) {
    AdvanceClock(step);
    HeadlessHost().UpdateAudio();
  }
  std::vector<BYTE> played = audio.Played(device);
  // 50 ms is 1102.5 frames. Rounding each step down on its own would give 154 + 22 + 286 + 639 =
  // 1101, so the fractions must carry over between pulls.
  ASSERT_EQ(played.size(), 1102u * 4);

  TMixFormat output{22050, 2, 16};
  // The two voices repeat the settings of the buffers above, with rate 0 where SetFrequency was
  // not called. They must be kept in step with them by hand.
  TMixVoice a{ramp.data(), DWORD(ramp.size()), {22050, 1, 16}, 0, -600, -2000, true, true, 0};
  TMixVoice b{tones.data(), DWORD(tones.size()), {11025, 2, 8}, 16000, 0, 1500, false, true, 0};
  TMixVoice* voices[] = {&a, &b};
  std::vector<BYTE> expected(played.size());
  // One call for the whole 1102 frames against four uneven pulls: equal output shows that the size
  // of a pull leaves no trace. The call also moves the voices' positions, which are used below.
  MixVoices(voices, output, expected.data(), 1102);
  EXPECT_EQ(Samples16(played), Samples16(expected));

  // The cursors stand where the mix left them; the buffer played once has ended.
  EXPECT_EQ(PlayCursor(left.Get()), DWORD(a.Position >> 32) * 2);
  EXPECT_EQ(Status(left.Get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_FALSE(b.Playing);
  EXPECT_EQ(Status(right.Get()), 0u);
  EXPECT_EQ(PlayCursor(right.Get()), 0u);
}

TEST_F(DSound, DriversAreTheHostsOutputDevices) {
  THeadlessAudio& audio = HeadlessHost().Audio();
  // An empty format list puts no limit on the output; the second output takes a single format.
  audio.SetOutputs({{"Speakers", {}}, {"Headphones", {{44100, 16, 2}}}});
  std::vector<TDriverSeen> seen;
  ASSERT_EQ(Enumerate(CollectDriver, &seen), DS_OK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].HasGuid);
  EXPECT_EQ(seen[1].Description, "Speakers");
  EXPECT_EQ(seen[2].Description, "Headphones");
  EXPECT_NE(seen[1].Guid, seen[2].Guid);

  // Each plays on its own device, in the format that device takes.
  auto framesIn100ms = [&](const GUID* guid) {
    TComPtr<IDirectSound> other;
    EXPECT_EQ(Create(guid, other.Put(), nullptr), DS_OK);
    // A failed create was already reported above; leaving here keeps the hook from being handed a
    // null device. The cast gives both returns the same type, which the lambda needs.
    if (!other) return std::uint64_t(0);
    THostAudioDevice device = Hooks->Device(other.Get());
    AdvanceClock(100);
    audio.Update();
    std::uint64_t frames = audio.Frames(device);
    other.Reset();
    EXPECT_FALSE(audio.IsOpen(device));
    return frames;
  };
  // The output that takes only 44100 Hz runs at that rate, 4410 frames in 100 ms, while the other
  // uses the default 22050. A null GUID picks the first output.
  EXPECT_EQ(framesIn100ms(&seen[2].Guid), 4410u);
  EXPECT_EQ(framesIn100ms(&seen[1].Guid), 2205u);
  EXPECT_EQ(framesIn100ms(nullptr), 2205u);

  audio.SetOutputs({});
  seen.clear();
  // With no outputs, enumeration still succeeds but reports nothing, not even the primary driver.
  ASSERT_EQ(Enumerate(CollectDriver, &seen), DS_OK);
  EXPECT_TRUE(seen.empty());
  TComPtr<IDirectSound> none;
  EXPECT_EQ(Create(nullptr, none.Put(), nullptr), DSERR_NODRIVER);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DSound, PullsOnAnotherThreadDoNotBlockCallsOnThisOne) {
  // 2205 bytes are 100 ms, so over the 2000 virtual milliseconds the looping buffer wraps many
  // times under both threads.
  TComPtr<IDirectSoundBuffer> buffer = Buffer(kControls, 2205);
  THeadlessHost& host = HeadlessHost();
  // Atomic because this thread writes it while the pump reads it in its loop.
  std::atomic<bool> done = false;
  std::thread pump([&] {
    while (!done) host.UpdateAudio();
  });
  for (int i = 0; i < 2000; ++i) {
    AdvanceClock(1);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    void* a = nullptr;
    DWORD n = 0;
    // No second slot, so near the end of the buffer the lock is shorter than 100 bytes; the memset
    // must use `n`.
    ASSERT_EQ(buffer->Lock(PlayCursor(buffer.Get()), 100, &a, &n, nullptr, nullptr, 0), DS_OK);
    std::memset(a, i & 0xFF, n);
    ASSERT_EQ(buffer->Unlock(a, n, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->SetFrequency(DWORD(11025 + i)), DS_OK);
    // Every hundredth round stops the buffer, so the Play of the next round restarts it instead of
    // repeating on a playing one.
    if (i % 100 == 99) {
      ASSERT_EQ(buffer->Stop(), DS_OK);
    }
  }
  // Must be set before the join, or the pump would never leave its loop.
  done = true;
  pump.join();
}

// SDL2's disk driver writes what the device plays into a file, in real time.
TEST(DSoundOnSdl2, TheDiskDriverReceivesTheWave) {
  // The process id keeps test processes running side by side from writing to the same file.
  std::string file = ::testing::TempDir() + "dsound_disk_audio_" + std::to_string(getpid()) + ".raw";
  std::remove(file.c_str());
  // The driver choice must be in the environment before UseHost starts SDL, which reads it when it
  // opens its audio.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Called on the ways out that skip and on the normal one, so later tests find neither the SDL
  // variables nor the SDL host. HeadlessHost is called here for its effect; the result is dropped.
  auto restore = [] {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_VIDEODRIVER");
    HeadlessHost();
  };
  // A machine where SDL2 cannot start skips the test instead of failing it.
  try {
    UseHost("sdl2");
  } catch (const std::exception& e) {
    restore();
    GTEST_SKIP() << "SDL2 cannot start: " << e.what();
  }
  HMODULE library = LoadLibraryA("DSound.dll");
  ASSERT_NE(library, nullptr);
  auto create = GetProcAddressAs<TDirectSoundCreate>(library, "DirectSoundCreate");
  TComPtr<IDirectSound> device;
  if (create(nullptr, device.Put(), nullptr) != DS_OK) {
    restore();
    GTEST_SKIP() << "SDL2's disk audio driver cannot be opened";
  }
  UseStereo16(device.Get());

  // A tenth of a second of two ramps, played once to its end.
  std::vector<BYTE> wave(2205 * 4);
  for (std::size_t i = 0; i < 2205; ++i) {
    PutLE<std::int16_t>(wave.data() + i * 4, std::int16_t(i * 13 - 14000));
    // `i * 7` is unsigned and passes 9000 from i = 1286 on; the wrapped difference turns into the
    // intended negative number in the cast, down to -6428.
    PutLE<std::int16_t>(wave.data() + i * 4 + 2, std::int16_t(9000 - i * 7));
  }
  WAVEFORMATEX format = Pcm(22050, 16, 2);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY;
  desc.dwBufferBytes = DWORD(wave.size());
  desc.lpwfxFormat = &format;
  TComPtr<IDirectSoundBuffer> buffer;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  Fill(buffer.Get(), wave);
  TComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(buffer.Query(IID_IDirectSoundNotify, notify), S_OK);
  HANDLE stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DSBPOSITIONNOTIFY atStop[] = {{DSBPN_OFFSETSTOP, stopped}};
  ASSERT_EQ(notify->SetNotificationPositions(1, atStop), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  // Real time here, so the test waits for the stop event; 10 seconds is a generous limit for a
  // tenth of a second of sound.
  EXPECT_EQ(WaitForSingleObject(stopped, 10000), WAIT_OBJECT_0);
  CloseHandle(stopped);
  notify.Reset();
  buffer.Reset();
  // Must happen before the file is read, so that its contents are complete.
  device.Reset();  // closes the device and its file
  restore();

  std::ifstream in(file, std::ios::binary);
  // The extra parentheses round the first iterator keep the line from being parsed as a function
  // declaration.
  std::vector<BYTE> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the checks, so a failing one leaves no file behind.
  std::remove(file.c_str());
  // Looks for the whole wave as one unbroken run; a single gap, repeat or altered sample would
  // make the search fail.
  auto found = std::search(written.begin(), written.end(), wave.begin(), wave.end());
  ASSERT_NE(found, written.end()) << "the wave is not among the " << written.size() << " bytes written";
  // Silence before it and after it: nothing else plays.
  EXPECT_TRUE(std::all_of(written.begin(), found, [](BYTE b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(found + std::ptrdiff_t(wave.size()), written.end(), [](BYTE b) { return b == 0; }));
}

// Adds a capture device to the playback fixture, so a test can use both sides of the library.
class DSoundCapture : public DSound {
protected:
  // The base part runs first because it checks the library handle and sets up the hooks and the
  // clock used here.
  void SetUp() override {
    DSound::SetUp();
    CaptureCreate = GetProcAddressAs<TDirectSoundCaptureCreate>(Library, "DirectSoundCaptureCreate");
    CaptureEnumerate = GetProcAddressAs<TDirectSoundCaptureEnumerateA>(Library, "DirectSoundCaptureEnumerateA");
    ASSERT_TRUE(CaptureCreate && CaptureEnumerate);
    ASSERT_EQ(CaptureCreate(nullptr, Capture.Put(), nullptr), DS_OK);
  }
  // The capture object has to go before the base part, which checks that no COM object is left
  // alive.
  void TearDown() override {
    Capture.Reset();
    // The default capture device again: the classic rates, 8 and 16 bits, mono and stereo.
    std::vector<THostAudioFormat> classic;
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
      for (std::uint16_t bits : {8, 16}) {
        for (std::uint16_t channels : {1, 2}) classic.push_back({rate, bits, channels});
      }
    }
    HeadlessHost().Audio().SetCaptures({{"Headless capture", classic}});
    DSound::TearDown();
  }

  // The counterpart of MakeBuffer: unchecked result, and a by-value format whose address is good
  // for the call.
  HRESULT MakeCapture(DWORD bytes, WAVEFORMATEX format, TComPtr<IDirectSoundCaptureBuffer>& buffer) {
    DSCBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    return Capture->CreateCaptureBuffer(&desc, buffer.Put(), nullptr);
  }
  // The capture and read cursors are expected to coincide, so one number serves for both.
  static DWORD ReadPosition(IDirectSoundCaptureBuffer* buffer) {
    DWORD capture = 0xDEAD, read = 0xDEAD;
    EXPECT_EQ(buffer->GetCurrentPosition(&capture, &read), DS_OK);
    EXPECT_EQ(capture, read);
    return read;
  }
  static DWORD Status(IDirectSoundCaptureBuffer* buffer) {
    DWORD status = 0xDEAD;
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    return status;
  }
  // The bytes from `offset`, across the wrap.
  static std::vector<BYTE> Read(IDirectSoundCaptureBuffer* buffer, DWORD offset, DWORD bytes) {
    void *a = nullptr, *b = nullptr;
    DWORD na = 0, nb = 0;
    EXPECT_EQ(buffer->Lock(offset, bytes, &a, &na, &b, &nb, 0), DS_OK);
    std::vector<BYTE> out(static_cast<BYTE*>(a), static_cast<BYTE*>(a) + na);
    // The second region is present only when the range crosses the end of the buffer; appending it
    // gives the bytes in recorded order.
    if (b) out.insert(out.end(), static_cast<BYTE*>(b), static_cast<BYTE*>(b) + nb);
    EXPECT_EQ(buffer->Unlock(a, na, b, nb), DS_OK);
    return out;
  }
  // What the headless capture device delivers when nothing is queued: byte k depends on its index
  // alone, so any stretch of a recording can be predicted.
  static std::vector<BYTE> Generated(std::uint64_t from, std::uint64_t count) {
    std::vector<BYTE> bytes;
    for (std::uint64_t k = from; k < from + count; ++k) bytes.push_back(THeadlessAudio::GeneratedByte(k));
    return bytes;
  }

  TDirectSoundCaptureCreate CaptureCreate = nullptr;
  TDirectSoundCaptureEnumerateA CaptureEnumerate = nullptr;
  TComPtr<IDirectSoundCapture> Capture;
};

TEST_F(DSoundCapture, DriversAreTheHostsCaptureDevicesAndTakeTheirFormats) {
  std::vector<TDriverSeen> seen;
  ASSERT_EQ(CaptureEnumerate(CollectDriver, &seen), DS_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].HasGuid);
  EXPECT_EQ(seen[1].Description, "Headless capture");
  TComPtr<IDirectSoundCapture> other;
  EXPECT_EQ(CaptureCreate(&seen[1].Guid, other.Put(), nullptr), DS_OK);
  EXPECT_EQ(CaptureCreate(&kUnknownGuid, other.Put(), nullptr), DSERR_NODRIVER);
  EXPECT_EQ(CaptureEnumerate(nullptr, nullptr), DSERR_INVALIDPARAM);

  // The default device: 11025, 22050 and 44100 Hz in every shape, not 48000 or 96000.
  DSCCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(Capture->GetCaps(&caps), DS_OK);
  // Twelve bits: three rates, two depths and two channel counts. The device also takes 8000 Hz,
  // which has no bit in this mask.
  EXPECT_EQ(caps.dwFormats, 0xFFFu);
  EXPECT_EQ(caps.dwChannels, 2u);

  // A device taking 22050 Hz 16-bit alone: probed as a program probes, it
  // accepts exactly those two, mono first.
  HeadlessHost().Audio().SetCaptures({{"Microphone", {{22050, 16, 1}, {22050, 16, 2}}}});
  ASSERT_EQ(CaptureCreate(nullptr, other.Put(), nullptr), DS_OK);
  ASSERT_EQ(other->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwFormats, 0x40u | 0x80u);  // 22050 Hz 16-bit mono and stereo
  std::vector<std::string> accepted;
  for (DWORD rate : {8000, 11025, 22050, 33075, 44100, 48000, 96000}) {
    for (WORD bits : {8, 16, 24, 32}) {
      for (WORD channels : {1, 2}) {
        WAVEFORMATEX format = Pcm(rate, bits, channels);
        // A buffer of one second in the probed format. 7 rates, 4 depths and 2 channel counts make
        // 56 tries, of which two may pass.
        DSCBUFFERDESC desc{sizeof(DSCBUFFERDESC), 0, format.nAvgBytesPerSec, 0, &format};
        TComPtr<IDirectSoundCaptureBuffer> probe;
        if (other->CreateCaptureBuffer(&desc, probe.Put(), nullptr) == DS_OK) {
          accepted.push_back(std::to_string(rate) + "/" + std::to_string(bits) + "/" + std::to_string(channels));
        }
      }
    }
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{"22050/16/1", "22050/16/2"}));

  WAVEFORMATEX mono16 = Pcm(22050, 16, 1);
  DSCBUFFERDESC desc{sizeof(DSCBUFFERDESC) - 1, 0, 1000, 0, &mono16};
  TComPtr<IDirectSoundCaptureBuffer> buffer;
  EXPECT_EQ(other->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DSERR_INVALIDPARAM);
  desc.dwSize = sizeof desc;
  // Refused although one 2-byte frame would fit, while the odd 1001 further down is accepted and
  // cut to 1000.
  desc.dwBufferBytes = 3;
  EXPECT_EQ(other->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DSERR_INVALIDPARAM);
  desc.dwBufferBytes = 1001;  // kept whole frames
  ASSERT_EQ(other->CreateCaptureBuffer(&desc, buffer.Put(), nullptr), DS_OK);
  DSCBCAPS bufferCaps{};
  bufferCaps.dwSize = sizeof bufferCaps;
  ASSERT_EQ(buffer->GetCaps(&bufferCaps), DS_OK);
  EXPECT_EQ(bufferCaps.dwBufferBytes, 1000u);
  WAVEFORMATEX format{};
  DWORD written = 0;
  ASSERT_EQ(buffer->GetFormat(&format, sizeof format, &written), DS_OK);
  EXPECT_EQ(written, sizeof format);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.wBitsPerSample, 16u);
  EXPECT_EQ(Status(buffer.Get()), 0u);

  // Capture records 8 and 16 bits only, also from a device that takes any format.
  HeadlessHost().Audio().SetCaptures({{"Any", {}}});
  ASSERT_EQ(CaptureCreate(nullptr, other.Put(), nullptr), DS_OK);
  for (WORD bits : {24, 32}) {
    WAVEFORMATEX deep = Pcm(22050, bits, 1);
    // 1200 bytes divide by both 3 and 4, so neither depth can be refused for its buffer size.
    DSCBUFFERDESC deepDesc{sizeof(DSCBUFFERDESC), 0, 1200, 0, &deep};
    EXPECT_EQ(other->CreateCaptureBuffer(&deepDesc, buffer.Put(), nullptr), DSERR_BADFORMAT) << bits;
  }
}

TEST_F(DSoundCapture, RecordsTheGeneratorRoundTheBufferAndSignalsPositions) {
  TComPtr<IDirectSoundCaptureBuffer> buffer;
  ASSERT_EQ(MakeCapture(1000, Pcm(22050, 8, 1), buffer), DS_OK);
  TComPtr<IDirectSoundNotify> notify;
  ASSERT_EQ(buffer.Query(IID_IDirectSoundNotify, notify), S_OK);
  HANDLE half = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE stopped = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const DSBPOSITIONNOTIFY positions[] = {{500, half}, {0, start}, {DSBPN_OFFSETSTOP, stopped}};
  ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
  auto signalled = [](HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };

  AdvanceClock(50);  // nothing arrives before the start
  EXPECT_EQ(ReadPosition(buffer.Get()), 0u);
  ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  EXPECT_EQ(Status(buffer.Get()), DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING);
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL);
  AdvanceClock(20);
  EXPECT_EQ(ReadPosition(buffer.Get()), 441u);
  // 20 ms at 22050 Hz is 441 bytes, starting with the generator's byte 0: the 50 ms before Start
  // used none up.
  EXPECT_EQ(Read(buffer.Get(), 0, 441), Generated(0, 441));
  EXPECT_FALSE(signalled(half));
  AdvanceClock(40);  // 1323 bytes in all: round the end
  EXPECT_EQ(ReadPosition(buffer.Get()), 323u);
  // From 441 there are 559 bytes to the end and 323 from the start, so this read joins two
  // regions.
  EXPECT_EQ(Read(buffer.Get(), 441, 882), Generated(441, 882));
  EXPECT_TRUE(signalled(half));
  EXPECT_TRUE(signalled(start));
  void* a = nullptr;
  DWORD n = 0;
  ASSERT_EQ(buffer->Lock(700, 0, &a, &n, nullptr, nullptr, DSCBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(n, 300u);  // without a second slot the lock ends at the end
  // A pointer one byte off is refused, and the correct Unlock after it must still work.
  EXPECT_EQ(buffer->Unlock(static_cast<BYTE*>(a) + 1, n, nullptr, 0), DSERR_INVALIDPARAM);
  ASSERT_EQ(buffer->Unlock(a, n, nullptr, 0), DS_OK);
  EXPECT_EQ(buffer->Lock(1000, 1, &a, &n, nullptr, nullptr, 0), DSERR_INVALIDPARAM);

  ASSERT_EQ(buffer->Stop(), DS_OK);
  EXPECT_TRUE(signalled(stopped));
  EXPECT_EQ(Status(buffer.Get()), 0u);
  AdvanceClock(100);
  EXPECT_EQ(ReadPosition(buffer.Get()), 323u);

  // Once: on from where it stopped to the end of the buffer, then it stops there.
  ASSERT_EQ(buffer->Start(0), DS_OK);
  EXPECT_EQ(Status(buffer.Get()), DSCBSTATUS_CAPTURING);
  AdvanceClock(100);
  EXPECT_EQ(Status(buffer.Get()), 0u);
  EXPECT_EQ(ReadPosition(buffer.Get()), 0u);
  EXPECT_TRUE(signalled(stopped));
  EXPECT_TRUE(signalled(half));
  EXPECT_TRUE(signalled(start));
  // Continues at generator byte 1323: the 100 ms while stopped consumed nothing.
  EXPECT_EQ(Read(buffer.Get(), 323, 677), Generated(1323, 677));
  EXPECT_EQ(Read(buffer.Get(), 0, 323), Generated(1000, 323));  // the second lap's bytes stay at the start
  for (HANDLE event : {half, start, stopped}) CloseHandle(event);
}

TEST_F(DSoundCapture, QueuedBytesArriveAsTheyComeAndAStallHoldsThemBack) {
  TComPtr<IDirectSoundCaptureBuffer> buffer;
  ASSERT_EQ(MakeCapture(800, Pcm(11025, 16, 2), buffer), DS_OK);
  THeadlessAudio& audio = HeadlessHost().Audio();
  THostAudioDevice device = Hooks->Device(buffer.Get());
  std::vector<BYTE> queued(600);
  // Values fall from 255 to 5 and repeat every 251 bytes, out of step with the 4-byte frames, so
  // lost or shifted bytes would show.
  for (std::size_t i = 0; i < queued.size(); ++i) queued[i] = BYTE(255 - i % 251);
  audio.QueueCapture(device, {queued.begin(), queued.begin() + 300});
  ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), DS_OK);
  AdvanceClock(100);  // room for 4410 bytes, but only 300 are there
  // Queued bytes replace the generator; when they run out the position simply waits.
  EXPECT_EQ(ReadPosition(buffer.Get()), 300u);

  audio.SetStalled(device, true);
  audio.QueueCapture(device, {queued.begin() + 300, queued.end()});
  AdvanceClock(100);
  EXPECT_EQ(ReadPosition(buffer.Get()), 300u);  // stalled: nothing arrives
  audio.SetStalled(device, false);
  AdvanceClock(5);  // 55 frames of 4 bytes
  // 300 + 55 * 4 = 520. The 100 ms spent stalled are not made up for; arrival goes on at the
  // device's rate.
  EXPECT_EQ(ReadPosition(buffer.Get()), 520u);
  AdvanceClock(100);
  // The last 80 queued bytes have come in; 600 is still below 800, so nothing has wrapped.
  EXPECT_EQ(ReadPosition(buffer.Get()), 600u % 800);
  EXPECT_EQ(Read(buffer.Get(), 0, 600), queued);
}

}  // namespace

// A PCM block may end before cbSize: a block of exactly its 16 bytes makes
// secondary and capture buffers and sets the primary format, and nothing
// past those bytes is read (the sanitizer build stops at a read beyond them).
TEST_F(DSoundCapture, PCMBlocksWithoutTheExtraSizeAreReadNoFurther) {
  const WAVEFORMATEX whole = Pcm(22050, 16, 2);
  // A heap block of exactly 16 bytes, two short of the full structure. The descriptions are filled
  // by hand because MakeBuffer and MakeCapture take the format by value, and that copy would
  // itself read past the block.
  auto* block = static_cast<WAVEFORMATEX*>(std::malloc(16));
  std::memcpy(block, &whole, 16);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = 400;
  desc.lpwfxFormat = block;
  TComPtr<IDirectSoundBuffer> secondary;
  EXPECT_EQ(Device->CreateSoundBuffer(&desc, secondary.Put(), nullptr), DS_OK);
  // PrimaryIn takes the format by reference, so the short block's own address reaches SetFormat.
  PrimaryIn(Device.Get(), *block);
  DSCBUFFERDESC captureDesc{};
  captureDesc.dwSize = sizeof captureDesc;
  captureDesc.dwBufferBytes = 400;
  captureDesc.lpwfxFormat = block;
  TComPtr<IDirectSoundCaptureBuffer> capture;
  EXPECT_EQ(Capture->CreateCaptureBuffer(&captureDesc, capture.Put(), nullptr), DS_OK);
  // Freed before the formats are read back, so the buffers must have kept their own copies.
  std::free(block);
  for (IUnknown* made : {static_cast<IUnknown*>(secondary.Get()), static_cast<IUnknown*>(capture.Get())}) {
    // Stops before the calls below would go through a null pointer.
    ASSERT_NE(made, nullptr);
  }
  WAVEFORMATEX read{};
  ASSERT_EQ(secondary->GetFormat(&read, sizeof read, nullptr), DS_OK);
  // `whole` has cbSize 0, so the comparison also checks that the field absent from the block reads
  // back as 0.
  EXPECT_EQ(std::memcmp(&read, &whole, sizeof read), 0) << "the block as a whole one, cbSize 0";
  read = {};
  ASSERT_EQ(capture->GetFormat(&read, sizeof read, nullptr), DS_OK);
  EXPECT_EQ(std::memcmp(&read, &whole, sizeof read), 0);
}

// DirectDrawCreate takes the pointer values 1 and 2 (DDCREATE_HARDWAREONLY,
// DDCREATE_EMULATIONONLY) in place of a GUID's address; handed to the sound
// entry points they name no driver and are not read.
TEST_F(DSoundCapture, DriverPointersThatAreNoGuidsAddressAreRefused) {
  for (std::uintptr_t value : {std::uintptr_t(1), std::uintptr_t(2)}) {
    const auto* guid = reinterpret_cast<const GUID*>(value);
    TComPtr<IDirectSound> device;
    // DSERR_INVALIDPARAM, unlike the DSERR_NODRIVER an unknown but readable GUID gets. Looking at
    // the pointed-to GUID would crash here, so the pointer value itself has to be checked first.
    EXPECT_EQ(Create(guid, device.Put(), nullptr), DSERR_INVALIDPARAM) << value;
    EXPECT_EQ(device, nullptr);
    TComPtr<IDirectSoundCapture> capture;
    EXPECT_EQ(CaptureCreate(guid, capture.Put(), nullptr), DSERR_INVALIDPARAM) << value;
    EXPECT_EQ(capture, nullptr);
  }
}
