// SpriteWalk: a player sprite over a tiled ground. The player walks when
// the mouse rests on an edge of the display, when the joystick is pushed
// or with the arrow keys; the view follows it.
//
//   SpriteWalk [--walk] [--frames N] [--screenshot FILE.bmp]
//
// --walk, on the headless host (QK_HOST=headless, or no display), presses
// the arrow keys by itself, so that the player walks right, down, left and
// up in turn: for machines without a display, with --frames and
// --screenshot to see where it got.

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "demos/DemoRun.h"
#include "demos/SpriteWalk/Unit1.h"
#include "design/VantrelPack.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

// Holds each arrow key for a stretch of frames, in turn, through the
// headless host's keyboard: it takes the frame timer's event and runs the
// form's frame before it presses.
class TWalker : public TObject {
  QK_CLASS(TWalker, TObject)
public:
  explicit TWalker(TForm1* form) : FForm(form) { form->QKTimer1->OnTimer = Method<&TWalker::Frame>(this); }

protected:
  ~TWalker() override = default;

private:
  static constexpr std::int32_t kFramesPerKey = 40;
  static constexpr std::uint32_t kKeys[] = {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP};

  void Frame(TObject* sender, std::int32_t lagCount) {
    FForm->QKTimer(sender, lagCount);
    const std::uint32_t key = kKeys[FFrames++ / kFramesPerKey % 4];
    if (key == FHeld) return;
    if (FHeld) Press(FHeld, false);
    Press(key, true);
    FHeld = key;
  }
  void Press(std::uint32_t key, bool down) {
    THostEvent event;
    event.Kind = down ? THostEvent::KeyDown : THostEvent::KeyUp;
    event.Window = GetHostWindow(FForm->Handle());
    event.Key = key;
    static_cast<THeadlessHost&>(Host()).Inject(event);
  }

  TForm1* FForm;
  std::int32_t FFrames = 0;
  std::uint32_t FHeld = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // --walk is this program's own; the rest are every demonstration's.
  std::vector<char*> rest{argv[0]};
  bool walk = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--walk") {
      walk = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  const TDemoOptions options = ParseDemoOptions(int(rest.size()), rest.data(), "[--walk]");
  TUnitScope units({&VantrelUnit});
  if (walk && Host().Name() != "headless") {
    std::fputs("SpriteWalk: --walk presses keys through the headless host only (QK_HOST=headless)\n", stderr);
    return 2;
  }
  Application->CreateForm(ClassOf<TForm1>(), Form1);
  TDemoRun run(Form1, options);
  TOwned<TWalker> walker = walk ? NewOwned<TWalker>(Form1) : nullptr;
  Application->Run();
  return run.End();
}
