// LumaDemo: a picture on a full-screen display whose brightness four
// buttons change through the gamma ramp.
//
//   LumaDemo [--frames N] [--screenshot FILE.bmp]
//
// The form draws only when the display restores its surfaces, so with
// --frames a timer counts the frames, one each 16 ms.

#include <cstdio>
#include <string>

#include "demos/DemoRun.h"
#include "demos/LumaDemo/Main.h"
#include "design/VantrelPack.h"

int main(int argc, char** argv) {
  const TDemoOptions options = ParseDemoOptions(argc, argv);
  TUnitScope units({&VantrelUnit});
  TForm1* form = nullptr;
  Application->CreateForm(ClassOf<TForm1>(), form);
  TDemoRun run(form, options);
  run.TickFrames();
  Application->Run();
  return run.End();
}
