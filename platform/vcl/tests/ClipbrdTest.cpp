/*
 * Checks the one clipboard object that Clipboard() hands out, by its text, raw handle and picture
 * paths, on the headless host with a virtual clock. The tests share that object, so the fixture
 * empties it before and after each test. Handles set on it pass into its ownership, and an Open
 * and Close pair lets one piece of content carry several formats.
 */
#include "platform/vcl/Clipbrd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/Host.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/Clock.h"
#include "platform/win32/GlobalMemory.h"

namespace {

class ClipboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    Clipboard()->Clear();
  }
  void TearDown() override { Clipboard()->Clear(); }
};

TEST_F(ClipboardTest, TextGoesInAndComesBack) {
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_EQ(Clipboard()->AsText(), "");
  Clipboard()->SetAsText("hello");
  EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
  EXPECT_EQ(Clipboard()->AsText(), "hello");
  HANDLE block = Clipboard()->GetAsHandle(CF_TEXT);
  EXPECT_EQ(GlobalSize(block), 6u) << "with its zero byte";
}

TEST_F(ClipboardTest, TheClipboardOwnsAndFreesWhatIsSet) {
  HGLOBAL first = GlobalAlloc(GHND, 4);
  Clipboard()->SetAsHandle(100, first);
  EXPECT_EQ(Clipboard()->GetAsHandle(100), first);
  HGLOBAL second = GlobalAlloc(GHND, 8);
  Clipboard()->SetAsHandle(100, second);
  // GlobalSize gives 0 for a handle that is no longer valid, which is how the freeing shows. The
  // test frees neither block itself.
  EXPECT_EQ(GlobalSize(first), 0u) << "the replaced block was freed";

  // Outside Open, each setting replaces everything; inside, formats gather.
  Clipboard()->SetAsText("one");
  EXPECT_FALSE(Clipboard()->HasFormat(100));
  Clipboard()->Open();
  Clipboard()->SetAsHandle(100, GlobalAlloc(GHND, 4));
  Clipboard()->SetAsText("two");
  Clipboard()->Close();
  EXPECT_TRUE(Clipboard()->HasFormat(100));
  EXPECT_EQ(Clipboard()->AsText(), "two");
  Clipboard()->Clear();
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
}

TEST_F(ClipboardTest, ABitmapTravelsThroughAPicture) {
  TOwned<TPicture> picture = NewOwned<TPicture>();
  TBitmap* bitmap = picture->Bitmap();
  bitmap->SetPixelFormat(pf8bit);
  bitmap->SetWidth(3);
  bitmap->SetHeight(2);
  // This is the last pixel of the last row (x 2 of 3, y 1 of 2), so swapped rows or a wrong row
  // length would lose the 77.
  static_cast<std::uint8_t*>(bitmap->ScanLine(1))[2] = 77;

  Clipboard()->Assign(picture.get());
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_PALETTE)) << "an 8-bit bitmap has a palette";

  TOwned<TPicture> pasted = NewOwned<TPicture>();
  pasted->Assign(Clipboard());
  ASSERT_TRUE(Is<TBitmap>(pasted->Graphic()));
  EXPECT_EQ(pasted->Width(), 3);
  EXPECT_EQ(pasted->Height(), 2);
  EXPECT_EQ(static_cast<std::uint8_t*>(pasted->Bitmap()->ScanLine(1))[2], 77);
  EXPECT_TRUE(pasted->Graphic()->Equals(bitmap));

  TOwned<TBitmap> direct = NewOwned<TBitmap>();
  direct->Assign(Clipboard());
  EXPECT_TRUE(direct->Equals(bitmap));
  EXPECT_NE(Clipboard()->GetAsHandle(CF_DIB), nullptr) << "reading leaves the clipboard's block";
}

TEST_F(ClipboardTest, ItListsItsFormatsInOrder) {
  EXPECT_EQ(Clipboard()->FormatCount(), 0);
  Clipboard()->Open();
  Clipboard()->SetAsHandle(100, GlobalAlloc(GHND, 4));
  Clipboard()->SetAsText("logo");
  Clipboard()->Close();
  ASSERT_EQ(Clipboard()->FormatCount(), 2);
  // Text was set second and is listed first, so the list does not follow the order of setting;
  // here it goes by format number, 1 before 100.
  EXPECT_EQ(Clipboard()->Formats(0), CF_TEXT);
  EXPECT_EQ(Clipboard()->Formats(1), 100);
  EXPECT_THROW(Clipboard()->Formats(2), EListError);
  EXPECT_THROW(Clipboard()->Formats(-1), EListError);
}

// Pasting text into a picture is an error, and the picture keeps its bitmap.
TEST_F(ClipboardTest, APictureIsNotClearedByAClipboardWithoutAPicture) {
  TOwned<TPicture> picture = NewOwned<TPicture>();
  picture->Bitmap()->SetWidth(2);
  picture->Bitmap()->SetHeight(2);
  Clipboard()->SetAsText("logo");
  try {
    picture->Assign(Clipboard());
    // Reached only if Assign returns normally. Catching by hand, rather than with EXPECT_THROW,
    // lets the message be compared too.
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Unsupported clipboard format");
  }
  ASSERT_TRUE(Is<TBitmap>(picture->Graphic()));
  EXPECT_EQ(picture->Width(), 2);
}

}  // namespace
