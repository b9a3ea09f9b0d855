// The picture editor in a real window: the dialog with a picture in its
// view, shown by the SDL2 host on a virtual X server on the real clock. The
// screen must show exactly the picture the same dialog makes on the
// headless host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "design/QKPictEdit.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Clock.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {


constexpr const char* kCaption = "Picture editor";

// The dialog over a 456 x 114 picture of colour bands, which its view
// shows halved.
TVantrelPictureEditForm* MakeDialog() {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(456, 114, 24);
  for (std::int32_t y = 0; y < dib->Height(); ++y)
    for (std::int32_t x = 0; x < dib->Width(); ++x)
      dib->SetPixel(x, y, std::uint32_t((x * 255 / 455) | ((y * 2) << 8) | ((x / 57 % 2) * 0xFF0000)));
  auto* form = New<TVantrelPictureEditForm>(Application);
  form->ViewBox->Picture()->Assign(dib.get());
  return form;
}

class PictEditScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    HeadlessPicture = MakeHeadlessPicture();
    TXScreenTest::SetUpTestSuite();
  }

  // The dialog's picture on the headless host, before the real one starts.
  static TScreenPicture MakeHeadlessPicture() {
    UseHost("headless");
    TUnitScope units({&QKPictEditUnit});
    TVantrelPictureEditForm* form = MakeDialog();
    form->Show();
    Application->ProcessMessages();
    TScreenPicture picture = FormPicture(form, true);
    Free(form);
    Application->ProcessMessages();
    return picture;
  }

  static inline TScreenPicture HeadlessPicture;
};

TEST_F(PictEditScreen, TheScreenShowsThePictureTheHeadlessHostMade) {
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(359 * 305));
  TUnitScope units({&QKPictEditUnit});
  TOwned<TVantrelPictureEditForm> form(MakeDialog());
  form->Show();
  TRect bounds;
  ASSERT_TRUE(PumpHostUntil([&] {
    bounds = XWindowBounds(FDisplay, kCaption);
    return bounds.Right - bounds.Left == 359 && bounds.Bottom - bounds.Top == 305;
  })) << "the dialog is not shown at its size";
  // The keyboard focus, as a window manager gives it, and the pointer out
  // of the way.
  FocusXWindow(FDisplay, kCaption);
  ASSERT_TRUE(PumpHostUntil([&] { return Application->Active() && form->Active(); })) << "the dialog got no focus";
  EXPECT_EQ(form->ActiveControl(), form->CancelButton);

  TScreenPicture screen;
  PumpHostUntil([&] { return (screen = XScreenPixels(FDisplay, bounds)) == HeadlessPicture; });
  EXPECT_TRUE(SamePicture(screen, HeadlessPicture, 359));
  form.reset();
  PumpHostUntil([] { return true; });
}

}  // namespace
