// A program that ends in one of the ways programs end besides returning from
// main with nothing left: its argument names the way, CTest runs each, and
// anything but exit code 0 is the fault (an abort is 134, a call into an
// unloaded library 139).
//
//   exit-in-units        std::exit(0) while the package's units are started
//   exit-from-handler    std::exit(0) from a timer's handler in the message loop
//   sound-outlives-units a TDirectSound freed after the units ended
//   draw-outlives-units  a TDirectDraw freed after the units ended
//   surface-outlives-units  a TDirectDrawSurface (and its TDirectDraw) too
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "design/VantrelPack.h"
#include "display/DirectDraw.h"
#include "display/DirectDrawSurface.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "sound/QKSounds.h"

namespace {

class TEndingTimer : public TTimer {
  QK_CLASS(TEndingTimer, TTimer)
public:
  explicit TEndingTimer(TComponent* owner) : inherited(owner) {
    SetInterval(1);
    SetOnTimer(Method<&TEndingTimer::End>(this));
  }

protected:
  ~TEndingTimer() override = default;

private:
  void End(TObject*) { std::exit(0); }
};

int ExitFromHandler() {
  TUnitScope units({&VantrelUnit});
  TForm* form = nullptr;
  Application->CreateForm(ClassOf<TForm>(), form);
  New<TEndingTimer>(form);
  Application->Run();
  std::fputs("the timer's handler did not end the program\n", stderr);
  return 1;
}

int SoundOutlivesUnits() {
  TOwned<TDirectSound> sound;
  {
    TUnitScope units({&VantrelUnit});
    sound = NewOwned<TDirectSound>(nullptr);
  }
  return 0;
}

int SurfaceOutlivesUnits(bool withSurface) {
  TOwned<TDirectDraw> draw;
  TOwned<TDirectDrawSurface> surface;
  {
    TUnitScope units({&VantrelUnit});
    draw = NewOwned<TDirectDraw>(nullptr);
    if (withSurface) {
      surface = NewOwned<TDirectDrawSurface>(draw.get());
      surface->SetSize(16, 16);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view way = argc > 1 ? argv[1] : "";
  if (way == "exit-in-units") {
    TUnitScope units({&VantrelUnit});
    std::exit(0);
  }
  if (way == "exit-from-handler") return ExitFromHandler();
  if (way == "sound-outlives-units") return SoundOutlivesUnits();
  if (way == "draw-outlives-units") return SurfaceOutlivesUnits(false);
  if (way == "surface-outlives-units") return SurfaceOutlivesUnits(true);
  std::fputs("usage: program_end_program exit-in-units|exit-from-handler|sound-outlives-units|"
             "draw-outlives-units|surface-outlives-units\n",
             stderr);
  return 2;
}
