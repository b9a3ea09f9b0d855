// The capture stream over the DirectSound stand-in's capture devices on the
// headless host, on the virtual clock.

#include "sound/SoundCapture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "sound/QKSounds.h"
#include "sound/tests/LibraryPath.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes Generated(std::uint64_t from, std::uint64_t count) {
  TBytes bytes;
  for (std::uint64_t k = from; k < from + count; ++k) bytes.push_back(THeadlessAudio::GeneratedByte(k));
  return bytes;
}

std::vector<THostAudioFormat> ClassicCaptureFormats() {
  std::vector<THostAudioFormat> formats;
  for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
    for (std::uint16_t bits : {8, 16}) {
      for (std::uint16_t channels : {1, 2}) formats.push_back({rate, bits, channels});
    }
  }
  return formats;
}

struct TFormat {
  std::int32_t Rate, Bits, Channels;
  bool operator==(const TFormat&) const = default;
};

std::vector<TFormat> Listed(TSoundCaptureStream* stream) {
  std::vector<TFormat> formats;
  TSoundCaptureFormats* list = stream->SupportedFormats();
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    TSoundCaptureFormat* f = list->Items(i);
    formats.push_back({f->SamplesPerSec(), f->BitsPerSample(), f->Channels()});
  }
  return formats;
}

// The buffer-filled handler: reads what is there, then runs Then.
class TFilledListener : public TObject {
  QK_CLASS(TFilledListener, TObject)
public:
  TSoundCaptureStream* Stream = nullptr;
  std::vector<std::int32_t> Filled;  // FilledSize at each call
  std::vector<TObject*> Senders;
  TBytes Bytes;
  std::function<void()> Then;
  std::vector<std::string> Shown;  // what the application's exception display got
  std::function<void()> ThenShown;

  TNotifyEvent Event() { return Method<&TFilledListener::BufferFilled>(this); }
  TNotifyEvent Other() { return Method<&TFilledListener::OtherHandler>(this); }
  void ShowException(TObject*, const std::exception& e) {
    Shown.push_back(e.what());
    if (ThenShown) ThenShown();
  }

protected:
  ~TFilledListener() override = default;

private:
  void BufferFilled(TObject* sender) {
    Senders.push_back(sender);
    std::int32_t n = Stream->FilledSize();
    Filled.push_back(n);
    std::size_t at = Bytes.size();
    Bytes.resize(at + std::size_t(n));
    Stream->ReadBuffer(Bytes.data() + at, n);
    if (Then) Then();
  }
  void OtherHandler(TObject* sender) { BufferFilled(sender); }
};

// Every test runs on the headless host and the virtual clock and ends with
// no DirectSound object alive and the default capture device back.
class SoundCaptureTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    StartUnits(false);
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    Listener = NewOwned<TFilledListener>();
  }
  void TearDown() override {
    Stream.reset();
    Listener.reset();
    ClearInjectedFailures();
    HeadlessHost().Audio().SetCaptures({{"Headless capture", ClassicCaptureFormats()}});
    FUnits.reset();
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // The sound unit, with the application when asked; no thread may run.
  void StartUnits(bool withApplication) {
    FUnits.reset();
    if (withApplication) {
      FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKSoundsUnit});
      Application->SetOnException(Method<&TFilledListener::ShowException>(Listener.get()));
    } else {
      FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
    }
  }
  // A stream on the default device set to capture in the format.
  TSoundCaptureStream* MakeStream(std::int32_t rate, std::int32_t bits, std::int32_t channels,
                                  std::int32_t bufferLength = 1000) {
    Stream = NewOwned<TSoundCaptureStream>(nullptr);
    Listener->Stream = Stream.get();
    std::int32_t index = Stream->SupportedFormats()->IndexOf(rate, bits, channels);
    EXPECT_GE(index, 0);
    Stream->SetCaptureFormat(index);
    Stream->SetBufferLength(bufferLength);
    return Stream.get();
  }
  THostAudioDevice Device() const { return FHooks->Device(Stream->CaptureBuffer()); }
  DWORD CaptureBufferBytes() const {
    DSCBCAPS caps{};
    caps.dwSize = sizeof(caps);
    EXPECT_EQ(Stream->CaptureBuffer()->GetCaps(&caps), DS_OK);
    return caps.dwBufferBytes;
  }
  TBytes Read(std::int32_t count) {
    TBytes bytes(std::size_t(count), 0xEE);
    Stream->ReadBuffer(bytes.data(), count);
    return bytes;
  }
  // Runs the worker's next synchronised call (a poll, or its end notice).
  static void RunWorkerCall() { ASSERT_TRUE(CheckSynchronize(INFINITE)); }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  TOwned<TSoundCaptureStream> Stream;
  TOwned<TFilledListener> Listener;
};

TEST_F(SoundCaptureTest, HandsOutTheDevicesBytesInOrderRoundTheBuffer) {
  MakeStream(8000, 8, 1);  // 8000 bytes, one second
  Stream->Start();
  ASSERT_TRUE(Stream->Capturing());
  EXPECT_EQ(CaptureBufferBytes(), 8000u);
  EXPECT_EQ(Stream->GetSize(), -1);
  std::uint64_t k = 0;
  // 700 ms at a time: reads begin and end all over the buffer, and some
  // cross its end (two regions).
  for (int round = 0; round < 6; ++round) {
    AdvanceClock(700);
    ASSERT_EQ(Stream->FilledSize(), 5600) << round;
    EXPECT_EQ(Read(5600), Generated(k, 5600)) << round;
    k += 5600;
    EXPECT_EQ(Stream->FilledSize(), 0);
  }
  EXPECT_EQ(Stream->Position(), -1);  // the position of an unknown length is not used

  // 4000 asked, 2500 there: they are copied, then the rest comes in 50 ms steps.
  Stream->Start();  // a new device: the generator starts again
  HeadlessHost().Audio().QueueCapture(Device(), Generated(500, 2500));
  AdvanceClock(500);
  ASSERT_EQ(Stream->FilledSize(), 2500);
  HeadlessHost().Audio().UseGenerator(Device());  // its own bytes from 0 on
  std::uint64_t before = ClockMilliseconds();
  TBytes bytes = Read(4000);
  EXPECT_EQ(ClockMilliseconds() - before, 200u);  // 1500 bytes at 8 a millisecond: four steps
  TBytes expected = Generated(500, 2500);
  TBytes rest = Generated(0, 1500);
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(Stream->FilledSize(), 100);  // what the last step brought beyond the request
}

TEST_F(SoundCaptureTest, ARefusedLockGivesSilenceAndLeavesTheBytes) {
  struct TCase {
    std::int32_t Bits;
    std::uint8_t Silence;
  } cases[] = {{8, 128}, {16, 0}};
  for (const TCase& c : cases) {
    MakeStream(8000, c.Bits, 1);
    Stream->Start();
    AdvanceClock(100);
    InjectFailure("IDirectSoundCaptureBuffer::Lock", DSERR_GENERIC);
    EXPECT_EQ(Read(300), TBytes(300, c.Silence)) << c.Bits;
    EXPECT_EQ(Read(300), Generated(0, 300)) << c.Bits;
  }
}

TEST_F(SoundCaptureTest, ListsTheFormatsTheDeviceAcceptsInProbingOrder) {
  HeadlessHost().Audio().SetCaptures({{"Microphone", {{22050, 16, 1}, {22050, 16, 2}}}});
  MakeStream(22050, 16, 2);
  EXPECT_EQ(Listed(Stream.get()), (std::vector<TFormat>{{22050, 16, 1}, {22050, 16, 2}}));
  EXPECT_EQ(Stream->SupportedFormats()->IndexOf(22050, 16, 2), 1);
  EXPECT_EQ(Stream->SupportedFormats()->IndexOf(22050, 8, 1), -1);
  EXPECT_EQ(Stream->SupportedFormats()->IndexOf(16, 22050, 1), -1);

  // The probing order, rate outermost: 56 combinations, of which the
  // stand-in records the 8 and 16-bit ones.
  std::vector<TFormat> probes;
  for (std::int32_t rate : {8000, 11025, 22050, 33075, 44100, 48000, 96000}) {
    for (std::int32_t bits : {8, 16, 24, 32}) {
      for (std::int32_t channels : {1, 2}) probes.push_back({rate, bits, channels});
    }
  }
  ASSERT_EQ(probes.size(), 56u);
  HeadlessHost().Audio().SetCaptures({{"Any", {}}});
  // The first k probes refused: what is left are the accepted formats
  // after the k-th combination, so each one's place in the order shows.
  for (std::size_t k = 0; k <= probes.size(); ++k) {
    InjectFailure("IDirectSoundCapture::CreateCaptureBuffer", DSERR_GENERIC, int(k));
    Stream = NewOwned<TSoundCaptureStream>(nullptr);
    std::vector<TFormat> expected;
    for (std::size_t i = k; i < probes.size(); ++i) {
      if (probes[i].Bits <= 16) expected.push_back(probes[i]);
    }
    EXPECT_EQ(Listed(Stream.get()), expected) << k;
  }
  EXPECT_EQ(Listed(Stream.get()).size(), 0u);
  ASSERT_EQ(InjectedFailure("IDirectSoundCapture::CreateCaptureBuffer"), S_OK) << "more than 56 probes";
  // One refusal more than there are combinations is left over for the next stream.
  InjectFailure("IDirectSoundCapture::CreateCaptureBuffer", DSERR_GENERIC, 57);
  Stream = NewOwned<TSoundCaptureStream>(nullptr);
  EXPECT_EQ(InjectedFailure("IDirectSoundCapture::CreateCaptureBuffer"), DSERR_GENERIC);
  EXPECT_EQ(InjectedFailure("IDirectSoundCapture::CreateCaptureBuffer"), S_OK);
}

TEST_F(SoundCaptureTest, TheBufferHoldsBufferLengthOfTheFormatAndAtLeast8000Bytes) {
  struct TCase {
    TFormat Format;
    std::int32_t Length;
    DWORD Bytes;
  } cases[] = {
      {{8000, 8, 1}, 1000, 8000},    {{44100, 16, 2}, 1000, 176400}, {{8000, 8, 1}, 0, 8000},
      {{22050, 8, 1}, 100, 8000},    {{22050, 16, 2}, 100, 8820},    {{8000, 16, 1}, 5000, 80000},
      {{44100, 16, 2}, 53, 9352},  // 9349.2 bytes, made whole blocks
  };
  for (const TCase& c : cases) {
    MakeStream(c.Format.Rate, c.Format.Bits, c.Format.Channels, c.Length);
    Stream->Start();
    EXPECT_EQ(CaptureBufferBytes(), c.Bytes) << c.Format.Rate << " " << c.Length;
    const WAVEFORMATEX* format = Stream->Format();
    EXPECT_EQ(Stream->FormatSize(), 18);
    EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format->nSamplesPerSec, DWORD(c.Format.Rate));
    EXPECT_EQ(format->wBitsPerSample, c.Format.Bits);
    EXPECT_EQ(format->nChannels, c.Format.Channels);
    EXPECT_EQ(format->nBlockAlign, c.Format.Bits / 8 * c.Format.Channels);
  }
  Stream->SetBufferLength(-5);
  EXPECT_EQ(Stream->BufferLength(), 0);
}

TEST_F(SoundCaptureTest, AFailedStartLeavesTheStreamStopped) {
  MakeStream(8000, 8, 1);
  std::int32_t count = Stream->SupportedFormats()->Count();
  for (std::int32_t index : {count, -1}) {
    Stream->SetCaptureFormat(index);
    EXPECT_EQ(MessageOf<EListError>([&] { Stream->Start(); }), Format(RTLConsts::SListIndexError, {index}));
    EXPECT_FALSE(Stream->Capturing());
    EXPECT_EQ(Stream->CaptureBuffer(), nullptr);
    // Reading starts the capture, and fails the same way.
    EXPECT_EQ(MessageOf<EListError>([&] { Read(10); }), Format(RTLConsts::SListIndexError, {index}));
    EXPECT_FALSE(Stream->Capturing());
  }
  Stream->SetCaptureFormat(0);
  Stream->SetOnFilledBuffer(Listener->Event());
  InjectFailure("IDirectSoundCapture::CreateCaptureBuffer", DSERR_BADFORMAT);
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Stream->Start(); }), "Sound Capture Buffer cannot be made");
  EXPECT_FALSE(Stream->Capturing());
  EXPECT_EQ(Stream->FilledSize(), 0);
  Stream->Start();
  EXPECT_TRUE(Stream->Capturing());
}

TEST_F(SoundCaptureTest, StartingAgainDropsTheOldBufferAndReadingRestartsAfterStop) {
  MakeStream(8000, 8, 1);
  Stream->Start();
  THostAudioDevice firstDevice = Device();
  AdvanceClock(100);
  ASSERT_EQ(Stream->FilledSize(), 800);
  Stream->Start();
  EXPECT_NE(Device(), firstDevice);
  EXPECT_FALSE(HeadlessHost().Audio().IsOpen(firstDevice));
  EXPECT_EQ(Stream->FilledSize(), 0);

  // After Stop, a read captures again in the format and length set now.
  Stream->Stop();
  EXPECT_FALSE(Stream->Capturing());
  EXPECT_EQ(Stream->CaptureBuffer(), nullptr);
  Stream->Stop();  // nothing
  Stream->SetCaptureFormat(Stream->SupportedFormats()->IndexOf(22050, 16, 2));
  Stream->SetBufferLength(100);
  EXPECT_EQ(Read(8), Generated(0, 8));  // nothing there at first: one 50 ms step
  EXPECT_TRUE(Stream->Capturing());
  EXPECT_EQ(CaptureBufferBytes(), 8820u);
  EXPECT_EQ(Stream->Format()->nSamplesPerSec, 22050u);
}

TEST_F(SoundCaptureTest, AStalledDeviceEndsTheReadAfterTwiceTheBufferLength) {
  struct TCase {
    TFormat Format;
    std::int32_t Length;
    std::uint64_t Patience;  // ms without a byte before the read gives up
  } cases[] = {
      {{8000, 8, 1}, 1000, 2000},
      {{8000, 8, 1}, 3000, 6000},
      {{44100, 16, 2}, 100, 1000},  // never below a second
  };
  for (const TCase& c : cases) {
    MakeStream(c.Format.Rate, c.Format.Bits, c.Format.Channels, c.Length);
    Stream->Start();
    AdvanceClock(50);
    std::int32_t ready = Stream->FilledSize();
    HeadlessHost().Audio().SetStalled(Device(), true);
    std::uint64_t before = ClockMilliseconds();
    EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Read(ready + 400); }), "Sound Capture Buffer delivers no data")
        << c.Length;
    EXPECT_EQ(ClockMilliseconds() - before, c.Patience) << c.Length;
    // The capture goes on once the device does.
    EXPECT_TRUE(Stream->Capturing());
    HeadlessHost().Audio().SetStalled(Device(), false);
    AdvanceClock(10);
    std::int32_t frameBytes = c.Format.Bits / 8 * c.Format.Channels;
    std::int32_t more = Stream->FilledSize();
    EXPECT_EQ(more, c.Format.Rate / 100 * frameBytes) << c.Length;
    EXPECT_EQ(Read(more), Generated(std::uint64_t(ready), std::uint64_t(more))) << c.Length;
  }
}

TEST_F(SoundCaptureTest, AnUnreadableCursorEndsTheReadToo) {
  MakeStream(8000, 8, 1);
  Stream->Start();
  AdvanceClock(100);
  InjectFailure("IDirectSoundCaptureBuffer::GetCurrentPosition", DSERR_GENERIC, INT_MAX);
  EXPECT_EQ(Stream->FilledSize(), 0);
  std::uint64_t before = ClockMilliseconds();
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Read(10); }), "Sound Capture Buffer delivers no data");
  EXPECT_EQ(ClockMilliseconds() - before, 2000u);
  // Two seconds unseen: the device has gone round the buffer meanwhile.
  InjectFailure("IDirectSoundCaptureBuffer::GetCurrentPosition", S_OK, 0);
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Read(10); }), "Sound Capture Buffer overran");
  AdvanceClock(10);
  EXPECT_EQ(Read(80), Generated(16800, 80));  // 2.1 seconds of bytes went by
}

TEST_F(SoundCaptureTest, AnOverrunDropsTheOverwrittenBytesAndIsReportedOnce) {
  MakeStream(8000, 8, 1);  // one second of buffer
  Stream->Start();
  AdvanceClock(300);
  EXPECT_EQ(Read(2400), Generated(0, 2400));

  // Just under a buffer's length: nothing is lost.
  AdvanceClock(999);
  EXPECT_EQ(Stream->FilledSize(), 7992);
  EXPECT_EQ(Read(7992), Generated(2400, 7992));

  // A buffer's length and more: the device wrote over everything not read.
  AdvanceClock(1201);  // 9608 bytes: the cursor is 1608 bytes past the read offset
  EXPECT_EQ(Stream->FilledSize(), 0);
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Read(100); }), "Sound Capture Buffer overran");
  EXPECT_TRUE(Stream->Capturing());
  AdvanceClock(100);
  EXPECT_EQ(Read(800), Generated(2400 + 7992 + 9608, 800));  // once: reading goes on

  // Found by the read itself.
  AdvanceClock(1000);
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Read(100); }), "Sound Capture Buffer overran");
  EXPECT_EQ(Stream->FilledSize(), 0);
  AdvanceClock(1000);
  EXPECT_EQ(Stream->FilledSize(), 0);  // found, not raised
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Read(100); }), "Sound Capture Buffer overran");

  // A restart forgets an overrun not yet reported.
  AdvanceClock(1000);
  EXPECT_EQ(Stream->FilledSize(), 0);
  Stream->Start();
  AdvanceClock(10);
  EXPECT_EQ(Read(80), Generated(0, 80));
}

TEST_F(SoundCaptureTest, MissingCaptureSupportOrDeviceIsReported) {
  {
    FUnits.reset();  // the loader forgets the libraries it had
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
    TLibraryPath path(QK_OLD_DSOUND_DIR);
    EXPECT_EQ(MessageOf<EDirectXError>([] { Free(New<TSoundCaptureStream>(nullptr)); }), "Necessary since DirectX 5");
    EXPECT_EQ(MessageOf<EDirectXError>([] { TSoundCaptureStream::Drivers(); }), "Necessary since DirectX 5");
  }
  FUnits.reset();
  FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
  EXPECT_EQ(TSoundCaptureStream::Drivers(), SoundCaptureDrivers());
  GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Free(New<TSoundCaptureStream>(&unknown)); }),
            "DirectSoundCapture cannot be initialized");
  // Pointer values in place of a GUID's address (DirectDrawCreate's 1 and 2)
  // name no device and are not read.
  for (std::uintptr_t value : {std::uintptr_t(1), std::uintptr_t(2)}) {
    const auto* special = reinterpret_cast<const GUID*>(value);
    EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([&] { Free(New<TSoundCaptureStream>(special)); }),
              "DirectSoundCapture cannot be initialized")
        << value;
  }
  HeadlessHost().Audio().SetCaptures({});
  EXPECT_EQ(MessageOf<ESoundCaptureStreamError>([] { Free(New<TSoundCaptureStream>(nullptr)); }),
            "DirectSoundCapture cannot be initialized");
}

TEST_F(SoundCaptureTest, TheHandlerIsCalledOnTheMainThreadWhileBytesWait) {
  MakeStream(8000, 8, 1);
  Stream->SetOnFilledBuffer(Listener->Event());
  EXPECT_EQ(Stream->OnFilledBuffer(), Listener->Event());
  Stream->Start();
  // Each poll comes 50 ms after the last: 400 bytes each time.
  for (int i = 0; i < 5; ++i) RunWorkerCall();
  EXPECT_EQ(Listener->Filled, std::vector<std::int32_t>(5, 400));
  EXPECT_EQ(Listener->Senders, std::vector<TObject*>(5, Stream.get()));
  EXPECT_EQ(Listener->Bytes, Generated(0, 2000));

  // Nil while capturing: the thread ends (a poll it had queued may still
  // run while it is waited for) and the capture goes on.
  Stream->SetOnFilledBuffer(nullptr);
  std::size_t calls = Listener->Filled.size();
  EXPECT_LE(calls, 6u);
  EXPECT_TRUE(Stream->Capturing());
  AdvanceClock(100);
  EXPECT_FALSE(CheckSynchronize());
  std::uint64_t k = Listener->Bytes.size();
  EXPECT_EQ(Read(800), Generated(k, 800));
  EXPECT_EQ(Listener->Filled.size(), calls);

  // A handler while capturing starts a thread; it reads on from where Read left.
  Stream->SetOnFilledBuffer(Listener->Other());
  RunWorkerCall();
  ASSERT_EQ(Listener->Filled.size(), calls + 1);
  std::int32_t n = Listener->Filled.back();
  EXPECT_GT(n, 0);
  EXPECT_EQ(TBytes(Listener->Bytes.end() - n, Listener->Bytes.end()), Generated(k + 800, std::uint64_t(n)));
  Stream->Stop();
  EXPECT_FALSE(CheckSynchronize());
}

TEST_F(SoundCaptureTest, WithoutBufferLengthTheThreadPollsWithoutWaiting) {
  MakeStream(8000, 8, 1, 0);
  Stream->SetOnFilledBuffer(Listener->Event());
  Stream->Start();
  std::uint64_t before = ClockMilliseconds();
  for (int i = 0; i < 3; ++i) RunWorkerCall();  // nothing there: the handler is not called
  EXPECT_EQ(ClockMilliseconds(), before);
  EXPECT_TRUE(Listener->Filled.empty());
  AdvanceClock(10);
  RunWorkerCall();
  EXPECT_EQ(Listener->Filled, std::vector<std::int32_t>{80});
}

TEST_F(SoundCaptureTest, AFailingHandlerEndsTheCaptureAndIsShown) {
  for (bool withApplication : {false, true}) {
    StartUnits(withApplication);
    MakeStream(8000, 8, 1);
    Listener->Then = [] { throw EConvertError("boom"); };
    Stream->SetOnFilledBuffer(Listener->Event());
    Stream->Start();
    RunWorkerCall();  // the handler raises
    EXPECT_TRUE(Stream->Capturing());
    RunWorkerCall();  // the end notice
    EXPECT_FALSE(Stream->Capturing());
    EXPECT_EQ(Stream->CaptureBuffer(), nullptr);
    EXPECT_EQ(Listener->Shown, withApplication ? std::vector<std::string>{"boom"} : std::vector<std::string>{});
    // The handler stays: the next Start polls again.
    Listener->Then = nullptr;
    Stream->Start();
    RunWorkerCall();
    EXPECT_EQ(Listener->Filled.size(), 2u);
    Stream.reset();
    Listener->Filled.clear();
  }
}

TEST_F(SoundCaptureTest, StopWaitsForAThreadWhoseEndNoticeIsPending) {
  MakeStream(8000, 8, 1);
  Listener->Then = [] { throw EConvertError("boom"); };
  Stream->SetOnFilledBuffer(Listener->Event());
  Stream->Start();
  RunWorkerCall();  // the thread ends; its end notice waits for the main thread
  Stream->Stop();   // runs the end notice while it waits for the thread
  EXPECT_FALSE(Stream->Capturing());
  EXPECT_FALSE(CheckSynchronize());

  // Replacing the handler of a thread that is ending keeps the capture.
  Stream->Start();
  RunWorkerCall();
  Listener->Then = nullptr;
  Stream->SetOnFilledBuffer(Listener->Other());
  EXPECT_TRUE(Stream->Capturing());
  RunWorkerCall();
  EXPECT_EQ(Listener->Filled.size(), 3u);
  // And freeing the stream frees its thread.
  Stream.reset();
  EXPECT_FALSE(CheckSynchronize());
}

// The handler runs inside the thread's poll, so that thread cannot be
// waited for there: it is let go and ends by itself.
TEST_F(SoundCaptureTest, TheHandlerMayStopOrFreeTheStream) {
  MakeStream(8000, 8, 1);
  Stream->SetOnFilledBuffer(Listener->Event());
  Listener->Then = [this] { Stream->Stop(); };
  Stream->Start();
  RunWorkerCall();
  EXPECT_FALSE(Stream->Capturing());
  RunWorkerCall();  // its end notice, which leaves the stream alone
  EXPECT_FALSE(Stream->Capturing());
  EXPECT_EQ(Listener->Filled.size(), 1u);

  Listener->Then = [this] { Stream.reset(); };
  Stream->Start();
  RunWorkerCall();
  EXPECT_EQ(Stream.get(), nullptr);
  RunWorkerCall();  // the end notice
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_EQ(Listener->Filled.size(), 2u);
}

TEST_F(SoundCaptureTest, TheExceptionDisplayMayStopTheStream) {
  StartUnits(true);
  MakeStream(8000, 8, 1);
  Listener->Then = [] { throw EConvertError("boom"); };
  Listener->ThenShown = [this] { Stream->Stop(); };
  Stream->SetOnFilledBuffer(Listener->Event());
  Stream->Start();
  RunWorkerCall();  // raises, is shown, and the display stops the stream
  EXPECT_FALSE(Stream->Capturing());
  EXPECT_EQ(Listener->Shown, std::vector<std::string>{"boom"});
  RunWorkerCall();  // the end notice
  EXPECT_FALSE(CheckSynchronize());
}

TEST_F(SoundCaptureTest, ManyStartsAndStopsWithAHandler) {
  MakeStream(8000, 8, 1);
  Stream->SetOnFilledBuffer(Listener->Event());
  for (int i = 0; i < 300; ++i) {
    Stream->Start();
    if (i % 10 == 0) RunWorkerCall();
    if (i % 2 == 0) Stream->Stop();
  }
  Stream.reset();
  // One poll each tenth time; a thread stopped later may have run one more.
  EXPECT_GE(Listener->Filled.size(), 30u);
  EXPECT_FALSE(CheckSynchronize());
}

}  // namespace
