#pragma once
// LumaDemo's form: a picture on a full-screen 16-bit display, whose
// brightness the four buttons change through the primary surface's gamma
// ramp. The ramp found when the surfaces are made is kept; each button
// builds its ramp from that one, never from the ramp in effect.

#include <cstdint>

#include "display/QKDraws.h"
#include "platform/directx/ddraw/DDraw.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// What a button makes of one entry of the saved ramp.
using TRampRule = std::int32_t (*)(std::int32_t entry);
std::int32_t DefaultEntry(std::int32_t entry);
std::int32_t NegativeEntry(std::int32_t entry);
std::int32_t LightEntry(std::int32_t entry);
std::int32_t DarkEntry(std::int32_t entry);

// Every entry of the ramp, red, green and blue alike, through the rule.
DDGAMMARAMP RampFrom(const DDGAMMARAMP& saved, TRampRule rule);

class TForm1 : public TForm {
  QK_CLASS(TForm1, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // Set by the form file.
  TQKDraw* QKDraw = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TButton* Button4 = nullptr;
  TQKImageList* QKImageList = nullptr;

  // The gamma ramp read when the display made its surfaces.
  DDGAMMARAMP SavedRamp;

  // Each time the display has made its surfaces: keeps the primary's ramp,
  // or without gamma control shows "Gamma control not supported" and ends
  // the program.
  void QKDrawInitializeSurface(TObject* sender);
  // After each restore: the picture over the whole back surface, the
  // display's mode written on it, and the frame shown.
  void QKDrawRestoreSurface(TObject* sender);
  void Button1Click(TObject* sender);  // Default
  void Button2Click(TObject* sender);  // Negative
  void Button3Click(TObject* sender);  // Light
  void Button4Click(TObject* sender);  // Dark

protected:
  ~TForm1() override = default;

private:
  void SetRamp(TRampRule rule);
};
