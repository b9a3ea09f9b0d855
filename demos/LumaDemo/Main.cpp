/*
 * Derives each button's gamma ramp from one ramp kept in SavedRamp, and draws the form's single
 * picture. Making the surfaces fills SavedRamp, or ends the program when there is no gamma
 * control; restoring them draws a frame and flips it. A click hands its rule to SetRamp, which
 * runs SavedRamp through RampFrom and sets the result. SavedRamp must be filled before a click,
 * and as clicks only read it, they do not add up.
 */
#include "demos/LumaDemo/Main.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"

std::int32_t DefaultEntry(std::int32_t entry) { return entry; }
std::int32_t NegativeEntry(std::int32_t entry) { return 65535 - entry; }
// The limit matters because RampFrom narrows the result to 16 bits: 40000 + 32768 = 72768 gives
// 65535 here, but would wrap round to a dark 7232.
std::int32_t LightEntry(std::int32_t entry) { return std::min(65535, entry + 32768); }
// Likewise 20000 - 32768 is below zero and gives 0, where the narrowing would turn it into a
// bright 52768.
std::int32_t DarkEntry(std::int32_t entry) { return std::max(0, entry - 32768); }

DDGAMMARAMP RampFrom(const DDGAMMARAMP& saved, TRampRule rule) {
  DDGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i) {
    ramp.red[i] = WORD(rule(saved.red[i]));
    ramp.green[i] = WORD(rule(saved.green[i]));
    ramp.blue[i] = WORD(rule(saved.blue[i]));
  }
  return ramp;
}

const TPublished& TForm1::Published() noexcept {
  // The form file ties events to handlers by these names, so a rename has to be made in both.
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TForm1::QKDrawInitializeSurface>("QKDrawInitializeSurface"),
      PublishedMethod<&TForm1::QKDrawRestoreSurface>("QKDrawRestoreSurface"),
      PublishedMethod<&TForm1::Button1Click>("Button1Click"),
      PublishedMethod<&TForm1::Button2Click>("Button2Click"),
      PublishedMethod<&TForm1::Button3Click>("Button3Click"),
      PublishedMethod<&TForm1::Button4Click>("Button4Click"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TForm1::QKDraw>("QKDraw"),           PublishedField<&TForm1::Button1>("Button1"),
      PublishedField<&TForm1::Button2>("Button2"),         PublishedField<&TForm1::Button3>("Button3"),
      PublishedField<&TForm1::Button4>("Button4"),         PublishedField<&TForm1::QKImageList>("QKImageList"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

// Raised and caught at once, so that the application shows the message as
// it shows any handler's exception; then the program ends.
void TForm1::QKDrawInitializeSurface(TObject*) {
  if (IDirectDrawGammaControl* gamma = QKDraw->Primary()->GammaControl()) {
    gamma->GetGammaRamp(0, &SavedRamp);
    return;
  }
  try {
    throw Exception("Gamma control not supported");
  } catch (const Exception&) {
    Application->HandleException(this);
  }
  Application->Terminate();
}

void TForm1::QKDrawRestoreSurface(TObject*) {
  TDirectDrawSurface* surface = QKDraw->Surface();
  QKImageList->Items()->Items(0)->StretchDraw(surface, surface->GetClientRect(), 0);
  TDirectDrawSurfaceCanvas* canvas = surface->GetCanvas();
  TQKDrawDisplay* display = QKDraw->Display();
  // The canvas is released even when the writing throws, and before the flip.
  TryFinally(
      [&] {
        canvas->TextOut(0, 0, Format("%dx%d %d bit color", {display->Width(), display->Height(), display->BitCount()}));
      },
      [&] { canvas->Release(); });
  QKDraw->Flip();
}

// The result of SetGammaRamp is of no use to the form. Without a gamma
// control (the display not made yet) a button does nothing.
void TForm1::SetRamp(TRampRule rule) {
  IDirectDrawGammaControl* gamma = QKDraw->Primary() ? QKDraw->Primary()->GammaControl() : nullptr;
  if (!gamma) return;
  DDGAMMARAMP ramp = RampFrom(SavedRamp, rule);
  gamma->SetGammaRamp(0, &ramp);
}

void TForm1::Button1Click(TObject*) { SetRamp(DefaultEntry); }
void TForm1::Button2Click(TObject*) { SetRamp(NegativeEntry); }
void TForm1::Button3Click(TObject*) { SetRamp(LightEntry); }
void TForm1::Button4Click(TObject*) { SetRamp(DarkEntry); }
