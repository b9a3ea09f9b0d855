/*
 * Parses the demonstration programs' shared options and carries them out while the program runs.
 * The constructor registers the run in Running, through which the static Frame() finds it; Frame()
 * counts up to the limit, then has the files written and closes the form. Sound arrives
 * separately: the headless host's tap appends it to FSound until WriteOutputs takes the tap off
 * and saves it. End() and the destructor go through WriteOutputs too, so a run ended early still
 * leaves its sound file.
 */
#include "demos/DemoRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Streams.h"
#include "sound/Wave.h"
#include "platform/win32/WindowSurface.h"

namespace {

TDemoRun* Running = nullptr;

// Pixels of 0x00RRGGBB, `pitch` pixels a row, as a 24-bit bitmap file.
void WriteBitmap(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                 const std::string& fileName) {
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  for (std::int32_t y = 0; y < height; ++y) {
    // The pitch counts pixels, not bytes; a caller with a byte pitch divides it by 4 first.
    const std::uint32_t* from = pixels + std::size_t(y) * std::size_t(pitch);
    auto* to = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
    for (std::int32_t x = 0; x < width; ++x) {
      to[3 * x] = std::uint8_t(from[x]);            // blue
      to[3 * x + 1] = std::uint8_t(from[x] >> 8);   // green
      to[3 * x + 2] = std::uint8_t(from[x] >> 16);  // red
    }
  }
  bitmap->SaveToFile(fileName);
}

[[noreturn]] void Usage(const char* program, std::string_view ownOptions) {
  const std::string own = ownOptions.empty() ? "" : std::string(ownOptions) + " ";
  std::fprintf(stderr, "usage: %s %s[--frames N] [--screenshot FILE.bmp] [--sound-out FILE.wav] [--tone HZ]\n",
               program, own.c_str());
  std::exit(2);
}

// The frame count's timer, for forms without frames of their own: each tick
// is a frame.
class TFrameTicker : public TComponent {
  QK_CLASS(TFrameTicker, TComponent)
public:
  explicit TFrameTicker(TComponent* owner) : inherited(owner) {
    TTimer* timer = New<TTimer>(this);
    // At 16 ms a tick, --frames 60 ends after about a second (960 ms).
    timer->SetInterval(16);
    timer->SetOnTimer(Method<&TFrameTicker::Tick>(this));
  }

protected:
  ~TFrameTicker() override = default;

private:
  void Tick(TObject*) { TDemoRun::Frame(); }
};

}  // namespace

TDemoOptions ParseDemoOptions(int argc, char** argv, std::string_view ownOptions) {
  TDemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Every option takes a value, so an argument in last place is wrong whatever it is. In
    // "--frames 5 --tone", --tone is argument 3 of argc 4 and ends here, which keeps each
    // argv[++i] below inside the array.
    if (i + 1 >= argc) Usage(argv[0], ownOptions);
    if (arg == "--frames") {
      if (!TryStrToInt(argv[++i], options.Frames) || options.Frames < 1) Usage(argv[0], ownOptions);
    } else if (arg == "--screenshot") {
      options.Screenshot = argv[++i];
    } else if (arg == "--sound-out") {
      options.SoundOut = argv[++i];
    } else if (arg == "--tone") {
      char* end = nullptr;
      options.Tone = std::strtod(argv[++i], &end);
      // *end refuses trailing text such as "440x". The range is tested in the negative so that
      // NaN, for which both comparisons are false, is refused as well.
      if (*end || !(options.Tone > 0 && options.Tone < 20000)) Usage(argv[0], ownOptions);
    } else {
      Usage(argv[0], ownOptions);
    }
  }
  return options;
}

TDemoRun::TDemoRun(const TDemoOptions& options) : FOptions(options) {
  Running = this;
  // No one watches a run that ends by itself: what goes wrong ends it nonzero.
  if (options.Frames > 0 && Application && !Assigned(Application->OnException())) {
    Application->SetOnException(Method<&TDemoRun::ExceptionRaised>(this));
    FWatchingExceptions = true;
  }
  if (options.SoundOut.empty() && options.Tone == 0) return;
  if (Host().Name() != "headless") {
    std::fputs("--sound-out and --tone work on the headless host only (QK_HOST=headless)\n", stderr);
    std::exit(2);
  }
  THeadlessAudio& audio = HeadlessHost().Audio();
  if (options.Tone > 0) audio.SetCaptureTone(options.Tone);
  if (!options.SoundOut.empty()) {
    // The tap captures this object, so it must be taken off before the run is destroyed;
    // WriteOutputs does that.
    audio.SetOutputTap([this](THostAudioDevice, const THostAudioFormat& format, const std::uint8_t* data,
                              std::size_t bytes) { KeepSound(format, data, bytes); });
  }
}

TDemoRun::TDemoRun(TCustomForm* form, const TDemoOptions& options) : TDemoRun(options) { FForm = form; }

TDemoRun::~TDemoRun() {
  // Usually End() has run already, and FSoundWritten then keeps this second call from writing
  // again.
  End();
  if (FWatchingExceptions && Application) Application->SetOnException({});
  // A run created later may have taken the place, and must stay registered.
  if (Running == this) Running = nullptr;
}

int TDemoRun::End() {
  WriteOutputs(false);
  return FFailed ? 1 : 0;
}

void TDemoRun::ExceptionRaised(TObject*, const std::exception& e) {
  FFailed = true;
  Application->ShowException(e);
}

void TDemoRun::WriteOutputs(bool screenshot) {
  // Nothing may escape from here, as the destructor comes this way too and an exception leaving it
  // would terminate the program. If the screenshot throws, the sound is skipped in this call but
  // FSoundWritten is still false, so End() writes it later.
  try {
    if (screenshot && !FOptions.Screenshot.empty() && FForm) {
      WriteScreenshot(FOptions.Screenshot);
      std::fprintf(stderr, "the last frame is in %s\n", FOptions.Screenshot.c_str());
    }
    if (!FOptions.SoundOut.empty() && !FSoundWritten) {
      HeadlessHost().Audio().SetOutputTap({});
      WriteSound();
    }
  } catch (const std::exception& e) {
    FFailed = true;
    if (Application) {
      Application->ShowException(e);
    } else {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
}

void TDemoRun::TickFrames() {
  // Needs Watch() first: without a form nothing is made. The form owns the ticker, so no pointer
  // is kept.
  if (FForm && FOptions.Frames > 0) New<TFrameTicker>(FForm);
}

// A device in another format than the one before starts the sound anew.
void TDemoRun::KeepSound(const THostAudioFormat& format, const std::uint8_t* data, std::size_t bytes) {
  std::lock_guard lock(FSoundLock);
  // A wave file has a single format, so bytes in the old one could not stand beside the new.
  if (format != FSoundFormat) FSound.clear();
  FSoundFormat = format;
  FSound.insert(FSound.end(), data, data + bytes);
}

void TDemoRun::WriteSound() {
  if (FSoundWritten) return;
  // Set before the writing, so that a failure is reported once and not tried again by End() or the
  // destructor.
  FSoundWritten = true;
  std::lock_guard lock(FSoundLock);
  TOwned<TWaveFileStream> file = NewOwned<TWaveFileStream>(FOptions.SoundOut, fmCreate);
  file->SetPCMFormat(FSoundFormat.SampleRate, FSoundFormat.Bits, FSoundFormat.Channels);
  file->Open(true);
  if (!FSound.empty()) file->WriteBuffer(FSound.data(), std::int32_t(FSound.size()));
  std::fprintf(stderr, "the sound played is in %s\n", FOptions.SoundOut.c_str());
}

void TDemoRun::Frame() {
  TDemoRun* run = Running;
  if (!run || run->FDone) return;
  ++run->FShown;
  // With --frames 3 the first two calls return here and the third goes on; with 0 frames are only
  // counted.
  if (run->FOptions.Frames == 0 || run->FShown < run->FOptions.Frames) return;
  // Set first, so that a frame shown while the files are written or the form closes is ignored.
  run->FDone = true;
  // The run ends whether or not its files could be written.
  run->WriteOutputs(true);
  if (run->FForm) run->FForm->Close();
}

void TDemoRun::WriteScreenshot(const std::string& fileName) {
  // What the headless host was last shown of the window is what a screen
  // would show (a full-screen frame and its gamma ramp too); elsewhere the
  // window's own picture.
  if (Host().Name() == "headless") {
    const THeadlessHost::TWindowState* state = HeadlessHost().Window(GetHostWindow(FForm->Handle()));
    if (state && !state->Pixels.empty()) {
      WriteBitmap(state->Pixels.data(), state->Width, state->Height, state->Width, fileName);
      return;
    }
  }
  TWindowPicture picture;
  if (!GetWholeWindowPicture(FForm->Handle(), picture) || !picture.Pixels) return;
  // Pitch is in bytes here, four to a pixel: 1280 becomes 320.
  WriteBitmap(picture.Pixels, picture.Width, picture.Height, picture.Pitch / 4, fileName);
}
