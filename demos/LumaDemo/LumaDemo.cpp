// LumaDemo: a picture on a full-screen display whose brightness four
// buttons change through the gamma ramp.
//
//   LumaDemo [--frames N] [--screenshot FILE.bmp]
//
// The form draws only when the display restores its surfaces, so with
// --frames a timer of its own counts the frames, one each 16 ms.

#include <cstdio>
#include <string>

#include "demos/DemoRun.h"
#include "demos/LumaDemo/Main.h"
#include "design/VantrelPack.h"
#include "platform/vcl/ExtCtrls.h"

namespace {

// The frame count's timer: each tick is a frame.
class TFrameTicker : public TComponent {
  QK_CLASS(TFrameTicker, TComponent)
public:
  explicit TFrameTicker(TComponent* owner) : inherited(owner) {
    TTimer* timer = New<TTimer>(this);
    timer->SetInterval(16);
    timer->SetOnTimer(Method<&TFrameTicker::Tick>(this));
  }

protected:
  ~TFrameTicker() override = default;

private:
  void Tick(TObject*) { TDemoRun::Frame(); }
};

}  // namespace

int main(int argc, char** argv) {
  const TDemoOptions options = ParseDemoOptions(argc, argv);
  TUnitScope units({&VantrelUnit});
  TForm1* form = nullptr;
  Application->CreateForm(ClassOf<TForm1>(), form);
  TDemoRun run(form, options);
  if (options.Frames > 0) New<TFrameTicker>(form);
  Application->Run();
}
