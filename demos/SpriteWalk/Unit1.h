#pragma once
// SpriteWalk's form: a windowed display in a maximised, borderless form,
// a tiled ground and a player sprite that walks when the mouse rests on an
// edge of the display, when the joystick is pushed or with the keys of the
// input states; the view follows the player, so it stays in the middle.
// Six values are written in white along the top of every frame.

#include <cstdint>

#include "display/ImageSprite.h"
#include "display/PictureCollection.h"
#include "display/QKDraw.h"
#include "display/QKSprite.h"
#include "foundation/QKClass.h"
#include "input/QKInput.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"

// The player: moves itself from the mouse, the joystick or the input
// states and makes the view follow it.
class TPlayerSprite : public TImageSprite {
  QK_CLASS(TPlayerSprite, TImageSprite)
public:
  using TImageSprite::TImageSprite;

protected:
  ~TPlayerSprite() override = default;
  void DoMove(std::int32_t moveCount) override;
};

class TForm1 : public TForm {
  QK_CLASS(TForm1, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  TQKDraw* QKDraw = nullptr;
  TQKImageList* QKImageList = nullptr;
  TQKSpriteEngine* QKSpriteEngine = nullptr;
  TQKTimer* QKTimer1 = nullptr;
  TQKInput* QKInput = nullptr;
  TPanel* Panel1 = nullptr;
  TShape* Shape1 = nullptr;
  TShape* Shape2 = nullptr;

  void FormCreate(TObject* sender);
  void QKDrawInitialize(TObject* sender);
  void QKDrawFinalize(TObject* sender);
  void QKDrawMouseMove(TObject* sender, TShiftState shift, std::int32_t x, std::int32_t y);
  // One frame.
  void QKTimer(TObject* sender, std::int32_t lagCount);

protected:
  ~TForm1() override = default;
};

// The form the program runs; the player reads its input component.
extern TForm1* Form1;

// Shared by the form and the player: the last mouse position over the
// display, kNoMouse until the mouse is first seen there (so that the player
// does not walk to a top left corner it never touched), and the player's
// position one step to the left, right, up and down, set by every move and
// shown on screen. The probes hold what a 6-byte real holds: 40
// significant bits.
constexpr std::int32_t kNoMouse = -1;
extern std::int32_t MouseX, MouseY;
extern double ProbeLeft, ProbeRight, ProbeUp, ProbeDown;

// The value rounded to the 40 significant bits of a 6-byte real.
double Real48(long double value);
