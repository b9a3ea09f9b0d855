// The wave editor in a real window: its form, holding a second of 22050 Hz
// 16-bit stereo, shown by the SDL2 host on a virtual X server on the real
// clock. The screen must show exactly the picture the same editor makes on
// the headless host. No sound plays: the test is never started.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "design/QKWaveEdit.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Clock.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {


constexpr const char* kCaption = "Wave Editor";

TRect BoundsOf(TCustomForm* form) { return Bounds(form->Left(), form->Top(), form->Width(), form->Height()); }

TOwned<TWave> OneSecond() {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(22050, 16, 2);
  wave->SetSize(88200);
  std::fill_n(static_cast<std::uint8_t*>(wave->Data()), 88200, std::uint8_t(0x40));
  return wave;
}

class WaveEditScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    MakeHeadlessPicture();
    TXScreenTest::SetUpTestSuite();
  }

  // The shown editor's picture and bounds on the headless host, before the
  // real one starts.
  static void MakeHeadlessPicture() {
    UseHost("headless");
    TUnitScope units({&QKWaveEditUnit});
    TOwned<TWave> wave = OneSecond();
    TOwned<TVantrelWaveEditForm> form(New<TVantrelWaveEditForm>(Application));
    form->Wave = wave.get();
    form->Show();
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
TEST_F(WaveEditScreen, TheScreenShowsThePictureTheHeadlessHostMade) {
  const int width = HeadlessBounds.Right - HeadlessBounds.Left;
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(width * (HeadlessBounds.Bottom - HeadlessBounds.Top)));
  EXPECT_EQ(width, 344) << "a dialog's bounds are its client area";

  TUnitScope units({&QKWaveEditUnit});
  TOwned<TWave> wave = OneSecond();
  TOwned<TVantrelWaveEditForm> form(New<TVantrelWaveEditForm>(Application));
  form->Wave = wave.get();
  form->Show();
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
