// The package's registration and its editors as the form designer drives
// them: chosen through the design-time interface, their dialogs shown
// modally on the headless host and worked through their real events, the
// file dialogs answered by script or through their own forms.

#include "design/QKReg.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "design/QKFFBEdit.h"
#include "design/QKGUIDEdit.h"
#include "design/QKInptEdit.h"
#include "design/QKPictEdit.h"
#include "design/QKWaveEdit.h"
#include "design/VantrelPack.h"
#include "display/PictureCollection.h"
#include "display/QKDraw.h"
#include "foundation/DIB.h"
#include "foundation/DIBControls.h"
#include "foundation/QKClass.h"
#include "input/Joystick.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "input/QKInput.h"
#include "play/QKPlay.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "sound/Wave.h"
#include "sound/WaveList.h"

namespace {

namespace fs = std::filesystem;

// The designer loads the package once per process.
void RegisterOnce() {
  // The flag is set only after Register returns, so a throw from it leaves the flag false and the
  // next test's SetUp tries again.
  static bool done = false;
  if (!done) Register();
  done = true;
}

// An input device of a kind that has no effect editor device.
class TOtherInput : public TCustomInput {
  // The tests use this kind only for its Effects, which are enough to reach the effects property
  // editor with a device that is neither joystick, keyboard nor mouse.
  QK_CLASS(TOtherInput, TCustomInput)
public:
  using TCustomInput::TCustomInput;
  void Update() override {}

protected:
  ~TOtherInput() override = default;
};

// Fixture that gives each test a fresh form, designer and temporary directory. A test queues steps
// for the dialogs first and then calls Run, because the editors show their dialogs modally and do
// not return until a queued step has closed them. Results are read from the edited object, from
// Modified() and from NewBoxes().
class QKRegTest : public HeadlessFormTest<TForm> {
protected:
  // The host, the clock and the unit scope are in place before the package registers and before
  // any form exists. Registration happens for the first test only, while everything else here is
  // built again for each one.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace({&VantrelUnit, &QKRegUnit});
    RegisterOnce();
    Application->SetOnException(Method<&QKRegTest::ShowException>(this));
    Root = New<TForm>(Application, CreateNew);
    Designer = NewOwned<TFormDesigner>(Root);
    // mkdtemp replaces the six X's in the string itself, which is why it gets the writable data()
    // and why pattern afterwards holds the real directory name. If it fails, the fatal assertion
    // leaves SetUp with Dir still empty.
    std::string pattern = (fs::temp_directory_path() / "qkreg_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    // Boxes reported before this point stay in the host's list. Remembering the count lets
    // NewBoxes skip them.
    BoxesBefore = HeadlessHost().MessageBoxes().size();
  }
  // Runs even when SetUp stopped early. The queues are emptied first so that no leftover step or
  // file answer reaches the next test, and the designer goes before the form it was created with.
  void TearDown() override {
    ClearModalActions();
    ClearFileDialogAnswers();
    Designer.reset();
    FreeAndNil(Root);
    if (Application) Application->SetOnException(nullptr);
    FUnits.reset();
    UseRealClock();
    // An empty Dir means that SetUp never got a directory, so there is nothing to remove.
    if (!Dir.empty()) fs::remove_all(Dir);
    // Any exception that reached the application's handler fails the test, unless the test cleared
    // the list itself. The message after << is evaluated only on failure, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Shown.empty()) << Shown.front();
  }
  // Collects the text in place of a dialog. Exceptions of the library's own class carry it in
  // Message, others give it through what().
  void ShowException(TObject*, const std::exception& error) {
    const auto* e = dynamic_cast<const Exception*>(&error);
    Shown.push_back(e ? e->Message : error.what());
  }

  // A step for the modal form shown next, queued before the editor runs.
  template <class TDialog>
  void Step(std::function<void(TDialog&)> step) {
    // The step is captured by value because it runs later, inside the modal loop of the editor. A
    // step that does not close the form leaves it open, and the next queued step then works on the
    // same form: a load step followed by Ok() is the usual pair.
    QueueModalAction([step](TCustomForm& form) {
      auto* dialog = dynamic_cast<TDialog*>(&form);
      if (!dialog) {
        ADD_FAILURE() << "a step for another form ran on " << form.ClassName();
        // Closing the unexpected form ends its modal loop, so the test fails with a message and
        // does not hang.
        form.SetModalResult(mrCancel);
        return;
      }
      step(*dialog);
    });
  }
  // Runs the editor's operation with the queued steps and a guard after
  // them: every step ran, and no form was left open or shown unasked.
  void Run(const std::function<void()>& operation) {
    // The guard goes in last, so it runs only when the operation needs more steps than were
    // queued. It cancels the form, which lets the operation return.
    QueueModalAction([](TCustomForm& form) {
      ADD_FAILURE() << "a form was shown that no step closes: " << form.ClassName();
      form.SetModalResult(mrCancel);
    });
    operation();
    // Exactly the guard must remain. With a load step and Ok() queued there are three actions
    // before the operation and one after it; two or more mean that a step never ran, and zero
    // means that the guard itself was used up. An operation that throws skips this check and the
    // clearing below, so a test that expects an exception catches it inside the operation.
    EXPECT_EQ(QueuedModalActions(), 1u) << "steps left over";
    ClearModalActions();
  }
  template <class TDialog>
  void Ok() {
    // The form type must have a member named OKButton. The click goes through ClickOn, so the
    // focus leaves the control that had it, which the identifier test relies on.
    Step<TDialog>([this](TDialog& w) { ClickOn(w.OKButton); });
  }
  template <class TDialog>
  void Cancel() {
    Step<TDialog>([this](TDialog& w) { ClickOn(w.CancelButton); });
  }
  // The file dialog's own form: the filter (1-based) picked in its type box,
  // the names put in its name box, then OK.
  void ChooseFiles(int filterIndex, const std::string& names) {
    // The arguments are captured by value, since the step runs after this function has returned.
    Step<TFileDialogForm>([this, filterIndex, names](TFileDialogForm& form) {
      form.TypeBox()->SetFocus();
      // Home goes to the first entry whatever was selected before, and each Down moves one
      // further. For filter 3 the loop presses Down twice, for filter 1 not at all.
      Press(VK_HOME);
      for (int i = 1; i < filterIndex; ++i) Press(VK_DOWN);
      form.NameEdit()->SetFocus();
      form.NameEdit()->SetText(names);
      ClickOn(form.OKButton());
    });
  }
  void CancelFiles() {
    Step<TFileDialogForm>([this](TFileDialogForm& form) { ClickOn(form.CancelButton()); });
  }

  // A bitmap file of 24 bits whose top-left pixel has the colour (red in
  // the low byte), the rest grey.
  std::string Bitmap(const std::string& name, std::int32_t width, std::int32_t height, std::uint32_t topLeft) {
    // Files are written into the test's own directory, so equal names in different tests do not
    // meet. An existing file of the same name in the same test would be replaced.
    TOwned<TDIB> dib = NewOwned<TDIB>();
    dib->SetSize(width, height, 24);
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) dib->SetPixel(x, y, 0x808080);
    }
    // Must follow the fill, which also covers the corner pixel. Only this pixel differs from the
    // grey, so a test that finds the colour at (0, 0) knows which corner was read.
    dib->SetPixel(0, 0, topLeft);
    const std::string path = (Dir / name).string();
    dib->SaveToFile(path);
    return path;
  }
  // A wave file of 8-bit mono samples.
  std::string WaveFile(const std::string& name, std::int32_t samples) {
    TOwned<TWave> wave = NewOwned<TWave>();
    wave->SetPCMFormat(11025, 8, 1);
    // With 8 bits and one channel a sample is one byte, so the size in bytes equals the number of
    // samples. The tests compare Size() with the count they passed in.
    wave->SetSize(samples);
    auto* data = static_cast<std::uint8_t*>(wave->Data());
    // A ramp that repeats every 16 samples, from 128 up to 128 + 15 * 4 = 188, which stays within
    // a byte.
    for (std::int32_t i = 0; i < samples; ++i) data[i] = std::uint8_t(128 + (i % 16) * 4);
    const std::string path = (Dir / name).string();
    wave->SaveToFile(path);
    return path;
  }
  std::string Garbage(const std::string& name) {
    const std::string path = (Dir / name).string();
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(path) << "not what its name says";
    return path;
  }
  std::string Quoted(const std::vector<std::string>& paths) {
    std::string text;
    // Two paths a and b become "a" "b", each in its own quotes with one blank between them. The
    // order of the list is kept, which the order tests depend on.
    for (const std::string& path : paths) text += (text.empty() ? "\"" : " \"") + path + "\"";
    return text;
  }

  template <class T>
  T* Make() {
    // Root is passed as the owner, so the tests keep plain pointers and free nothing themselves.
    // The objects live until TearDown frees the form.
    return New<T>(Root);
  }
  TOwned<TPropertyEditor> PropertyEditor(TPersistent* object, const char* name) {
    // The fixture's designer is handed to the editor, so that a change made through it is counted
    // in Modified().
    return GetPropertyEditor(object, name, Designer.get());
  }
  TOwned<TComponentEditor> ComponentEditor(TComponent* component) {
    return GetComponentEditor(component, Designer.get());
  }
  // Counts since SetUp, as each test has its own designer. Tests that edit several times compare
  // it with a running total.
  int Modified() const { return Designer->ModifiedCount(); }
  std::vector<std::string> NewBoxes() const {
    std::vector<std::string> texts;
    const auto& boxes = HeadlessHost().MessageBoxes();
    // Starts at the count taken in SetUp: with three boxes in the list then and four now, only the
    // text at index 3 is returned.
    for (std::size_t i = BoxesBefore; i < boxes.size(); ++i) texts.push_back(boxes[i].Text);
    return texts;
  }

  // Optional so that the scope can begin in SetUp and end at a chosen point of TearDown, after the
  // form is gone.
  std::optional<TUnitScope> FUnits;
  TForm* Root = nullptr;
  TOwned<TFormDesigner> Designer;
  fs::path Dir;
  std::size_t BoxesBefore = 0;
  // Texts of the exceptions that reached the application's handler. A test that provokes one has
  // to check and clear this list, or TearDown reports it.
  std::vector<std::string> Shown;
};

// Gives the names in the order of the list, so a comparison checks order and count as well as the
// names. The items must be of a class derived from THashCollectionItem.
std::vector<std::string> ItemNames(TCollection* items) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < items->Count(); ++i) names.push_back(As<THashCollectionItem>(items->Items(i))->Name());
  return names;
}

// Registration

TEST_F(QKRegTest, RegisterPutsTheTwelveComponentsOnThePageVantrel) {
  // Counting the pages catches both a missing page, where the loop would compare nothing, and a
  // second page of the same name. The class names are compared in palette order.
  int pages = 0;
  for (const TPalettePage& page : GetPalette()) {
    if (page.Name != "Vantrel") continue;
    ++pages;
    std::vector<std::string> names;
    for (TComponentClass c : page.Classes) names.push_back(std::string(c->ClassName()));
    EXPECT_EQ(names, (std::vector<std::string>{"TQKDraw", "TQKDIB", "TQKImageList", "TQK3D", "TQKSound", "TQKWave",
                                               "TQKWaveList", "TQKInput", "TQKPlay", "TQKSpriteEngine", "TQKTimer",
                                               "TQKPaintBox"}));
  }
  EXPECT_EQ(pages, 1);
}

TEST_F(QKRegTest, TheRegisteredEditorsAreTheOnesChosen) {
  auto* image = Make<TQKImageList>();
  auto* imageItem = image->Items()->Add();
  auto* waveList = Make<TQKWaveList>();
  auto* waveItem = waveList->Items()->Add();
  auto* input = Make<TQKInput>();
  auto* play = Make<TQKPlay>();
  struct TCase {
    TPersistent* Object;
    const char* Property;
    const char* Editor;
  };
  // Most rows expect one of the package's editors. The rows for TImage, Name and HostName are the
  // counterpart: they have a matching property name or a matching class, but not both, and must
  // get the standard editor.
  const TCase properties[] = {
      {Make<TQKDraw>(), "Display", "TQKDrawDisplayProperty"},
      {Make<TQKDIB>(), "DIB", "TDIBProperty"},
      {Make<TQKPaintBox>(), "DIB", "TDIBProperty"},
      {imageItem, "Picture", "TPictureCollectionItem_PictureProperty"},
      {Make<TImage>(), "Picture", "TClassProperty"},  // only an image item's picture
      {Make<TQKWave>(), "Wave", "TWaveProperty"},
      {waveItem, "Wave", "TWaveProperty"},
      {input->Joystick(), "Effects", "TForceFeedbackEffectsProperty"},
      {input->Keyboard(), "Effects", "TForceFeedbackEffectsProperty"},
      {input->Mouse(), "Effects", "TForceFeedbackEffectsProperty"},
      {play, "GUID", "TGUIDProperty"},
      {play, "Name", "TStringProperty"},  // only the property named GUID
      {play->TCPIPSetting(), "HostName", "TStringProperty"},
      {imageItem, "Name", "TStringProperty"},
  };
  for (const TCase& c : properties) {
    EXPECT_STREQ(PropertyEditor(c.Object, c.Property)->ClassName().data(), c.Editor) << c.Property;
  }
  // The timer and the paint box have no component editor of their own and fall back to the
  // standard one, although the paint box does have a DIB property.
  const std::pair<TComponent*, const char*> components[] = {
      {Make<TQKDIB>(), "TQKDIBEditor"},           {image, "TQKImageListEditor"},
      {Make<TQKWave>(), "TQKWaveEditor"},         {waveList, "TQKWaveListEditor"},
      {input, "TQKInputEditor"},                  {Make<TQKTimer>(), "TComponentEditor"},
      {Make<TQKPaintBox>(), "TComponentEditor"},  // a paint box is no TCustomQKDIB
  };
  for (const auto& [component, editor] : components) {
    EXPECT_STREQ(ComponentEditor(component)->ClassName().data(), editor) << component->ClassName();
  }
}

// Attributes, values and verbs

TEST_F(QKRegTest, EachPropertyEditorReportsItsAttributes) {
  auto* input = Make<TQKInput>();
  auto* image = Make<TQKImageList>();
  // A value that is edited in a dialog and cannot be typed. GUID lacks paReadOnly because its text
  // may also be typed, and Display offers a list of values and has no dialog.
  const TPropertyAttributes dialogOnly{paDialog, paReadOnly};
  struct TCase {
    TPersistent* Object;
    const char* Property;
    TPropertyAttributes Attributes;
  };
  const TCase cases[] = {
      {Make<TQKDraw>(), "Display", {paMultiSelect, paSubProperties, paValueList}},
      {Make<TQKDIB>(), "DIB", dialogOnly},
      {image->Items()->Add(), "Picture", dialogOnly},
      {Make<TQKWave>(), "Wave", dialogOnly},
      {input->Joystick(), "Effects", dialogOnly},
      {Make<TQKPlay>(), "GUID", {paMultiSelect, paDialog}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PropertyEditor(c.Object, c.Property)->GetAttributes(), c.Attributes) << c.Property;
  }
}

TEST_F(QKRegTest, EachPropertyEditorShowsItsValue) {
  auto* draw = Make<TQKDraw>();
  auto* emptyDIB = Make<TQKDIB>();
  auto* dib = Make<TQKDIB>();
  dib->DIB()->SetSize(4, 4, 8);
  auto* image = Make<TQKImageList>();
  // Four items cover the states of a picture: no graphic at all, a graphic without any size, one
  // loaded from a file and one set as a bitmap. The first two are both expected to read "(None)".
  auto* noGraphic = As<TPictureCollectionItem>(image->Items()->Add());
  auto* emptyGraphic = As<TPictureCollectionItem>(image->Items()->Add());
  emptyGraphic->Picture()->SetGraphic(NewOwned<TDIB>().get());
  auto* dibGraphic = As<TPictureCollectionItem>(image->Items()->Add());
  dibGraphic->Picture()->LoadFromFile(Bitmap("a.bmp", 2, 2, 0));
  auto* bitmapGraphic = As<TPictureCollectionItem>(image->Items()->Add());
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetWidth(3);
  bitmap->SetHeight(3);
  bitmapGraphic->Picture()->SetGraphic(bitmap.get());
  auto* formatOnly = Make<TQKWave>();
  // A format alone does not count as a wave. Only the second component, which also has 64 bytes of
  // data, is expected to show "(TWave)".
  formatOnly->Wave()->SetPCMFormat(22050, 16, 2);
  auto* withData = Make<TQKWave>();
  withData->Wave()->SetPCMFormat(22050, 16, 2);
  withData->Wave()->SetSize(64);
  auto* input = Make<TQKInput>();
  // Only the keyboard gets an effect, so the joystick of the same component still has to show
  // "(None)".
  New<TForceFeedbackEffect>(input->Keyboard()->Effects());
  auto* play = Make<TQKPlay>();
  play->SetGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  struct TCase {
    TPersistent* Object;
    const char* Property;
    std::string Value;
  };
  // For the picture loaded from a file the expected name is taken from the graphic itself, so the
  // row holds whichever class the loader picks.
  const TCase cases[] = {
      {draw, "Display", "640x480x8"},
      {emptyDIB, "DIB", "(None)"},
      {dib, "DIB", "(TDIB)"},
      {noGraphic, "Picture", "(None)"},
      {emptyGraphic, "Picture", "(None)"},
      {dibGraphic, "Picture", "(" + std::string(dibGraphic->Picture()->Graphic()->ClassName()) + ")"},
      {bitmapGraphic, "Picture", "(TBitmap)"},
      {formatOnly, "Wave", "(None)"},
      {withData, "Wave", "(TWave)"},
      {input->Joystick(), "Effects", "(None)"},
      {input->Keyboard(), "Effects", "(TForceFeedbackEffects)"},
      {play, "GUID", "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
  };
  for (const TCase& c : cases) EXPECT_EQ(PropertyEditor(c.Object, c.Property)->GetValue(), c.Value) << c.Property;
}

TEST_F(QKRegTest, EachComponentEditorListsItsVerbs) {
  struct TCase {
    TComponent* Component;
    std::vector<std::string> Verbs;
  };
  const TCase cases[] = {
      {Make<TQKDIB>(), {"&Image..."}},
      {Make<TQKImageList>(), {"&Open...", "&Save.."}},
      {Make<TQKWave>(), {"&Wave..."}},
      {Make<TQKWaveList>(), {"&Open...", "&Save.."}},
      {Make<TQKInput>(), {"&Single player", "Multi player &1", "Multi player &2"}},
  };
  for (const TCase& c : cases) {
    TOwned<TComponentEditor> editor = ComponentEditor(c.Component);
    std::vector<std::string> verbs;
    // The texts are compared in index order because ExecuteVerb takes the same index: the tests
    // below use 0 for opening a list and 1 for saving it.
    for (int i = 0; i < editor->GetVerbCount(); ++i) verbs.push_back(editor->GetVerb(i));
    EXPECT_EQ(verbs, c.Verbs) << c.Component->ClassName();
    // A verb outside the list does nothing: no dialog, no change.
    Run([&] {
      editor->ExecuteVerb(-1);
      editor->ExecuteVerb(int(c.Verbs.size()));
    });
  }
  EXPECT_EQ(Modified(), 0);
}

// The display mode

TEST_F(QKRegTest, TheDisplayModeOffersNineModesAndTakesTypedOnes) {
  auto* draw = Make<TQKDraw>();
  TOwned<TPropertyEditor> editor = PropertyEditor(draw, "Display");
  std::vector<std::string> values;
  // The editor hands over one value per call, and collecting them in a vector also checks their
  // order.
  editor->GetValues([&](const std::string& value) { values.push_back(value); });
  EXPECT_EQ(values, (std::vector<std::string>{"640x480x8", "640x480x16", "640x480x24", "800x600x8", "800x600x16",
                                              "800x600x24", "1024x768x8", "1024x768x16", "1024x768x24"}));
  // The text goes in through the editor and is read back from the component's display, field by
  // field, before the editor's own text is compared.
  editor->SetValue("800x600x16");
  EXPECT_EQ(draw->Display()->Width(), 800);
  EXPECT_EQ(draw->Display()->Height(), 600);
  EXPECT_EQ(draw->Display()->BitCount(), 16);
  EXPECT_EQ(editor->GetValue(), "800x600x16");
  EXPECT_EQ(Modified(), 1);
}

TEST_F(QKRegTest, ARefusedDisplayModeChangesNothing) {
  struct TCase {
    const char* Text;
    bool Conversion;  // else the display refuses the bit count
  };
  // The rows cover a missing part, an empty part at each position, a capital X, one part too many
  // and the empty text. The last two have three proper numbers, so they pass the conversion and
  // fail only at the bit count.
  const TCase cases[] = {{"800x600", true},  {"800X600X16", true}, {"800x600x", true},   {"x600x16", true},
                         {"800xx16", true},  {"800x600x16x8", true}, {"", true},         {"800x600x12", false},
                         {"1024x768x0", false}};
  auto* draw = Make<TQKDraw>();
  TOwned<TPropertyEditor> editor = PropertyEditor(draw, "Display");
  for (const TCase& c : cases) {
    // Stays false when nothing is thrown and also when the exception is of the other kind, so each
    // row checks which stage refused the text.
    bool raised = false;
    try {
      editor->SetValue(c.Text);
    } catch (const EConvertError&) {
      raised = c.Conversion;
    } catch (const EDirectDrawError&) {
      raised = !c.Conversion;
    }
    EXPECT_TRUE(raised) << c.Text;
    // All rows share one component, so a part written before the refusal would show here. For
    // "800x600x12" neither the width nor the height may have changed.
    EXPECT_EQ(editor->GetValue(), "640x480x8") << c.Text;
  }
  EXPECT_EQ(Modified(), 0);
}

// The bitmap editors

TEST_F(QKRegTest, TheBitmapPropertyTakesThePictureEditorsBitmapOnOk) {
  auto* dib = Make<TQKDIB>();
  const std::string file = Bitmap("b.bmp", 5, 3, 0x0000FF);
  TOwned<TPropertyEditor> editor = PropertyEditor(dib, "DIB");
  // Lambdas may capture by reference here, because Run executes the steps before the locals go out
  // of scope.
  Step<TVantrelPictureEditForm>([&](TVantrelPictureEditForm& w) {
    EXPECT_TRUE(w.DIBClassOnly);
    EXPECT_EQ(w.ViewBox->Picture()->Width(), 0) << "the bitmap is empty";
    // The answer has to be queued before the click, since the click opens the file dialog and
    // waits for it.
    QueueFileDialogAnswer(file);
    ClickOn(w.LoadButton);
  });
  Ok<TVantrelPictureEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_EQ(dib->DIB()->Width(), 5);
  EXPECT_EQ(dib->DIB()->Height(), 3);
  EXPECT_EQ(dib->DIB()->GetPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(Modified(), 1);

  // Cleared and OK: the bitmap is emptied.
  Step<TVantrelPictureEditForm>([&](TVantrelPictureEditForm& w) {
    // The second dialog starts from the bitmap written back by the first, hence the width of 5.
    EXPECT_EQ(w.ViewBox->Picture()->Width(), 5);
    ClickOn(w.ClearButton);
  });
  Ok<TVantrelPictureEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_TRUE(dib->DIB()->Empty());
  EXPECT_EQ(Modified(), 2);
}

TEST_F(QKRegTest, TheBitmapComponentEditorEditsItsDIBAndCancelWritesNothing) {
  auto* dib = Make<TQKDIB>();
  // A 2 by 2 bitmap to start with, so that a cancelled load of the 6 by 4 file can be told from
  // one that was written back.
  dib->DIB()->SetSize(2, 2, 24);
  const std::string file = Bitmap("c.bmp", 6, 4, 0x00FF00);
  TOwned<TComponentEditor> editor = ComponentEditor(dib);
  // Loaded, then cancelled.
  Step<TVantrelPictureEditForm>([&](TVantrelPictureEditForm& w) {
    QueueFileDialogAnswer(file);
    ClickOn(w.LoadButton);
  });
  Cancel<TVantrelPictureEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_EQ(dib->DIB()->Width(), 2);
  EXPECT_EQ(Modified(), 0);
  // The verb does what a double click does.
  Step<TVantrelPictureEditForm>([&](TVantrelPictureEditForm& w) {
    QueueFileDialogAnswer(file);
    ClickOn(w.LoadButton);
  });
  Ok<TVantrelPictureEditForm>();
  Run([&] { editor->ExecuteVerb(0); });
  EXPECT_EQ(dib->DIB()->Width(), 6);
  EXPECT_EQ(dib->DIB()->GetPixel(0, 0), 0x00FF00u);
  EXPECT_EQ(Modified(), 1);
  // OK without a change hands nothing back.
  Ok<TVantrelPictureEditForm>();
  Run([&] { editor->Edit(); });
  // The counter stays at 1: pressing OK alone does not make the component modified.
  EXPECT_EQ(Modified(), 1);
}

TEST_F(QKRegTest, AnImagesPictureGivesItsTopLeftPixelAsTheTransparentColour) {
  auto* image = Make<TQKImageList>();
  auto* item = As<TPictureCollectionItem>(image->Items()->Add());
  // Blue differs from the corner of the file, so finding red afterwards shows that the editor set
  // the colour.
  item->SetTransparentColor(clBlue);
  const std::string file = Bitmap("red.bmp", 4, 4, 0x0000FF);  // red in the low byte
  TOwned<TPropertyEditor> editor = PropertyEditor(item, "Picture");
  Step<TVantrelPictureEditForm>([&](TVantrelPictureEditForm& w) {
    // An image item takes other graphics besides a DIB, unlike the DIB property, whose dialog has
    // this flag set.
    EXPECT_FALSE(w.DIBClassOnly);
    QueueFileDialogAnswer(file);
    ClickOn(w.LoadButton);
  });
  Ok<TVantrelPictureEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_EQ(item->TransparentColor(), clRed);
  ASSERT_NE(item->Picture()->Graphic(), nullptr);
  EXPECT_EQ(item->Picture()->Width(), 4);
  EXPECT_EQ(Modified(), 1);

  // A cleared picture keeps the colour.
  Step<TVantrelPictureEditForm>([&](TVantrelPictureEditForm& w) { ClickOn(w.ClearButton); });
  Ok<TVantrelPictureEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_EQ(item->Picture()->Graphic(), nullptr);
  // There is no pixel left to read a colour from, so the red of the earlier load has to remain.
  EXPECT_EQ(item->TransparentColor(), clRed);
  EXPECT_EQ(Modified(), 2);
}

// The wave editors

TEST_F(QKRegTest, TheWaveEditorsWriteTheLoadedWaveBackOnOk) {
  const std::string file = WaveFile("w.wav", 300);
  auto* wave = Make<TQKWave>();
  // A rate other than the 11025 of the file, so the later check shows that the format comes over
  // together with the samples.
  wave->Wave()->SetPCMFormat(8000, 8, 1);
  TOwned<TPropertyEditor> property = PropertyEditor(wave, "Wave");
  TOwned<TComponentEditor> component = ComponentEditor(wave);
  // The property editor, the double click and the verb must all behave alike, so the same two
  // dialogs are played through each of them.
  const std::vector<std::function<void()>> edits = {[&] { property->Edit(); }, [&] { component->Edit(); },
                                                    [&] { component->ExecuteVerb(0); }};
  int expected = 0;
  for (const auto& edit : edits) {
    // The previous route left 300 bytes behind. Without emptying the wave, the check after Cancel
    // would find 300 and not 0.
    wave->Wave()->SetSize(0);
    // Cancel after a load leaves the wave.
    Step<TVantrelWaveEditForm>([&](TVantrelWaveEditForm& w) {
      // The form refers to the component's own wave, and yet a load followed by Cancel must leave
      // that wave at size 0.
      EXPECT_EQ(w.Wave, wave->Wave()) << "edited in place";
      QueueFileDialogAnswer(file);
      ClickOn(w.LoadButton);
    });
    Cancel<TVantrelWaveEditForm>();
    Run(edit);
    EXPECT_EQ(wave->Wave()->Size(), 0);
    EXPECT_EQ(Modified(), expected);

    Step<TVantrelWaveEditForm>([&](TVantrelWaveEditForm& w) {
      QueueFileDialogAnswer(file);
      ClickOn(w.LoadButton);
    });
    Ok<TVantrelWaveEditForm>();
    Run(edit);
    EXPECT_EQ(wave->Wave()->Size(), 300);
    EXPECT_EQ(wave->Wave()->Format()->nSamplesPerSec, 11025u);
    // The total grows by one per route, for the OK only. The macro evaluates its arguments once,
    // so the increment happens once.
    EXPECT_EQ(Modified(), ++expected);
  }
}

// The list editors

TEST_F(QKRegTest, TheImageListOpenVerbAddsBitmapsNamedInTheDialogsOrder) {
  auto* image = Make<TQKImageList>();
  // An item that is already there shows that bitmap files are added behind the existing ones and
  // do not replace them.
  As<THashCollectionItem>(image->Items()->Add())->SetName("kept");
  // The names are not in alphabetical order, so a sorted result would fail, and the widths 2, 3
  // and 4 tell which file went into which item.
  const std::vector<std::string> files = {Bitmap("zeta.bmp", 2, 2, 0), Bitmap("alpha.bmp", 3, 3, 0),
                                          Bitmap("mid.bmp", 4, 4, 0)};
  TOwned<TComponentEditor> editor = ComponentEditor(image);
  ChooseFiles(2, Quoted(files));
  Run([&] { editor->ExecuteVerb(0); });
  EXPECT_EQ(ItemNames(image->Items()), (std::vector<std::string>{"kept", "zeta.bmp", "alpha.bmp", "mid.bmp"}));
  EXPECT_EQ(image->Items()->Items(3)->Picture()->Width(), 4);
  // Three files opened by one verb count as a single modification.
  EXPECT_EQ(Modified(), 1);
  EXPECT_TRUE(NewBoxes().empty());

  // Cancel changes nothing.
  CancelFiles();
  Run([&] { editor->ExecuteVerb(0); });
  EXPECT_EQ(image->Items()->Count(), 4);
  EXPECT_EQ(Modified(), 1);
}

TEST_F(QKRegTest, AFileThatFailsToLoadLeavesTheListAsItWas) {
  struct TCase {
    TComponent* Component;
    TCollection* Items;
    std::vector<std::string> Files;
  };
  auto* image = Make<TQKImageList>();
  auto* waves = Make<TQKWaveList>();
  // The bad file stands last in one row and in the middle in the other. In both, files before it
  // can be loaded, and their items must be gone again afterwards.
  const TCase cases[] = {
      {image, image->Items(), {Bitmap("one.bmp", 2, 2, 0), Bitmap("two.bmp", 2, 2, 0), Garbage("bad.bmp")}},
      {waves, waves->Items(), {WaveFile("one.wav", 10), Garbage("bad.wav"), WaveFile("three.wav", 10)}},
  };
  for (const TCase& c : cases) {
    As<THashCollectionItem>(c.Items->Add())->SetName("kept");
    TOwned<TComponentEditor> editor = ComponentEditor(c.Component);
    ChooseFiles(2, Quoted(c.Files));
    bool raised = false;
    // The exception is caught inside the operation so that Run still checks its queue and removes
    // the guard. It has to reach the caller of ExecuteVerb; one that went to the application's
    // handler would fail the test in TearDown.
    Run([&] {
      try {
        editor->ExecuteVerb(0);
      } catch (const Exception&) {
        raised = true;
      }
    });
    EXPECT_TRUE(raised) << c.Component->ClassName();
    EXPECT_EQ(ItemNames(c.Items), std::vector<std::string>{"kept"}) << c.Component->ClassName();
  }
  EXPECT_EQ(Modified(), 0);
}

TEST_F(QKRegTest, AListFileReplacesTheListAndOnlyTheFirstOfSeveralIsTaken) {
  auto* image = Make<TQKImageList>();
  auto* source = Make<TQKImageList>();
  for (const char* name : {"a", "b"}) {
    auto* item = As<TPictureCollectionItem>(source->Items()->Add());
    item->SetName(name);
    item->Picture()->LoadFromFile(Bitmap(std::string(name) + ".bmp", 2, 2, 0));
  }
  const std::string list = (Dir / "two.qkg").string();
  source->Items()->SaveToFile(list);
  // Removes "b", so two.qkg holds the items a and b while one.qkg holds only a. The different
  // contents show later which file was read.
  source->Items()->Delete(1);
  const std::string other = (Dir / "one.qkg").string();
  source->Items()->SaveToFile(other);
  As<THashCollectionItem>(image->Items()->Add())->SetName("old");
  TOwned<TComponentEditor> editor = ComponentEditor(image);

  ChooseFiles(1, list);
  Run([&] { editor->ExecuteVerb(0); });
  // "old" is gone: a list file replaces the items, unlike the bitmap files of the second filter.
  EXPECT_EQ(ItemNames(image->Items()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Modified(), 1);
  EXPECT_TRUE(NewBoxes().empty());

  // Two list files under "All files": the first replaces the list, and the
  // user hears that only it was opened.
  ChooseFiles(3, Quoted({other, list}));
  Run([&] { editor->ExecuteVerb(0); });
  EXPECT_EQ(ItemNames(image->Items()), std::vector<std::string>{"a"});
  // The message names the file with its full path, and it is the only box of the whole test.
  EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Only the first selected file is opened: " + other});
  EXPECT_EQ(Modified(), 2);
}

TEST_F(QKRegTest, TheSaveVerbsOfferAndAppendTheirListExtension) {
  auto* image = Make<TQKImageList>();
  auto* item = As<TPictureCollectionItem>(image->Items()->Add());
  item->SetName("pic");
  item->Picture()->LoadFromFile(Bitmap("pic.bmp", 2, 2, 0));
  auto* waves = Make<TQKWaveList>();
  auto* wave = As<TWaveCollectionItem>(waves->Items()->Add());
  wave->SetName("snd");
  wave->Wave()->LoadFromFile(WaveFile("snd.wav", 20));
  struct TCase {
    TComponent* Component;
    const char* Saved;
  };
  const TCase cases[] = {{image, "images.qkg"}, {waves, "sounds.qkw"}};
  for (const TCase& c : cases) {
    // The answer has no extension: for "images.qkg" the dialog is given ".../images", and the file
    // must still appear under its full name.
    QueueFileDialogAnswer((Dir / fs::path(c.Saved).stem()).string());
    Run([&] { ComponentEditor(c.Component)->ExecuteVerb(1); });
    EXPECT_TRUE(fs::exists(Dir / c.Saved)) << c.Saved;
  }
  // Saving writes a file and leaves the components as they are, so the designer is told of no
  // change.
  EXPECT_EQ(Modified(), 0);

  // What was saved reads back into a list through the open verb.
  auto* copy = Make<TQKWaveList>();
  ChooseFiles(1, (Dir / "sounds.qkw").string());
  Run([&] { ComponentEditor(copy)->ExecuteVerb(0); });
  EXPECT_EQ(ItemNames(copy->Items()), std::vector<std::string>{"snd"});
  EXPECT_EQ(copy->Items()->Items(0)->Wave()->Size(), 20);
}

TEST_F(QKRegTest, TheWaveListOpenVerbAddsWaveFiles) {
  auto* waves = Make<TQKWaveList>();
  // "b.wav" comes before "a.wav" on purpose of the order check, and the sizes 40 and 50 show that
  // each name got its own samples.
  const std::vector<std::string> files = {WaveFile("b.wav", 40), WaveFile("a.wav", 50)};
  ChooseFiles(2, Quoted(files));
  Run([&] { ComponentEditor(waves)->ExecuteVerb(0); });
  EXPECT_EQ(ItemNames(waves->Items()), (std::vector<std::string>{"b.wav", "a.wav"}));
  EXPECT_EQ(waves->Items()->Items(1)->Wave()->Size(), 50);
  EXPECT_EQ(Modified(), 1);
}

// The effects

TEST_F(QKRegTest, TheEffectsAreEditedAsACopyOnTheFormsOwnDeviceOfTheSameKind) {
  auto* input = Make<TQKInput>();
  struct TCase {
    TCustomInput* Device;
    // Finds, in the form's own input component, the device that matches the row's device.
    std::function<TCustomInput*(TQKInput*)> FormDevice;
  };
  const TCase cases[] = {
      {input->Joystick(), [](TQKInput* i) -> TCustomInput* { return i->Joystick(); }},
      {input->Keyboard(), [](TQKInput* i) -> TCustomInput* { return i->Keyboard(); }},
      {input->Mouse(), [](TQKInput* i) -> TCustomInput* { return i->Mouse(); }},
  };
  int expected = 0;
  for (const TCase& c : cases) {
    auto* shake = New<TForceFeedbackEffect>(c.Device->Effects());
    shake->SetName("Shake");
    shake->SetPower(40);
    TOwned<TPropertyEditor> editor = PropertyEditor(c.Device, "Effects");
    // Cancel after adding an effect: the device keeps its one.
    Step<TVantrelFFEditForm>([&](TVantrelFFEditForm& w) {
      EXPECT_EQ(w.Effects, c.FormDevice(w.QKInput)->Effects());
      // A fatal assertion leaves only this step. The Cancel queued after it still closes the form,
      // so the editor returns.
      ASSERT_EQ(w.Effects->Count(), 1);
      EXPECT_EQ(w.Effects->Effects(0)->Name(), "Shake");
      EXPECT_EQ(w.Effects->Effects(0)->Power(), 40);
      w.AddButton->Click();
      EXPECT_EQ(c.Device->Effects()->Count(), 1) << "the dialog works on a copy";
    });
    Cancel<TVantrelFFEditForm>();
    Run([&] { editor->Edit(); });
    EXPECT_EQ(c.Device->Effects()->Count(), 1);
    EXPECT_EQ(Modified(), expected);

    Step<TVantrelFFEditForm>([&](TVantrelFFEditForm& w) {
      // Without a selection the new effect is not tied to a chosen one.
      w.EffectView->SetSelected(nullptr);
      w.AddButton->Click();
    });
    Step<TVantrelFFEditForm>([](TVantrelFFEditForm& w) { w.OKButton->Click(); });
    Run([&] { editor->Edit(); });
    // Accepts the new effect beside "Shake" or below it: 2 + 0 or 1 + 1. If nothing had been
    // written back, the sum would be 1.
    EXPECT_EQ(c.Device->Effects()->Count() + c.Device->Effects()->Effects(0)->Count(), 2);
    EXPECT_EQ(c.Device->Effects()->Effects(0)->Name(), "Shake");
    EXPECT_EQ(Modified(), ++expected);
    c.Device->Effects()->Clear();
  }
}

TEST_F(QKRegTest, EffectsOfAnotherKindOfDeviceOpenNoDialog) {
  auto* input = Make<TQKInput>();
  auto* other = New<TOtherInput>(input);
  New<TForceFeedbackEffect>(other->Effects())->SetName("Kept");
  // No step is queued, so any dialog would meet the guard in Run and be reported.
  Run([&] { PropertyEditor(other, "Effects")->Edit(); });
  ASSERT_EQ(other->Effects()->Count(), 1);
  EXPECT_EQ(other->Effects()->Effects(0)->Name(), "Kept");
  EXPECT_EQ(Modified(), 0);
}

// The input component

TEST_F(QKRegTest, TheInputPresetsSetTheJoystickAndTheKeysWithoutADialog) {
  auto* input = Make<TQKInput>();
  TOwned<TComponentEditor> editor = ComponentEditor(input);
  struct TCase {
    int Verb;
    std::int32_t ID;
    void (*Fill)(TKeyAssigns&);
  };
  // The verb that sets the ID to 1 runs first. The next row then finds 1 and has to write its 0,
  // where a fresh component would have passed without any write.
  const TCase cases[] = {{2, 1, DefKeyAssign2_2}, {0, 0, DefKeyAssign}, {1, 0, DefKeyAssign2_1}};
  int expected = 0;
  for (const TCase& c : cases) {
    // Empties the table before each verb, so keys left by the previous row cannot make a check
    // pass.
    input->Keyboard()->KeyAssigns = TKeyAssigns{};
    TKeyAssigns table{};
    c.Fill(table);
    Run([&] { editor->ExecuteVerb(c.Verb); });
    EXPECT_EQ(input->Joystick()->ID(), c.ID) << c.Verb;
    EXPECT_EQ(input->Keyboard()->KeyAssigns, table) << c.Verb;
    EXPECT_EQ(Modified(), ++expected);
  }
}

TEST_F(QKRegTest, TheInputEditorWritesIntoTheComponentOnOkOnly) {
  auto* input = Make<TQKInput>();
  input->Keyboard()->KeyAssigns = TKeyAssigns{};
  TOwned<TComponentEditor> editor = ComponentEditor(input);
  Step<TVantrelInputEditForm>([&](TVantrelInputEditForm& w) {
    EXPECT_EQ(w.InputComponent, input);
    // The preset button changes the dialog's state, but the component may not see it until OK, so
    // the Cancel that follows must leave ID 0 and the empty table.
    w.Player2_2->Click();
  });
  Cancel<TVantrelInputEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_EQ(input->Joystick()->ID(), 0);
  EXPECT_EQ(input->Keyboard()->KeyAssigns, TKeyAssigns{});
  EXPECT_EQ(Modified(), 0);

  Step<TVantrelInputEditForm>([&](TVantrelInputEditForm& w) { w.Player2_2->Click(); });
  Ok<TVantrelInputEditForm>();
  Run([&] { editor->Edit(); });
  TKeyAssigns table{};
  DefKeyAssign2_2(table);
  EXPECT_EQ(input->Joystick()->ID(), 1);
  EXPECT_EQ(input->Keyboard()->KeyAssigns, table);
  EXPECT_EQ(Modified(), 1);
}

// The identifier

TEST_F(QKRegTest, TheGUIDIsTypedOrMadeInTheIdentifierEditor) {
  constexpr const char* kFirst = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  auto* play = Make<TQKPlay>();
  play->SetGUID(kFirst);
  TOwned<TPropertyEditor> editor = PropertyEditor(play, "GUID");

  std::string made;
  Step<TVantrelGUIDEditForm>([&](TVantrelGUIDEditForm& w) {
    EXPECT_EQ(w.GUIDText, kFirst);
    // Queued before the click, because the button asks its question in a message box that waits
    // for an answer.
    HeadlessHost().AnswerMessageBox(0);  // Yes, a new one
    ClickOn(w.NewButton);
    made = w.Edit->Text();
  });
  Cancel<TVantrelGUIDEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_EQ(play->GUID(), kFirst);
  EXPECT_EQ(Modified(), 0);

  Step<TVantrelGUIDEditForm>([&](TVantrelGUIDEditForm& w) {
    HeadlessHost().AnswerMessageBox(0);
    ClickOn(w.NewButton);
    // Taken from the edit while the form is open, as the new text differs from run to run and
    // cannot be written into the test.
    made = w.Edit->Text();
  });
  Ok<TVantrelGUIDEditForm>();
  Run([&] { editor->Edit(); });
  EXPECT_NE(made, kFirst);
  EXPECT_EQ(play->GUID(), made);
  EXPECT_EQ(editor->GetValue(), made);
  EXPECT_EQ(Modified(), 1);

  // A text that is no GUID is refused as the edit loses the focus to OK:
  // the old text comes back and nothing is handed back.
  Step<TVantrelGUIDEditForm>([&](TVantrelGUIDEditForm& w) {
    w.Edit->SetText("no identifier");
    // The refusal reaches the application's handler and lands in Shown, and the same click still
    // closes the form, since no further step is queued.
    ClickOn(w.OKButton);
    EXPECT_EQ(w.Edit->Text(), made);
    EXPECT_EQ(Shown.size(), 1u);
    // The exception was expected. Left in the list, it would fail the test in TearDown.
    Shown.clear();
  });
  Run([&] { editor->Edit(); });
  EXPECT_EQ(play->GUID(), made);
  EXPECT_EQ(Modified(), 1);

  // Typed in place, as any string.
  editor->SetValue(kFirst);
  EXPECT_EQ(play->GUID(), kFirst);
  EXPECT_EQ(Modified(), 2);
}

}  // namespace
