// The wave editor, driven through its real events while it is shown
// modally: clicks and keys injected into its window on the headless host,
// scripted answers to its file dialogs, and the test played through the
// DirectSound stand-in on the headless audio device and the virtual clock.
// The wave files come from sox, or are crafted bytes for what no tool
// writes.

#include "design/QKWaveEdit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "sound/tests/SoxRun.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using TEditor = TVantrelWaveEditForm;
using TStep = std::function<void(TEditor&)>;

// --- wave files, byte by byte

// The id, the body's size, the body and a pad byte after an odd body.
TBytes Chunk(std::string_view id, const TBytes& body) {
  TBytes chunk(8 + body.size() + body.size() % 2, 0);
  std::copy(id.begin(), id.end(), chunk.begin());
  PutLE<std::uint32_t>(chunk.data() + 4, std::uint32_t(body.size()));
  std::copy(body.begin(), body.end(), chunk.begin() + 8);
  return chunk;
}

// A PCM "fmt " chunk; avgBytes -1 gives the true rate of bytes.
TBytes FormatChunk(WORD channels, DWORD rate, WORD bits, std::int64_t avgBytes = -1) {
  TBytes body(16);
  const WORD align = WORD(channels * (bits / 8));
  PutLE<std::uint16_t>(body.data(), WAVE_FORMAT_PCM);
  PutLE<std::uint16_t>(body.data() + 2, channels);
  PutLE<std::uint32_t>(body.data() + 4, rate);
  PutLE<std::uint32_t>(body.data() + 8, avgBytes < 0 ? rate * align : DWORD(avgBytes));
  PutLE<std::uint16_t>(body.data() + 12, align);
  PutLE<std::uint16_t>(body.data() + 14, bits);
  return Chunk("fmt ", body);
}

TBytes Riff(const std::vector<TBytes>& chunks) {
  TBytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const TBytes& chunk : chunks) riff.insert(riff.end(), chunk.begin(), chunk.end());
  PutLE<std::uint32_t>(riff.data() + 4, std::uint32_t(riff.size() - 8));
  return riff;
}

// Bytes that are never silence: 1 + (i * 7) % 250.
TBytes Pattern(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(1 + (i * 7) % 250);
  return bytes;
}

// Text long enough for a RIFF header, without one.
TBytes NotAWave() {
  const std::string text = "not a wave file";
  return TBytes(text.begin(), text.end());
}

TBytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TBytes WaveData(TWave* wave) {
  const auto* data = static_cast<const std::uint8_t*>(wave->Data());
  return TBytes(data, data + wave->Size());
}

// The glyph's pixels, to tell the play glyph from the stop glyph.
std::vector<TColor> PixelsOf(TBitmap* bitmap) {
  std::vector<TColor> pixels;
  for (std::int32_t y = 0; y < bitmap->Height(); ++y)
    for (std::int32_t x = 0; x < bitmap->Width(); ++x) pixels.push_back(bitmap->Canvas()->Pixels(x, y));
  return pixels;
}

// --- what the dialog shows

struct TShown {
  std::string Length, Frequency, Type, Size;
  bool Test, Bar, Clear, Save;
  bool operator==(const TShown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TShown& s) {
  return out << "'" << s.Length << "' '" << s.Frequency << "' '" << s.Type << "' '" << s.Size << "' Test " << s.Test
             << " bar " << s.Bar << " Clear " << s.Clear << " Save " << s.Save;
}
TShown Shown(TEditor& w) {
  return {w.LengthValueLabel->Caption(), w.FrequencyValueLabel->Caption(), w.TypeValueLabel->Caption(),
          w.SizeValueLabel->Caption(),   w.TestButton->Enabled(),          w.TrackBar->Enabled(),
          w.ClearButton->Enabled(),      w.SaveButton->Enabled()};
}
const TShown kEmpty{"0 sec", "0Hz", "0bit Mono", "0 bytes", false, false, false, false};

// Keeps what the editor's device played when the sound component lets the
// device go.
class TPlayedListener : public TObject {
  QK_CLASS(TPlayedListener, TObject)
public:
  explicit TPlayedListener(const TDSoundTestHooks& hooks) : FHooks(hooks) {}
  TQKSoundNotifyEvent Event() { return Method<&TPlayedListener::Notify>(this); }
  TBytes Played;

protected:
  ~TPlayedListener() override = default;

private:
  void Notify(TCustomQKSound* sound, TQKSoundNotifyType type) {
    if (type != dsntFinalize) return;
    HeadlessHost().Audio().Update();
    Played = HeadlessHost().Audio().Played(FHooks.Device(TDirectSound::IDSound(sound->DSound())));
  }
  const TDSoundTestHooks& FHooks;
};

// A stream over the handed wave that notes, as it goes, whether the
// editor's test still had it.
class TWatchedStream : public TWaveObjectStream {
  QK_CLASS(TWatchedStream, TWaveObjectStream)
public:
  TWatchedStream(TWave* wave, const TEditor& editor, bool& stillPlayed)
      : TWaveObjectStream(wave), FEditor(editor), FStillPlayed(stillPlayed) {}
  void BeforeDestruction() override {
    FStillPlayed = FEditor.AudioStream != nullptr;
    inherited::BeforeDestruction();
  }

protected:
  ~TWatchedStream() override = default;

private:
  const TEditor& FEditor;
  bool& FStillPlayed;
};

// The editor on the headless host over the DirectSound stand-in, whose
// output device records what it plays. Every test ends with no DirectSound
// object alive.
class WaveEditTest : public HeadlessFormTest<TEditor> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    HeadlessHost().Audio().SetRecording(true);
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKWaveEditUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    std::string pattern = (std::filesystem::temp_directory_path() / "wave_edit_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    Wave = NewOwned<TWave>();
    BoxesBefore = HeadlessHost().MessageBoxes().size();
  }
  void TearDown() override {
    ClearModalActions();
    ClearFileDialogAnswers();
    ClearInjectedFailures();
    Wave.reset();
    FUnits.reset();
    HeadlessHost().Audio().SetRecording(false);
    UseRealClock();
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // Shows the editor for Wave with the steps queued for its modal loop; the
  // last step closes it. The editor is the caller's afterwards.
  TOwned<TEditor> Run(const std::vector<TStep>& steps) {
    TOwned<TEditor> form(New<TEditor>(Application));
    FForm = form.get();
    form->Wave = Wave.get();
    for (const TStep& step : steps) Queue(step);
    QueueModalAction([](TCustomForm& f) {
      ADD_FAILURE() << "no step closed the editor";
      f.Close();
    });
    form->ShowModal();
    EXPECT_EQ(QueuedModalActions(), 1u) << "the editor closed before its steps ran";
    ClearModalActions();
    return form;
  }
  void Queue(const TStep& step) {
    QueueModalAction([step](TCustomForm& f) { step(dynamic_cast<TEditor&>(f)); });
  }
  // Lets the clock run in the timer's steps of 50 ms, the messages handled
  // after each, until `done` holds or `limit` steps have passed.
  static bool RunClock(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) {
      AdvanceClock(50);
      Application->ProcessMessages();
    }
    return done();
  }

  // A click of which only the mouse messages are handled: the stream's
  // thread, which waits for the main thread's loop, gets no turn meanwhile
  // and so moves the clock on once at most.
  void ClickAlone(TControl* control) {
    TCustomForm* form = GetParentForm(control);
    const TPoint screen = control->ClientToScreen(Point(5, 5));
    RECT window;
    GetWindowRect(form->Handle(), &window);
    for (THostEvent::TKind kind : {THostEvent::MouseDown, THostEvent::MouseUp}) {
      THostEvent event{kind};
      event.Button = 1;
      event.X = screen.X - window.Left;
      event.Y = screen.Y - window.Top;
      event.Window = Host(form);
      HeadlessHost().Inject(event);
      MSG message;
      while (PeekMessageA(&message, nullptr, WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) DispatchMessageA(&message);
    }
  }

  // The file dialog is answered with the name, then the button clicked.
  void Load(TEditor& w, const std::filesystem::path& path) {
    QueueFileDialogAnswer(path.string());
    ClickOn(w.LoadButton);
  }
  void Save(TEditor& w, const std::filesystem::path& path) {
    QueueFileDialogAnswer(path.string());
    ClickOn(w.SaveButton);
  }
  // The message boxes shown since the test started.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    const auto& boxes = HeadlessHost().MessageBoxes();
    for (std::size_t i = BoxesBefore; i < boxes.size(); ++i) texts.push_back(boxes[i].Text);
    return texts;
  }
  // A sine of `seconds` written by sox with its format options ("-r 22050 -b 16 -c 1").
  std::filesystem::path Sox(const std::string& name, const std::string& options, const std::string& seconds) {
    std::filesystem::path path = Dir / name;
    EXPECT_TRUE(SoxFound()) << "the tests read files sox writes";
    EXPECT_EQ(RunSox("-n " + options + " '" + path.string() + "' synth " + seconds + " sine 440"), "") << name;
    return path;
  }
  std::filesystem::path Crafted(const std::string& name, const TBytes& bytes) {
    std::filesystem::path path = Dir / name;
    WriteBytes(path, bytes);
    return path;
  }
  // The wave of 22050 Hz 16-bit stereo with pattern bytes.
  void HandStereo(std::int32_t size) {
    Wave->SetPCMFormat(22050, 16, 2);
    Wave->SetSize(size);
    TBytes bytes = Pattern(std::size_t(size));
    std::memcpy(Wave->Data(), bytes.data(), bytes.size());
  }

  // The stream's buffer on the editor's device: the one that is not primary.
  TQkDSoundTestBuffer StreamBuffer(TEditor& w) {
    TDirectSound* sound = w.QKSound->DSound();
    TQkDSoundTestBuffer seen{};
    for (std::int32_t i = 0; sound && i < sound->BufferCount(); ++i) {
      if (sound->Buffer(i) != w.QKSound->Primary()) {
        EXPECT_TRUE(FHooks->Inspect(TDirectSoundBuffer::IDSBuffer(sound->Buffer(i)), seen));
      }
    }
    return seen;
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  std::filesystem::path Dir;
  TOwned<TWave> Wave;
  std::size_t BoxesBefore = 0;
};


// ---------------------------------------------------------------------------
// What the editor shows

// A handed wave, or a file loaded in its place: the labels, the enabled
// controls and the bar, which counts the wave's bytes.
TEST_F(WaveEditTest, TheLabelsAndControlsFollowTheWaveShown) {
  struct TCase {
    std::string What;
    std::function<void()> Hand;                   // the wave handed to the editor
    std::function<std::filesystem::path()> File;  // loaded in its place, unless nil
    TShown Expected;
  };
  const TCase cases[] = {
      {"an empty wave", [] {}, nullptr, kEmpty},
      {"a handed second of 22050 Hz 16-bit stereo", [this] { HandStereo(88200); }, nullptr,
       {"1 sec", "22050Hz", "16bit Stereo", "88200 bytes", true, true, true, true}},
      {"1.5 s of 16-bit mono from sox", [] {}, [this] { return Sox("mono.wav", "-r 22050 -b 16 -c 1", "1.5"); },
       {"1.5 sec", "22050Hz", "16bit Mono", "66150 bytes", true, true, true, true}},
      {"0.2 s of 8-bit stereo from sox", [] {}, [this] { return Sox("stereo8.wav", "-r 11025 -b 8 -c 2", "0.2"); },
       {"0.2 sec", "11025Hz", "8bit Stereo", "4410 bytes", true, true, true, true}},
      {"no bytes a second", [] {},
       [this] { return Crafted("rate0.wav", Riff({FormatChunk(2, 22050, 16, 0), Chunk("data", Pattern(400))})); },
       {"0 sec", "22050Hz", "16bit Stereo", "400 bytes", true, true, true, true}},
      {"three channels", [] {},
       [this] { return Crafted("three.wav", Riff({FormatChunk(3, 8000, 8), Chunk("data", Pattern(300))})); },
       {"0.0125 sec", "8000Hz", "8bit ", "300 bytes", true, true, true, true}},
      {"neither format nor data", [] {}, [this] { return Crafted("bare.wav", Riff({})); },
       {"0 sec", "0Hz", "0bit ", "0 bytes", true, true, true, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Wave->Clear();
    c.Hand();
    const std::filesystem::path file = c.File ? c.File() : std::filesystem::path();
    TShown shown;
    std::int32_t position = -1, max = -1;
    TOwned<TEditor> w = Run({[&](TEditor& w) {
      if (!file.empty()) Load(w, file);
      shown = Shown(w);
      position = w.TrackBar->Position();
      max = w.TrackBar->Max();
      ClickOn(w.CancelButton);
    }});
    EXPECT_EQ(shown, c.Expected);
    EXPECT_EQ(position, 0);
    if (c.Expected.Bar) {
      EXPECT_EQ(std::to_string(max) + " bytes", c.Expected.Size);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------
// Load, Clear, OK and Cancel

TEST_F(WaveEditTest, CancelAfterLoadLeavesTheWaveAndOkAfterLoadTakesTheFile) {
  HandStereo(8000);
  const TBytes handed = WaveData(Wave.get());
  const TBytes samples = Pattern(3001);
  const auto file = Crafted("mono.wav", Riff({FormatChunk(1, 11025, 8), Chunk("data", samples)}));
  TOwned<TEditor> w = Run({[&](TEditor& w) {
    Load(w, file);
    EXPECT_EQ(Shown(w).Size, "3001 bytes");
    ClickOn(w.CancelButton);
  }});
  EXPECT_EQ(w->Tag(), 0);
  EXPECT_EQ(WaveData(Wave.get()), handed);
  EXPECT_EQ(Wave->Format()->nChannels, 2);

  w.reset();
  w = Run({[&](TEditor& w) {
    Load(w, file);
    ClickOn(w.OKButton);
  }});
  EXPECT_EQ(w->Tag(), 1);
  EXPECT_EQ(w->FileName, file.string());
  EXPECT_EQ(WaveData(Wave.get()), samples);
  EXPECT_EQ(Wave->Format()->nSamplesPerSec, 11025u);
  EXPECT_EQ(Wave->Format()->nChannels, 1);
  EXPECT_EQ(Wave->Format()->wBitsPerSample, 8);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// Clear after a load: nothing shown, the loaded file's name kept; OK empties
// the handed wave.
TEST_F(WaveEditTest, OkAfterClearEmptiesTheWave) {
  HandStereo(88200);
  const auto file = Crafted("mono.wav", Riff({FormatChunk(1, 11025, 8), Chunk("data", Pattern(100))}));
  TShown cleared;
  std::string name;
  TOwned<TEditor> w = Run({[&](TEditor& w) {
    Load(w, file);
    ClickOn(w.ClearButton);
    cleared = Shown(w);
    name = w.FileName;
    ClickOn(w.OKButton);
  }});
  EXPECT_EQ(cleared, kEmpty);
  EXPECT_EQ(name, file.string());
  EXPECT_EQ(w->Tag(), 1);
  EXPECT_EQ(Wave->Size(), 0);
  EXPECT_EQ(Wave->FormatSize(), 0);
}

// OK alone, and OK after a load that failed, leave Tag at 0 and the wave as
// it was.
TEST_F(WaveEditTest, OkWithoutALoadOrAClearLeavesTagAt0) {
  HandStereo(4000);
  const TBytes handed = WaveData(Wave.get());
  const auto text = Crafted("text.wav", NotAWave());
  TOwned<TEditor> w = Run({[&](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(w->Tag(), 0);
  w.reset();
  w = Run({[&](TEditor& w) {
    Load(w, text);
    EXPECT_FALSE(w.Changed);
    ClickOn(w.OKButton);
  }});
  EXPECT_EQ(w->Tag(), 0);
  EXPECT_EQ(WaveData(Wave.get()), handed);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Wave is invalid (not a wave file: no RIFF header): " + text.string() + "."});
}

// OK reads the loaded file again: when another program has spoilt it
// meanwhile, the error is shown, the handed wave stays as it was and the
// editor stays open.
TEST_F(WaveEditTest, OkAfterTheLoadedFileWasSpoiltLeavesTheWaveAndTheEditorOpen) {
  HandStereo(4000);
  const TBytes handed = WaveData(Wave.get());
  const auto file = Crafted("spoilt.wav", Riff({FormatChunk(1, 11025, 8), Chunk("data", Pattern(100))}));
  bool open = false;
  TOwned<TEditor> w = Run({[&](TEditor& w) {
    Load(w, file);
    WriteBytes(file, NotAWave());
    ClickOn(w.OKButton);
    open = w.Visible();
    ClickOn(w.CancelButton);
  }});
  EXPECT_TRUE(open);
  EXPECT_EQ(w->Tag(), 0);
  EXPECT_EQ(WaveData(Wave.get()), handed);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Wave is invalid (not a wave file: no RIFF header): " + file.string() + "."});
}

// A file that is no wave, or one cut off in its header, fails in its
// reading; the wave shown, the loaded file and Changed stay.
TEST_F(WaveEditTest, AFileThatCannotBeReadKeepsTheWaveShownAndTheFileLoaded) {
  const auto good = Crafted("good.wav", Riff({FormatChunk(2, 22050, 16), Chunk("data", Pattern(8820))}));
  const auto text = Crafted("text.wav", NotAWave());
  const auto shortFile = Crafted("short.wav", TBytes{'R', 'I', 'F', 'F', 4, 0});
  TShown before, afterText, afterShort;
  TCustomWaveStream* stream = nullptr;
  TOwned<TEditor> w = Run({[&](TEditor& w) {
    Load(w, good);
    before = Shown(w);
    stream = w.WaveStream;
    Load(w, text);
    afterText = Shown(w);
    Load(w, shortFile);
    afterShort = Shown(w);
    EXPECT_EQ(w.WaveStream, stream);
    EXPECT_EQ(w.FileName, good.string());
    EXPECT_TRUE(w.Changed);
    ClickOn(w.OKButton);
  }});
  EXPECT_EQ(before.Length, "0.1 sec");
  EXPECT_EQ(afterText, before);
  EXPECT_EQ(afterShort, before);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Wave is invalid (not a wave file: no RIFF header): " + text.string() + ".",
                                      "Wave is invalid (its RIFF header is cut short at 6 bytes): " + shortFile.string() +
                                          "."}));
  EXPECT_EQ(w->Tag(), 1);
  EXPECT_EQ(Wave->Size(), 8820);
}

// ---------------------------------------------------------------------------
// Save

// After a load the file is copied as it is, chunks that the reader passes
// over included; to the loaded file itself, under any of its names,
// nothing is written.
TEST_F(WaveEditTest, SaveAfterLoadCopiesTheFileByteForByteUnlessItIsTheLoadedOne) {
  const TBytes bytes = Riff({Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'q', 'k', 0}),
                             FormatChunk(2, 22050, 16), Chunk("junk", TBytes(5, 9)), Chunk("data", Pattern(4000)),
                             Chunk("cue ", TBytes(3, 1))});
  const auto loaded = Crafted("chunks.wav", bytes);
  const auto link = Dir / "link.wav";
  std::filesystem::create_symlink(loaded, link);
  const auto copy = Dir / "copy.wav";
  const auto written = std::filesystem::last_write_time(loaded);
  TOwned<TEditor> w = Run({[&](TEditor& w) {
    Load(w, loaded);
    Save(w, loaded);
    Save(w, link);
    Save(w, copy);
    ClickOn(w.CancelButton);
  }});
  EXPECT_EQ(FileBytes(loaded), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(loaded), written);
  EXPECT_EQ(FileBytes(copy), bytes);
  // The two existing names were each asked about before being taken.
  EXPECT_EQ(Boxes().size(), 2u);
}

// Without a load the handed wave writes itself as a wave file.
TEST_F(WaveEditTest, SaveWithoutALoadWritesTheHandedWave) {
  HandStereo(88200);
  const auto file = Dir / "saved.wav";
  Run({[&](TEditor& w) {
    Save(w, file);
    ClickOn(w.CancelButton);
  }});
  ASSERT_TRUE(SoxFound()) << "the test reads the file with sox";
  const std::string quoted = " '" + file.string() + "'";
  EXPECT_EQ(RunSox("--i -r" + quoted), "22050");
  EXPECT_EQ(RunSox("--i -c" + quoted), "2");
  EXPECT_EQ(RunSox("--i -b" + quoted), "16");
  EXPECT_EQ(RunSox("--i -s" + quoted), "22050");
  TOwned<TWave> back = NewOwned<TWave>();
  back->LoadFromFile(file.string());
  EXPECT_EQ(WaveData(back.get()), WaveData(Wave.get()));
}

// ---------------------------------------------------------------------------
// The test

// Test plays through the sound component, opened only now, with the stop
// glyph of the hidden image; the end of the wave stops the test, gives back
// the device and the play glyph, and puts the bar back to the start.
TEST_F(WaveEditTest, TheTestPlaysTheWaveAndItsEndStopsTheTestAndResetsTheBar) {
  HandStereo(26460);  // 0.3 s
  const TBytes samples = WaveData(Wave.get());
  TOwned<TPlayedListener> listener = NewOwned<TPlayedListener>(*FHooks);
  Run({[&](TEditor& w) {
    const auto play = PixelsOf(w.PlayImage->Picture()->Bitmap());
    const auto stop = PixelsOf(w.StopImage->Picture()->Bitmap());
    EXPECT_EQ(play.size(), 256u);
    EXPECT_NE(play, stop);
    EXPECT_FALSE(w.PlayImage->Visible() || w.StopImage->Visible());
    EXPECT_EQ(PixelsOf(w.TestButton->Glyph()), play);
    EXPECT_FALSE(w.QKSound->Initialized()) << "the device opens for the test only";
    w.QKSound->RegisterNotifyEvent(listener->Event());

    ClickAlone(w.TestButton);
    ASSERT_TRUE(w.Playing);
    ASSERT_NE(w.AudioStream, nullptr);
    EXPECT_TRUE(w.QKSound->Initialized());
    EXPECT_TRUE(w.QKSound->NowOptions().Contains(soExclusive));
    EXPECT_TRUE(w.Timer->Enabled());
    EXPECT_TRUE(w.AudioStream->Playing());
    EXPECT_EQ(w.AudioStream->WaveStream(), w.WaveStream);
    EXPECT_EQ(w.AudioStream->BufferLength(), 200);
    EXPECT_TRUE(w.AudioStream->AutoUpdate());
    EXPECT_NE(StreamBuffer(w).Flags & DSBCAPS_GLOBALFOCUS, 0u);
    const WAVEFORMATEX* primary = w.QKSound->Primary()->Format();
    EXPECT_EQ(primary->nSamplesPerSec, 22050u);
    EXPECT_EQ(primary->nChannels, 2);
    EXPECT_EQ(primary->wBitsPerSample, 16);
    EXPECT_EQ(PixelsOf(w.TestButton->Glyph()), stop);

    EXPECT_TRUE(RunClock([&] { return !w.Playing; }, 40));
    EXPECT_EQ(w.TrackBar->Position(), 0);
    EXPECT_EQ(w.AudioStream, nullptr);
    EXPECT_FALSE(w.QKSound->Initialized());
    EXPECT_FALSE(w.Timer->Enabled());
    EXPECT_EQ(PixelsOf(w.TestButton->Glyph()), play);
    ClickOn(w.CancelButton);
  }});
  // The device played the wave from its start to its end.
  const TBytes& played = listener->Played;
  ASSERT_GE(played.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played.begin()));
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// A drag of the bar seeks the stream (its buffer starts again from the new
// place); the timer's own moves of the bar leave the buffer playing on. The
// stream's own thread is switched off, so that the timer alone moves the
// sound and the clock moves only with the test.
TEST_F(WaveEditTest, MovingTheBarWhileTestingSeeksAndTheTimersMovesDoNot) {
  HandStereo(88200);
  Run({[&](TEditor& w) {
    ClickAlone(w.TestButton);
    ASSERT_TRUE(w.Playing);
    w.AudioStream->SetAutoUpdate(false);
    const DWORD bufferBytes = StreamBuffer(w).Bytes;
    EXPECT_EQ(bufferBytes, 17640u);  // 200 ms
    AdvanceClock(50);
    Application->ProcessMessages();  // the timer
    const std::int64_t played = w.AudioStream->Position();
    EXPECT_GT(played, 0);
    EXPECT_EQ(w.TrackBar->Position(), played);
    EXPECT_EQ(StreamBuffer(w).PlayCursor, DWORD(played % bufferBytes)) << "the timer's move seeked";

    // The thumb is dragged from where it is to the middle of the bar.
    TTrackBar* trackBar = w.TrackBar;
    const std::int32_t span = trackBar->Width() - 17;  // the thumb's centre runs 8 pixels in from each end
    const std::int32_t thumb = 8 + std::int32_t(std::int64_t(span) * trackBar->Position() / trackBar->Max());
    Mouse(THostEvent::MouseDown, trackBar, thumb, 16);
    Mouse(THostEvent::MouseMove, trackBar, trackBar->Width() / 2, 16);
    Mouse(THostEvent::MouseUp, trackBar, trackBar->Width() / 2, 16);
    const std::int32_t target = trackBar->Position();
    const std::int64_t aligned = target - target % 4;
    EXPECT_GT(target, 30000);
    EXPECT_EQ(w.AudioStream->Position(), aligned);
    EXPECT_EQ(StreamBuffer(w).PlayCursor, 0u) << "a seek starts the buffer again";

    // 50 ms are 1102 or 1103 frames, as the clock's phase has it.
    AdvanceClock(50);
    Application->ProcessMessages();
    const DWORD cursor = StreamBuffer(w).PlayCursor;
    EXPECT_NEAR(double(cursor), 4410.0, 2.0) << "the timer's move seeked";
    EXPECT_EQ(w.AudioStream->Position(), aligned + cursor);
    EXPECT_EQ(w.TrackBar->Position(), aligned + cursor);
    ClickOn(w.CancelButton);
  }});
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// OK, Cancel and Escape while the test plays, and freeing an editor that is
// shown and playing: the test stops before the stream goes.
TEST_F(WaveEditTest, ClosingOrFreeingTheEditorWhileTestingStopsTheTestFirst) {
  HandStereo(88200);
  const std::pair<const char*, TStep> closers[] = {
      {"OK", [this](TEditor& w) { ClickOn(w.OKButton); }},
      {"Cancel", [this](TEditor& w) { ClickOn(w.CancelButton); }},
      {"Escape", [this](TEditor&) { Press(VK_ESCAPE); }},
  };
  for (const auto& [name, closer] : closers) {
    SCOPED_TRACE(name);
    const TStep& close = closer;
    TOwned<TEditor> w = Run({[&](TEditor& w) {
      ClickAlone(w.TestButton);
      ASSERT_TRUE(w.Playing);
      AdvanceClock(20);
      close(w);
    }});
    EXPECT_FALSE(w->Playing);
    EXPECT_EQ(w->AudioStream, nullptr);
    EXPECT_FALSE(w->QKSound->Initialized());
    EXPECT_FALSE(w->Timer->Enabled());
    EXPECT_EQ(w->Tag(), 0);
  }

  // The editor shown as it is freed keeps the stream it is given.
  bool stillPlayed = true;
  TOwned<TEditor> shown(New<TEditor>(Application));
  FForm = shown.get();
  shown->Wave = Wave.get();
  shown->WaveStream = New<TWatchedStream>(Wave.get(), *shown, stillPlayed);
  shown->Show();
  ClickAlone(shown->TestButton);
  ASSERT_TRUE(shown->Playing);
  shown.reset();
  FForm = nullptr;
  EXPECT_FALSE(stillPlayed) << "the stream went while the test played it";
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// A device that cannot be opened, or a stream without a format that the
// device refuses: the error is shown and the editor stays stopped.
TEST_F(WaveEditTest, ATestThatCannotStartLeavesTheEditorStopped) {
  HandStereo(4000);
  const auto bare = Crafted("bare.wav", Riff({}));
  auto stopped = [](TEditor& w) {
    return !w.Playing && !w.AudioStream && !w.QKSound->Initialized() && !w.Timer->Enabled() &&
           PixelsOf(w.TestButton->Glyph()) == PixelsOf(w.PlayImage->Picture()->Bitmap());
  };
  bool noDevice = false, noFormat = false;
  Run({[&](TEditor& w) {
    InjectFailure("DirectSoundCreate", DSERR_NODRIVER);
    ClickOn(w.TestButton);
    noDevice = stopped(w);
    Load(w, bare);
    ClickOn(w.TestButton);
    noFormat = stopped(w);
    ClickOn(w.CancelButton);
  }});
  EXPECT_TRUE(noDevice);
  EXPECT_TRUE(noFormat);
  const std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("DSERR_NODRIVER"), std::string::npos) << boxes[0];
  EXPECT_TRUE(boxes[1].starts_with("Sound Buffer cannot be made")) << boxes[1];
}

}  // namespace
