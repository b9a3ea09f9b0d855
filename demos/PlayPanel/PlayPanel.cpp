// PlayPanel: a wave file streamed through the sound device, with play,
// pause and stop, looping, pan, volume and frequency.
//
//   PlayPanel [--play FILE.wav] [--frames N] [--screenshot FILE.bmp]
//             [--sound-out FILE.wav]
//
// --play opens the file as File/Open does and presses Play once the form
// is shown, so that a run without a person plays something; with --frames
// a timer counts the frames, one each 16 ms, and the program ends after N.

#include <string>
#include <string_view>
#include <vector>

#include "demos/DemoRun.h"
#include "demos/PlayPanel/Main.h"
#include "design/VantrelPack.h"
#include "platform/rtl/Exceptions.h"

TMainForm* MainForm = nullptr;

int main(int argc, char** argv) {
  // --play is this program's own; the rest are every demonstration's.
  std::vector<char*> rest{argv[0]};
  std::string play;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--play" && i + 1 < argc) {
      play = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  const TDemoOptions options = ParseDemoOptions(int(rest.size()), rest.data(), "[--play FILE.wav]");
  TUnitScope units({&VantrelUnit});
  Application->SetTitle("PlayPanel");
  TDemoRun run(options);
  Application->CreateForm(ClassOf<TMainForm>(), MainForm);
  run.Watch(MainForm);
  run.TickFrames();
  if (!play.empty()) {
    MainForm->Show();
    try {
      MainForm->OpenFile(play);
      MainForm->PlayButton->Click();
    } catch (const Exception&) {
      Application->HandleException(MainForm);
    }
  }
  Application->Run();
  return run.End();
}
