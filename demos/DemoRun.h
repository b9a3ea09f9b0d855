#pragma once
// What every demonstration program takes on its command line, for tests and
// for machines without a display:
//
//   --frames N           shows N frames, then ends
//   --screenshot FILE    writes the last frame shown to FILE, a bitmap file
//   --sound-out FILE     on the headless host: writes what the program
//                        played to FILE, a wave file, when it ends
//   --tone HZ            on the headless host: capture devices record a sine
//                        tone of HZ hertz
//
//   int main(int argc, char** argv) {
//     const TDemoOptions options = ParseDemoOptions(argc, argv);
//     TUnitScope units({&VantrelUnit});
//     TDemoRun run(options);          // before the form opens any device
//     Application->CreateForm(ClassOf<TForm1>(), Form1);
//     run.Watch(Form1);               // the form calls TDemoRun::Frame() per frame,
//     run.TickFrames();               // or a timer does it for a form without frames
//     Application->Run();
//     return run.End();               // nonzero when the run failed
//   }
//
// A run fails when the screenshot or the sound file cannot be written, and
// a run with --frames (which no one watches) also when any exception reaches
// the application: it is shown as always, the run goes on to its last frame
// and the program ends with exit code 1.

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"

class TCustomForm;
class TObject;

struct TDemoOptions {
  std::int32_t Frames = 0;  // 0: runs until the user ends it
  std::string Screenshot;   // empty: none
  std::string SoundOut;     // empty: none
  double Tone = 0;          // 0: the headless host's own capture source
};

// The options; a wrong one prints the usage on standard error and ends the
// program with exit code 2. `ownOptions` are the program's own, which it
// took out of argv before, as the usage line shows them ("[--walk]").
TDemoOptions ParseDemoOptions(int argc, char** argv, std::string_view ownOptions = {});

// Counts the frames a program shows and, after the wanted number, writes the
// screenshot and closes the form, which ends the program. The running one
// is found through Current, so that a form's frame code needs no reference.
class TDemoRun {
public:
  // Sets up the headless host's sound as the options ask; a sound option on
  // another host prints why and ends the program with exit code 2.
  explicit TDemoRun(const TDemoOptions& options);
  TDemoRun(TCustomForm* form, const TDemoOptions& options);
  // Writes the sound file when one was asked for and not yet written.
  ~TDemoRun();
  // Writes the sound file when it is still due, and gives the program's
  // exit code: 0, or 1 when the run failed.
  int End();
  // The form whose frames are counted and which is closed after the last.
  void Watch(TCustomForm* form) { FForm = form; }
  // For a form that shows no frames of its own: with --frames, a timer on
  // the watched form counts one frame each 16 ms.
  void TickFrames();
  TDemoRun(const TDemoRun&) = delete;
  TDemoRun& operator=(const TDemoRun&) = delete;

  // One frame shown; nothing when no run is going.
  static void Frame();
  std::int32_t FramesShown() const noexcept { return FShown; }
  // Writes what the screen shows of the form's window now as a 24-bit
  // bitmap file: on the headless host the picture it was last shown.
  void WriteScreenshot(const std::string& fileName);

private:
  void KeepSound(const THostAudioFormat& format, const std::uint8_t* data, std::size_t bytes);
  void WriteSound();
  // Writes what the run ends with; a failure is shown and fails the run.
  void WriteOutputs(bool screenshot);
  void ExceptionRaised(TObject* sender, const std::exception& e);

  TCustomForm* FForm = nullptr;
  TDemoOptions FOptions;
  std::int32_t FShown = 0;
  bool FDone = false;
  bool FFailed = false;
  bool FWatchingExceptions = false;
  // What the output devices played since the format last changed, kept by
  // the headless host's tap.
  std::mutex FSoundLock;
  THostAudioFormat FSoundFormat;
  std::vector<std::uint8_t> FSound;
  bool FSoundWritten = false;
};
