// TapeWriter: records a capture driver's sound into a wave file.
//
//   TapeWriter [--record] [--frames N] [--screenshot FILE.bmp] [--tone HZ]
//
// --record presses Start once the form is shown, so that a machine without
// a display records too: with --tone 440 --frames N the headless host's
// capture device records the tone into test.wav, which is complete when the
// run ends.

#include <string_view>
#include <vector>

#include "demos/DemoRun.h"
#include "demos/TapeWriter/Main.h"
#include "design/VantrelPack.h"

int main(int argc, char** argv) {
  // --record is this program's own; the rest are every demonstration's.
  std::vector<char*> rest{argv[0]};
  bool record = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--record") {
      record = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  const TDemoOptions options = ParseDemoOptions(int(rest.size()), rest.data(), "[--record]");
  TUnitScope units({&VantrelUnit});
  TDemoRun run(options);
  Application->SetTitle("TapeWriter");
  TMainForm* form = nullptr;
  Application->CreateForm(ClassOf<TMainForm>(), form);
  run.Watch(form);
  run.TickFrames();
  if (record) {
    form->Show();
    Application->ProcessMessages();
    try {
      form->StartButton->Click();
    } catch (...) {
      Application->HandleException(form);
    }
  }
  Application->Run();
  return run.End();
}
