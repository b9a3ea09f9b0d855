#pragma once
// What every demonstration program takes on its command line, for tests and
// for machines without a display:
//
//   --frames N           shows N frames, then ends
//   --screenshot FILE    writes the last frame shown to FILE, a bitmap file
//
//   int main(int argc, char** argv) {
//     const TDemoOptions options = ParseDemoOptions(argc, argv);
//     TUnitScope units({&VantrelUnit});
//     Application->CreateForm(ClassOf<TForm1>(), Form1);
//     TDemoRun run(Form1, options);   // the form calls run.Frame() per frame
//     Application->Run();
//   }

#include <cstdint>
#include <string>

class TCustomForm;

struct TDemoOptions {
  std::int32_t Frames = 0;  // 0: runs until the user ends it
  std::string Screenshot;   // empty: none
};

// The options; a wrong one prints the usage on standard error and ends the
// program with exit code 2.
TDemoOptions ParseDemoOptions(int argc, char** argv);

// Counts the frames a program shows and, after the wanted number, writes the
// screenshot and closes the form, which ends the program. The running one
// is found through Current, so that a form's frame code needs no reference.
class TDemoRun {
public:
  TDemoRun(TCustomForm* form, const TDemoOptions& options);
  ~TDemoRun();
  TDemoRun(const TDemoRun&) = delete;
  TDemoRun& operator=(const TDemoRun&) = delete;

  // One frame shown; nothing when no run is going.
  static void Frame();
  std::int32_t FramesShown() const noexcept { return FShown; }
  // Writes what the screen shows of the form's window now as a 24-bit
  // bitmap file: on the headless host the picture it was last shown.
  void WriteScreenshot(const std::string& fileName);

private:
  TCustomForm* FForm;
  TDemoOptions FOptions;
  std::int32_t FShown = 0;
  bool FDone = false;
};
