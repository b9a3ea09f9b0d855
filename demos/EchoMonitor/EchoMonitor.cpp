// EchoMonitor: the default capture device's sound played back at once,
// with pan and volume bars. Without a usable sound device it shows the
// error and ends before its window appears.
//
//   EchoMonitor [--frames N] [--screenshot FILE.bmp] [--sound-out FILE.wav] [--tone HZ]
//
// On the headless host, --tone makes the capture a sine tone and
// --sound-out keeps what was played back.

#include "demos/DemoRun.h"
#include "demos/EchoMonitor/Main.h"
#include "design/VantrelPack.h"

int main(int argc, char** argv) {
  const TDemoOptions options = ParseDemoOptions(argc, argv);
  TUnitScope units({&VantrelUnit});
  TDemoRun run(options);
  // The same title as PlayPanel's, as this program always had.
  Application->SetTitle("PlayPanel");
  TMainForm* form = nullptr;
  Application->CreateForm(ClassOf<TMainForm>(), form);
  run.Watch(form);
  run.TickFrames();
  Application->Run();
  return run.End();
}
