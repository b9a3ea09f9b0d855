#include "design/VantrelPack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"

namespace {

TEST(VantrelPack, StartsItsUnitsInPackageOrderAndStopsThemAgain) {
  VantrelPackInitialize();
  VantrelPackInitialize();  // a second load start does nothing
  EXPECT_EQ(InitializedUnits(), (std::vector<std::string_view>{"QKConsts", "DIB", "QKClass", "QKRender", "QKDraws",
                                                                "QKSprite", "QKInput", "QKSounds", "QKETable",
                                                                "QKPlay"}));
  VantrelPackFinalize();
  EXPECT_TRUE(InitializedUnits().empty());
  VantrelPackFinalize();
}

// What a program starts with one unit: the library's units before Forms,
// which so frees the forms first at the end, and every class a form file
// of the package may name.
TEST(VantrelPack, TheWholePackageStartsTheLibraryBeforeTheFramework) {
  UseHost("headless");
  {
    TUnitScope units({&VantrelUnit});
    std::vector<std::string_view> started = InitializedUnits();
    auto forms = std::find(started.begin(), started.end(), "Forms");
    ASSERT_NE(forms, started.end());
    for (std::string_view unit : {"QKClass", "QKDraws", "QKSounds", "DIB"}) {
      EXPECT_LT(std::find(started.begin(), started.end(), unit), forms) << unit;
    }
    for (const char* name : {"TQKDraw", "TQKImageList", "TQK3D", "TQKSpriteEngine", "TQKSound", "TQKWave", "TQKWaveList", "TQKTimer", "TQKDIB", "TQKPaintBox",
                             "TTimer", "TListBox", "TTreeView", "TSpinEdit", "TSpeedButton", "TMainMenu", "TOpenDialog",
                             "TOpenPictureDialog"}) {
      EXPECT_NE(GetClass(name), nullptr) << name;
    }
  }
  EXPECT_TRUE(InitializedUnits().empty());
}

// A program that links the package, as every program does, but stored no
// form files in itself: its form's error says so.
class TUnstoredForm : public TForm {
  QK_CLASS(TUnstoredForm, TForm)
public:
  using TForm::TForm;

protected:
  ~TUnstoredForm() override = default;
};

TEST(VantrelPack, AProgramWithoutFormFilesHearsWhyItsFormIsMissing) {
  UseHost("headless");
  TUnitScope units({&FormsUnit});
  TUnstoredForm* form = nullptr;
  try {
    Application->CreateForm(ClassOf<TUnstoredForm>(), form);
    ADD_FAILURE() << "no EResNotFound";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message, "Resource TUnstoredForm not found. "
                         "The program holds no resources (qk_add_form_resources stores form files in it)");
  }
}

}  // namespace
