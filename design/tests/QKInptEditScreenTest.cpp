// The input-assignment and identifier editors in real windows: each shown
// by the SDL2 host on a virtual X server on the real clock must show
// exactly the picture the same editor makes on the headless host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "design/QKGUIDEdit.h"
#include "design/QKInptEdit.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Clock.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {

TRect BoundsOf(TCustomForm* form) { return Bounds(form->Left(), form->Top(), form->Width(), form->Height()); }

// One editor shown over what it edits: the input editor over an input
// component on a form of its own, the identifier editor over a fixed GUID.
struct TShownEditor {
  TOwned<TForm> Owner;
  TOwned<TForm> Editor;
};
TShownEditor ShowEditor(bool input) {
  TShownEditor shown;
  if (input) {
    shown.Owner.reset(New<TForm>(Application, CreateNew));
    TQKInput* component = New<TQKInput>(shown.Owner.get());
    component->Joystick()->SetDeadZoneX(25);
    auto* form = New<TVantrelInputEditForm>(Application);
    form->InputComponent = component;
    shown.Editor.reset(form);
  } else {
    auto* form = New<TVantrelGUIDEditForm>(Application);
    form->GUIDText = "{6b29fc40-ca47-1067-b31d-00dd010662da}";
    shown.Editor.reset(form);
  }
  shown.Editor->Show();
  return shown;
}

struct TPictureOf {
  TScreenPicture Picture;
  TRect Bounds;
};

class InptEditScreen : public TXScreenTest, public testing::WithParamInterface<bool> {
protected:
  static void SetUpTestSuite() {
    MakeHeadlessPictures();
    TXScreenTest::SetUpTestSuite();
  }

  // Each shown editor's picture and bounds on the headless host, before
  // the real one starts.
  static void MakeHeadlessPictures() {
    UseHost("headless");
    TUnitScope units({&QKInptEditUnit, &QKGUIDEditUnit});
    for (bool input : {true, false}) {
      TShownEditor shown = ShowEditor(input);
      Application->ProcessMessages();
      Headless[input] = {FormPicture(shown.Editor.get(), true), BoundsOf(shown.Editor.get())};
      shown.Editor.reset();
      shown.Owner.reset();
      Application->ProcessMessages();
    }
  }

  static inline TPictureOf Headless[2];
};

// Both pictures are of the active editor with the focus where showing put
// it, and the pointer away from it.
TEST_P(InptEditScreen, TheScreenShowsThePictureTheHeadlessHostMade) {
  const bool input = GetParam();
  const TPictureOf& headless = Headless[input];
  const int width = headless.Bounds.Right - headless.Bounds.Left;
  ASSERT_EQ(headless.Picture.size(), std::size_t(width * (headless.Bounds.Bottom - headless.Bounds.Top)));
  EXPECT_EQ(width, input ? 385 : 372) << "a dialog's bounds are its client area";

  TUnitScope units({&QKInptEditUnit, &QKGUIDEditUnit});
  TShownEditor shown = ShowEditor(input);
  TCustomForm* form = shown.Editor.get();
  const std::string caption = form->Caption();
  EXPECT_EQ(BoundsOf(form), headless.Bounds) << "centred on a screen of the same size";
  ASSERT_TRUE(PumpHostUntil([&] { return XWindowBounds(FDisplay, caption) == headless.Bounds; }))
      << "the editor is not shown at its bounds";
  FocusXWindow(FDisplay, caption);
  ASSERT_TRUE(PumpHostUntil([&] { return Application->Active() && form->Active(); }))
      << "the editor did not get the focus";

  EXPECT_TRUE(ScreenShows(FDisplay, headless.Bounds, headless.Picture));
  shown.Editor.reset();
  shown.Owner.reset();
  PumpHostUntil([] { return true; });
}

INSTANTIATE_TEST_SUITE_P(Editors, InptEditScreen, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Input" : "GUID"; });

}  // namespace
