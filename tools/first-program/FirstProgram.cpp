// A first program: a form with a control of its own that draws shapes, text
// and a bitmap, and a frame timer that moves a ball across it.
//
//   first-program [--frames N] [--picture file.bmp]
//
// It runs until its window is closed, or for N frames. The picture is drawn
// in the corner; without --picture the program paints one itself.
#include <string>
#include <string_view>

#include "design/VantrelPack.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"

namespace {

std::int32_t FrameLimit = 0;  // 0: until the window is closed
std::string PictureFile;

// The playing field: a dark background, a frame, the ball, the frame count
// and the picture.
class TBallField : public TCustomControl {
  QK_CLASS(TBallField, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  TBitmap* Picture = nullptr;
  TPoint Ball{20, 30};
  TPoint Speed{3, 2};
  std::int32_t Frames = 0;

  void Step() {
    const std::int32_t size = 24;
    if (Ball.X + Speed.X < 0 || Ball.X + Speed.X + size > Width()) Speed.X = -Speed.X;
    if (Ball.Y + Speed.Y < 0 || Ball.Y + Speed.Y + size > Height()) Speed.Y = -Speed.Y;
    Ball.X += Speed.X;
    Ball.Y += Speed.Y;
    ++Frames;
    Invalidate();
  }

protected:
  ~TBallField() override = default;

  void Paint() override {
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetColor(TColor(0x402010));
    canvas->FillRect(Rect(0, 0, Width(), Height()));
    canvas->Pen()->SetColor(clWhite);
    canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(4, 4, Width() - 4, Height() - 4);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(clYellow);
    canvas->Ellipse(Ball.X, Ball.Y, Ball.X + 24, Ball.Y + 24);
    if (Picture) canvas->Draw(Width() - Picture->Width() - 10, 10, Picture);
    canvas->Brush()->SetStyle(bsClear);
    canvas->Font()->SetColor(clWhite);
    canvas->TextOut(12, Height() - 28, "Frame " + std::to_string(Frames));
  }
};

class TMainForm : public TForm {
  QK_CLASS(TMainForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TBallField* Field = nullptr;
  TTimer* FrameTimer = nullptr;

  void FormCreate(TObject*) {
    Field->Picture = FPicture.get();
    if (!PictureFile.empty()) {
      FPicture->LoadFromFile(PictureFile);
      return;
    }
    FPicture->SetWidth(32);
    FPicture->SetHeight(32);
    TCanvas* canvas = FPicture->Canvas();
    for (std::int32_t y = 0; y < 32; y += 8) {
      for (std::int32_t x = 0; x < 32; x += 8) {
        canvas->Brush()->SetColor((x + y) % 16 ? clRed : clWhite);
        canvas->FillRect(Rect(x, y, x + 8, y + 8));
      }
    }
  }

  void FrameTimerTimer(TObject*) {
    Field->Step();
    if (FrameLimit && Field->Frames >= FrameLimit) Close();
  }

protected:
  ~TMainForm() override = default;

private:
  TOwned<TBitmap> FPicture = NewOwned<TBitmap>();
};

const TPublished& TMainForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TMainForm::FormCreate>("FormCreate"),
      PublishedMethod<&TMainForm::FrameTimerTimer>("FrameTimerTimer"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TMainForm::Field>("Field"),
      PublishedField<&TMainForm::FrameTimer>("FrameTimer"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void ReadArguments(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    if (name == "--frames") FrameLimit = StrToInt(argv[i + 1]);  // EConvertError ends the program
    if (name == "--picture") PictureFile = argv[i + 1];
  }
}

}  // namespace

int main(int argc, char** argv) {
  TUnitScope units({&VantrelUnit});  // the whole package: the library, Forms and the controls
  ReadArguments(argc, argv);
  RegisterClass(ClassOf<TBallField>());
  TMainForm* mainForm = nullptr;
  Application->CreateForm(ClassOf<TMainForm>(), mainForm);
  Application->Run();
}
