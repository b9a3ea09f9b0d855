/*
 * Runs the walking-player demonstration: each timer tick reads input, moves the sprites, draws
 * them and prints the probe values and mouse position along the top. Mouse events only store
 * coordinates in globals, which the player's move step reads on the next tick along with the
 * joystick and key states. That step also writes the probe globals the form prints, and shifts the
 * engine so that the view follows. Creating the form builds the ground and the player; the timer
 * is enabled when the display initializes and disabled when it finalizes.
 */
#include "demos/SpriteWalk/Unit1.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "demos/DemoRun.h"
#include "display/BackgroundSprite.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Graphics.h"

// The player's move step reads input through this pointer, so it must be set before the first
// frame.
TForm1* Form1 = nullptr;

std::int32_t MouseX = kNoMouse, MouseY = kNoMouse;
double ProbeLeft = 0, ProbeRight = 0, ProbeUp = 0, ProbeDown = 0;

// Rounds to 40 significant bits, the precision of a 6-byte real. For 1.8, frexp gives 0.9 and
// exponent 1; 0.9 * 2^40 is rounded to an integer, then scaled by 2^-39. Zero, infinities and NaN
// skip the rounding.
double Real48(long double value) {
  if (value == 0 || !std::isfinite(value)) return double(value);
  int exponent = 0;
  const long double fraction = std::frexp(value, &exponent);  // 0.5 <= |fraction| < 1
  if (exponent < -128) return 0;  // below the smallest 6-byte real
  return double(std::ldexp(std::nearbyint(std::ldexp(fraction, 40)), exponent - 40));
}

// The player

void TPlayerSprite::DoMove(std::int32_t moveCount) {
  inherited::DoMove(moveCount);
  // A moveCount of 6 gives a step of 1.8. The probes hold the position one step away each way,
  // taken before this call moves anything.
  const long double step = 0.3L * moveCount;
  ProbeUp = Real48(Y() - step);
  ProbeLeft = Real48(X() - step);
  ProbeDown = Real48(Y() + step);
  ProbeRight = Real48(X() + step);

  // The mouse on an edge of the display: the surface's own size, which
  // follows the window, decides where the right and bottom edges are.
  TSpriteEngine* engine = Engine();
  // The limit tests the probe, not the position: from -304 the probe is -305.8 and the step is
  // taken; from -305.8 it is -307.6 and the player stays.
  if (MouseX == 0 && ProbeLeft > -306) SetX(double(X() - step));
  if (MouseX > engine->Width() - 2 && ProbeRight < 306) SetX(double(X() + step));
  if (MouseY == 0 && ProbeUp > -306) SetY(double(Y() - step));
  if (MouseY > engine->Height() - 2 && ProbeDown < 306) SetY(double(Y() + step));

  TJoystick* joystick = Form1->QKInput->Joystick();
  // Either axis off centre makes the arrow keys ignored for this call. A deflection of 300 moves
  // as far as one key step, and adds to any mouse movement above.
  if (joystick->X() != 0 || joystick->Y() != 0) {
    SetX(double(X() + joystick->X() * 0.001L * moveCount));
    SetY(double(Y() + joystick->Y() * 0.001L * moveCount));
  } else {
    const TQKInputStates states = Form1->QKInput->States();
    if (states.Contains(isUp) && ProbeDown > -909) SetY(double(Y() - step));
    if (states.Contains(isDown)) SetY(double(Y() + step));
    if (states.Contains(isLeft)) SetX(double(X() - step));
    if (states.Contains(isRight)) SetX(double(X() + step));
  }

  // The view follows, so that the player is drawn in the middle.
  engine->SetX(-X() + engine->Width() / 2 - Width() / 2);
  engine->SetY(-Y() + engine->Height() / 2 - Height() / 2);
}

// The form

void TForm1::FormCreate(TObject*) {
  std::srand(unsigned(std::time(nullptr)));
  TPictureCollection* images = QKImageList->Items();
  images->MakeColorTable();
  // Both tables take the images' colours before UpdatePalette, which therefore sees the new
  // entries.
  std::memcpy(&QKDraw->ColorTable(), &images->ColorTable(), sizeof(TRGBQuads));
  std::memcpy(&QKDraw->DefaultColorTable(), &images->ColorTable(), sizeof(TRGBQuads));
  QKDraw->UpdatePalette();

  auto* ground = New<TBackgroundSprite>(QKSpriteEngine->Engine());
  ground->SetMapSize(1, 1);
  ground->SetImage(images->Items(0));
  ground->SetZ(-2);
  ground->SetTiled(true);

  auto* player = New<TPlayerSprite>(QKSpriteEngine->Engine());
  player->SetImage(images->Items(1));
  player->SetZ(2);
  // The size comes from the image, so SetImage has to come first.
  player->SetWidth(player->Image()->Width());
  player->SetHeight(player->Image()->Height());
}

void TForm1::QKDrawInitialize(TObject*) { QKTimer1->SetEnabled(true); }

void TForm1::QKDrawFinalize(TObject*) { QKTimer1->SetEnabled(false); }

void TForm1::QKDrawMouseMove(TObject*, TShiftState, std::int32_t x, std::int32_t y) {
  MouseX = x;
  MouseY = y;
}

void TForm1::QKTimer(TObject*, std::int32_t) {
  // Skips the whole tick, so the player does not move while drawing is impossible.
  if (!QKDraw->CanDraw()) return;
  QKInput->Update();
  QKSpriteEngine->Move(6);
  QKSpriteEngine->Dead();
  QKDraw->Surface()->Fill(0);
  QKSpriteEngine->Draw();

  // The values along the top, reals with two decimals.
  TDirectDrawSurfaceCanvas* canvas = QKDraw->Surface()->GetCanvas();
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->SetColor(TColor(0xFFFFFF));
  canvas->Font()->SetSize(12);
  auto real = [](double value) { return Format("%.2f", {value}); };
  canvas->TextOut(7, 3, "y2:" + real(ProbeUp));
  canvas->TextOut(400, 3, "y3:" + real(ProbeDown));
  canvas->TextOut(200, 3, "x2:" + real(ProbeLeft));
  canvas->TextOut(600, 3, "x3:" + real(ProbeRight));
  canvas->TextOut(7, 30, "x:" + IntToStr(MouseX));
  canvas->TextOut(300, 30, "y:" + IntToStr(MouseY));
  // The canvas must let go of the surface before the flip.
  canvas->Release();
  QKDraw->Flip();
  TDemoRun::Frame();
}

const TPublished& TForm1::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TForm1::FormCreate>("FormCreate"),
      PublishedMethod<&TForm1::QKDrawInitialize>("QKDrawInitialize"),
      PublishedMethod<&TForm1::QKDrawFinalize>("QKDrawFinalize"),
      PublishedMethod<&TForm1::QKDrawMouseMove>("QKDrawMouseMove"),
      PublishedMethod<&TForm1::QKTimer>("QKTimer"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TForm1::QKDraw>("QKDraw"),
      PublishedField<&TForm1::QKImageList>("QKImageList"),
      PublishedField<&TForm1::QKSpriteEngine>("QKSpriteEngine"),
      PublishedField<&TForm1::QKTimer1>("QKTimer1"),
      PublishedField<&TForm1::QKInput>("QKInput"),
      PublishedField<&TForm1::Panel1>("Panel1"),
      PublishedField<&TForm1::Shape1>("Shape1"),
      PublishedField<&TForm1::Shape2>("Shape2"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}
