// The force-feedback effect editor in a real window: a joystick's tree of
// two effects, the second selected, shown by the SDL2 host on a virtual X
// server on the real clock. The screen must show exactly the picture the
// same editor makes on the headless host. Nothing plays: no effect is run.

#include <gtest/gtest.h>

#include "design/QKFFBEdit.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {

constexpr const char* kCaption = "TJoystick Effect Editor";

TRect BoundsOf(TCustomForm* form) { return Bounds(form->Left(), form->Top(), form->Width(), form->Height()); }

// The editor shown with a constant force under the root and a periodic
// effect under it, the periodic one selected.
TOwned<TVantrelFFEditForm> ShownEditor() {
  TOwned<TVantrelFFEditForm> form(New<TVantrelFFEditForm>(Application));
  form->Effects = form->QKInput->Joystick()->Effects();
  TForceFeedbackEffect* kick = New<TForceFeedbackEffect>(form->Effects);
  kick->SetName("Kick");
  kick->SetEffectType(etConstantForce);
  TForceFeedbackEffect* hum = New<TForceFeedbackEffect>(kick);
  hum->SetName("Hum");
  hum->SetEffectType(etPeriodic);
  form->Show();
  form->EffectView->Items()->GetFirstNode()->Expand(true);
  form->EffectView->Items()->Item(2)->SetSelected(true);
  return form;
}

class FFBEditScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    MakeHeadlessPicture();
    TXScreenTest::SetUpTestSuite();
  }

  static void MakeHeadlessPicture() {
    UseHost("headless");
    TUnitScope units({&QKFFBEditUnit});
    TOwned<TVantrelFFEditForm> form = ShownEditor();
    Application->ProcessMessages();
    HeadlessPicture = FormPicture(form.get(), true);
    HeadlessBounds = BoundsOf(form.get());
    form.reset();
    Application->ProcessMessages();
  }

  static inline TScreenPicture HeadlessPicture;
  static inline TRect HeadlessBounds;
};

// Both pictures are of the active editor with the focus where showing put
// it, and the pointer away from it.
TEST_F(FFBEditScreen, TheScreenShowsThePictureTheHeadlessHostMade) {
  const int width = HeadlessBounds.Right - HeadlessBounds.Left;
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(width * (HeadlessBounds.Bottom - HeadlessBounds.Top)));
  EXPECT_EQ(width, 527) << "a dialog's bounds are its client area";

  TUnitScope units({&QKFFBEditUnit});
  TOwned<TVantrelFFEditForm> form = ShownEditor();
  EXPECT_EQ(BoundsOf(form.get()), HeadlessBounds) << "centred on a screen of the same size";
  ASSERT_TRUE(PumpHostUntil([] { return XWindowBounds(FDisplay, kCaption) == HeadlessBounds; }))
      << "the editor is not shown at its bounds";
  ASSERT_NE(XWindowNamed(FDisplay, kCaption), 0u);
  FocusXWindow(FDisplay, kCaption);
  ASSERT_TRUE(PumpHostUntil([&] { return Application->Active() && form->Active(); })) << "the editor did not get the focus";

  EXPECT_TRUE(ScreenShows(FDisplay, HeadlessBounds, HeadlessPicture));
  form.reset();
  PumpHostUntil([] { return true; });
}

}  // namespace
