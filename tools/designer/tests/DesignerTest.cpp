// The designer on the headless host and the virtual clock: a form file
// holding every registered component is opened, edited through the
// inspector, the component editors' verbs and their dialogs (driven by modal
// actions), saved, and the saved file read back through the form
// converter's text.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "design/QKInptEdit.h"
#include "design/QKPictEdit.h"
#include "design/QKWaveEdit.h"
#include "display/PictureCollection.h"
#include "display/QKDraws.h"
#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "input/QKInput.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"
#include "tools/designer/Designer.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A form file's text as the form converter gives it, "\n" line ends: text
// stays text, a component resource is converted.
std::string FormText(const std::string& bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != 0xFF) return WithoutCarriageReturns(bytes);
  TOwned<TStringStream> input = NewOwned<TStringStream>(bytes);
  TOwned<TStringStream> text = NewOwned<TStringStream>("");
  ObjectResourceToText(input.get(), text.get());
  return WithoutCarriageReturns(text->DataString());
}

// The text's component blocks ("  object Name: TClass" to its "  end") by
// name, the form's own lines under "".
std::vector<std::pair<std::string, std::string>> Blocks(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> blocks{{"", ""}};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  object ")) blocks.push_back({line.substr(9, line.find(':') - 9), ""});
    blocks.back().second += line + "\n";
    if (line == "  end") blocks.push_back({"", ""});
  }
  return blocks;
}

class DesignerTest : public HeadlessFormTest<TDesignerForm> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace(std::initializer_list<const TUnit*>{&DesignerUnit});
    RegisterPackage();
    std::string pattern = (fs::temp_directory_path() / "designer_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    File = Dir / "Everything.txt";
    fs::copy_file(fs::path(QK_DESIGNER_FORMS) / "Everything.txt", File);
    OriginalBytes = ReadFile(File);
    Original = WithoutCarriageReturns(OriginalBytes);
    BoxesBefore = HeadlessHost().MessageBoxes().size();
  }
  void TearDown() override {
    ClearModalActions();
    ClearFileDialogAnswers();
    Free(FForm);
    FForm = nullptr;
    Application->ProcessMessages();
    FUnits.reset();
    UseRealClock();
    if (!Dir.empty()) fs::remove_all(Dir);
  }

  // The designer on the file, shown and active.
  TDesignerForm& Open(bool binary = false, const std::string& binaryName = "") {
    FForm = New<TDesignerForm>(Application);
    FForm->Open(File.string(), binary, binaryName);
    FForm->Show();
    FForm->SetFocus();
    Application->ProcessMessages();
    return *FForm;
  }
  template <class T>
  T* Designed(const std::string& name) const {
    return As<T>(FForm->Root()->FindComponent(name));
  }
  int Modified() const { return FForm->Designer()->ModifiedCount(); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    const auto& boxes = HeadlessHost().MessageBoxes();
    for (std::size_t i = BoxesBefore; i < boxes.size(); ++i) texts.push_back(boxes[i].Text);
    return texts;
  }

  // A row of a list box clicked (twice: a double click), scrolled into view first.
  void ClickRow(TListBox* list, std::int32_t index, int button = 1, bool twice = false) {
    ASSERT_GE(index, 0);
    list->ScrollIntoView(index);
    const TRect r = list->ItemRect(index);
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      for (THostEvent::TKind kind : {THostEvent::MouseDown, THostEvent::MouseUp}) {
        THostEvent event{kind};
        event.Button = button;
        TPoint screen = list->ClientToScreen(Point(r.Left + 5, r.Top + 3));
        RECT window;
        GetWindowRect(FForm->Handle(), &window);
        event.X = screen.X - window.Left;
        event.Y = screen.Y - window.Top;
        Send(event, FForm);
      }
    }
  }
  std::int32_t ComponentRow(const std::string& name) const {
    TStrings* items = FForm->ComponentList->Items();
    for (std::int32_t i = 0; i < items->Count(); ++i)
      if (items->Strings(i).starts_with(name + ": ")) return i;
    return -1;
  }
  void SelectComponent(const std::string& name) {
    ClickRow(FForm->ComponentList, ComponentRow(name));
    ASSERT_EQ(FForm->Selected()->Name(), name);
  }
  void SelectProperty(const std::string& label) {
    ClickRow(FForm->PropertyList, FForm->PropertyRow(label));
    ASSERT_EQ(FForm->PropertyList->ItemIndex(), FForm->PropertyRow(label)) << label;
  }
  // The property's value typed into the edit and taken with Enter.
  void TypeValue(const std::string& text) {
    ClickOn(FForm->ValueEdit);
    FForm->ValueEdit->SelectAll();
    Type(text);
    Press(VK_RETURN);
  }
  std::string RowText(const std::string& label) {
    return FForm->PropertyList->Items()->Strings(FForm->PropertyRow(label));
  }
  // Picks an entry with the keyboard: the list opened (F4), the row
  // chosen, Enter.
  void PickEntry(TComboBox* box, std::int32_t index) {
    box->SetFocus();
    Press(VK_F4);
    ASSERT_TRUE(box->DroppedDown());
    Press(VK_HOME);
    for (std::int32_t i = 0; i < index; ++i) Press(VK_DOWN);
    Press(VK_RETURN);
    ASSERT_FALSE(box->DroppedDown());
    ASSERT_EQ(box->ItemIndex(), index);
  }
  // A right click on the component's row, then a click on the verb in the
  // menu it opened (items are SM_CYMENU - 2 high inside a 3-pixel edge).
  void ChooseVerb(const std::string& component, const std::string& verb) {
    ClickRow(FForm->ComponentList, ComponentRow(component), 2);
    HWND menu = OpenMenuWindow();
    ASSERT_NE(menu, nullptr) << "no menu for " << component;
    TMenuItem* items = FForm->VerbMenu->Items();
    std::int32_t index = 0;
    while (index < items->Count() && items->Items(index)->Caption() != verb) ++index;
    ASSERT_LT(index, items->Count()) << verb;
    RECT r{}, window{};
    GetWindowRect(menu, &r);
    GetWindowRect(FForm->Handle(), &window);
    for (THostEvent::TKind kind : {THostEvent::MouseDown, THostEvent::MouseUp}) {
      THostEvent click{kind};
      click.Button = 1;
      click.X = r.Left + 30 - window.Left;
      click.Y = r.Top + 3 + index * (GetSystemMetrics(SM_CYMENU) - 2) + 8 - window.Top;
      Send(click, FForm);
    }
    EXPECT_EQ(OpenMenuWindow(), nullptr) << verb << " did not run";
  }

  // The image list's "&Open..." with the files chosen under the bitmap
  // filter, the second of the dialog's list.
  void AddBitmaps(const std::vector<fs::path>& files) {
    QueueModalAction([this, files](TCustomForm& f) {
      auto& dialog = dynamic_cast<TFileDialogForm&>(f);
      PickEntry(dialog.TypeBox(), 1);
      std::string names;
      for (const fs::path& file : files) names += "\"" + file.string() + "\" ";
      dialog.NameEdit()->SetText(names);
      ClickOn(dialog.OKButton());
    });
    ChooseVerb("QKImageList", "&Open...");
    EXPECT_EQ(QueuedModalActions(), 0u);
  }

  fs::path Bitmap(const std::string& name, std::uint32_t colour) {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    dib->SetSize(4, 3, 24);
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < 4; ++x) dib->SetPixel(x, y, colour + std::uint32_t(x + y));
    dib->SaveToFile((Dir / name).string());
    return Dir / name;
  }
  fs::path WaveFile(const std::string& name) {
    TOwned<TWave> wave = NewOwned<TWave>();
    wave->SetPCMFormat(11025, 8, 1);
    wave->SetSize(64);
    for (std::int32_t i = 0; i < 64; ++i) static_cast<std::uint8_t*>(wave->Data())[i] = std::uint8_t(128 + i);
    wave->SaveToFile((Dir / name).string());
    return Dir / name;
  }

  std::optional<TUnitScope> FUnits;
  fs::path Dir, File;
  std::string Original, OriginalBytes;
  std::size_t BoxesBefore = 0;
};

// ---------------------------------------------------------------------------
// Opening and saving

TEST_F(DesignerTest, TheFormIsDesignedWithItsComponentsListedAndShown) {
  TDesignerForm& d = Open();
  TDesignedForm* root = d.Root();
  EXPECT_EQ(root->ClassName(), "TDesignForm");
  EXPECT_EQ(root->Name(), "DesignForm");
  EXPECT_TRUE(root->Showing()) << "the form is shown as it will look";
  std::vector<std::string> listed;
  TStrings* items = d.ComponentList->Items();
  for (std::int32_t i = 0; i < items->Count(); ++i) listed.push_back(items->Strings(i));
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "DesignForm: TDesignForm", "QKDraw: TQKDraw", "QKPaintBox: TQKPaintBox", "QKDIB: TQKDIB",
                        "QKImageList: TQKImageList", "QK3D: TQK3D", "QKSound: TQKSound", "QKWave: TQKWave",
                        "QKWaveList: TQKWaveList", "QKInput: TQKInput", "QKPlay: TQKPlay",
                        "QKSpriteEngine: TQKSpriteEngine", "QKTimer: TQKTimer"}));
  for (std::int32_t i = 0; i < root->ComponentCount(); ++i)
    EXPECT_TRUE(root->Components(i)->ComponentState().Contains(csDesigning)) << root->Components(i)->Name();
  EXPECT_FALSE(Designed<TQKDraw>("QKDraw")->Initialized()) << "no display is initialised in design state";
  EXPECT_FALSE(Designed<TQKSound>("QKSound")->Initialized()) << "nor a sound device opened";
  EXPECT_FALSE(Application->OnIdle()) << "nor a frame timer started";
  EXPECT_EQ(d.Selected(), root);
  EXPECT_EQ(Modified(), 0);
  EXPECT_FALSE(d.Changed());
}

// The form is shown meanwhile: its Visible in the file stays as it was.
TEST_F(DesignerTest, AnUnchangedFormSavesAsTheSameTextAndKeepsItsEvents) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    TDesignerForm& d = Open(binary);
    // The inspector shows the events by their handler names; nothing runs them.
    SelectComponent("QKTimer");
    EXPECT_EQ(RowText("OnTimer"), "OnTimer = QKTimerTimer");
    d.Save();
    const std::string saved = ReadFile(d.SaveName());
    EXPECT_EQ(binary, !saved.empty() && static_cast<unsigned char>(saved[0]) == 0xFF);
    EXPECT_EQ(FormText(saved), Original);
    EXPECT_EQ(ReadFile(File), OriginalBytes) << "the text file stays as it was";
    EXPECT_EQ(Modified(), 0);
    Free(FForm);
    FForm = nullptr;
  }
  // The binary file opens again as the same form.
  File = Dir / "Everything.res";
  Open();
  EXPECT_EQ(FormText(DesignedFormBytes(FForm->Root(), false)), Original);
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// Showing and activating the designed form leaves what its file says: a
// form made visible by its file, its active control, not the one the window
// system gives the focus.
TEST_F(DesignerTest, AShownFormWithFocusableControlsSavesAsItsText) {
  const std::string text =
      "object Small: TSmall\n"
      "  Left = 40\n"
      "  Top = 30\n"
      "  Font.Charset = DEFAULT_CHARSET\n"
      "  Font.Color = clWindowText\n"
      "  Font.Height = -11\n"
      "  Font.Name = 'MS Sans Serif'\n"
      "  Font.Style = []\n"
      "  ActiveControl = Second\n"
      "  Caption = 'Small'\n"
      "  ClientHeight = 80\n"
      "  ClientWidth = 160\n"
      "  Color = clBtnFace\n"
      "  Visible = True\n"
      "  object Button: TButton\n"
      "    Left = 8\n"
      "    Top = 8\n"
      "    Width = 75\n"
      "    Height = 25\n"
      "    TabOrder = 0\n"
      "    Caption = 'Go'\n"
      "    OnClick = ButtonClick\n"
      "  end\n"
      "  object Second: TButton\n"
      "    Left = 8\n"
      "    Top = 40\n"
      "    Width = 75\n"
      "    Height = 25\n"
      "    TabOrder = 1\n"
      "    Caption = 'Stop'\n"
      "  end\n"
      "end\n";
  std::ofstream(File, std::ios::binary | std::ios::trunc) << text;
  TDesignerForm& d = Open();
  d.Root()->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(FormText(DesignedFormBytes(d.Root(), false)), text);
}

// Every form file the project ships opens and saves without edits as the
// same bytes: its bounds, window state, line breaks and the sizes of its
// auto-sized controls as stored. Not the tests' fixtures, nor the first
// program's form, which names a control class of that example's own.
TEST_F(DesignerTest, EveryShippedFormFileSavesAsTheSameBytes) {
  std::vector<fs::path> forms;
  const fs::path source = QK_SOURCE_DIR;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory()) {
      // Hidden folders, build folders and the tests' fixtures are not shipped.
      if (name.starts_with(".") || name == "tests" || name == "first-program" || fs::exists(path / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (path.extension() != ".txt" || name == "CMakeLists.txt") continue;
    if (ReadFile(path).starts_with("object ")) forms.push_back(path);
  }
  std::sort(forms.begin(), forms.end());
  ASSERT_GE(forms.size(), 10u) << "the shipped form files were not found under " << source;
  for (const fs::path& form : forms) {
    SCOPED_TRACE(fs::relative(form, source).string());
    File = Dir / form.filename();
    fs::copy_file(form, File, fs::copy_options::overwrite_existing);
    const std::string bytes = ReadFile(File);
    TDesignerForm& d = Open();
    EXPECT_FALSE(d.Changed());
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(ReadFile(File), bytes);
    Free(FForm);
    FForm = nullptr;
    Application->ProcessMessages();
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// A form in design state keeps what its file stores: the maximised form at
// its stored bounds and client size, its display control at its size.
TEST_F(DesignerTest, AMaximisedFormIsDesignedAtItsStoredBounds) {
  const std::string text =
      "object Main: TMain\n"
      "  Left = 200\n"
      "  Top = 120\n"
      "  Caption = 'Main'\n"
      "  ClientHeight = 348\n"
      "  ClientWidth = 536\n"
      "  Position = poScreenCenter\n"
      "  WindowState = wsMaximized\n"
      "  object QKDraw: TQKDraw\n"
      "    Left = 0\n"
      "    Top = 0\n"
      "    Width = 536\n"
      "    Height = 348\n"
      "    Align = alClient\n"
      "  end\n"
      "end\n";
  std::ofstream(File, std::ios::binary | std::ios::trunc) << text;
  TDesignerForm& d = Open();
  EXPECT_EQ(d.Root()->Left(), 200);
  EXPECT_EQ(d.Root()->Top(), 120);
  EXPECT_EQ(d.Root()->ClientWidth(), 536);
  EXPECT_EQ(d.Root()->ClientHeight(), 348);
  EXPECT_EQ(d.Root()->WindowState(), wsMaximized);
  EXPECT_FALSE(IsZoomed(d.Root()->Handle()));
  EXPECT_EQ(Designed<TQKDraw>("QKDraw")->Width(), 536);
  const std::string saved = FormText(DesignedFormBytes(d.Root(), false));
  for (const char* line : {"  Left = 200\n", "  Top = 120\n", "  ClientHeight = 348\n", "  ClientWidth = 536\n",
                           "  WindowState = wsMaximized\n", "    Width = 536\n", "    Height = 348\n",
                           "    SurfaceHeight = 348\n", "    SurfaceWidth = 536\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
  }
}

// Exit, or closing the window, with changes not saved asks: Yes saves and
// closes, No closes without saving, Cancel keeps the designer open.
TEST_F(DesignerTest, ExitWithUnsavedChangesAsksToSaveDiscardOrCancel) {
  struct TCase {
    const char* Name;
    int Button;  // of Yes, No and Cancel; -1: no change made, so nothing is asked
    bool Closed, Saved;
    bool ByWindow;
  };
  const TCase cases[] = {
      {"unchanged", -1, true, false, false}, {"yes", 0, true, true, false},
      {"no", 1, true, false, false},         {"cancel", 2, false, false, false},
      {"cancel by the window", 2, false, false, true},
      {"yes by the window", 0, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::copy_file(fs::path(QK_DESIGNER_FORMS) / "Everything.txt", File, fs::copy_options::overwrite_existing);
    TDesignerForm& d = Open();
    const bool asked = c.Button >= 0;
    if (asked) {
      Designed<TQKTimer>("QKTimer")->SetInterval(25);
      d.Designer()->Modified();
      HeadlessHost().AnswerMessageBox(c.Button);
    }
    const std::size_t boxes = Boxes().size();
    if (c.ByWindow) {
      PostMessageA(d.Handle(), WM_CLOSE, 0, 0);
      Application->ProcessMessages();
    } else {
      d.ExitItem->Click();
    }
    ASSERT_EQ(Boxes().size(), boxes + (asked ? 1 : 0));
    if (asked) {
      EXPECT_EQ(Boxes().back(), "Save the changes to Everything.txt?");
      EXPECT_EQ(HeadlessHost().MessageBoxes().back().Buttons,
                (std::vector<std::string>{"Yes", "No", "Cancel"}));
    }
    EXPECT_EQ(d.Visible(), !c.Closed);
    EXPECT_EQ(FormText(ReadFile(File)).find("Interval = 25") != std::string::npos, c.Saved);
    EXPECT_EQ(d.Changed(), asked && !c.Saved);
    Free(FForm);
    FForm = nullptr;
  }
}

// --binary writes the component resource beside the text file under the
// resource's extension, or under the name given; the text stays.
TEST_F(DesignerTest, BinarySavesBesideTheTextFileOrUnderTheNameGiven) {
  struct TCase {
    std::string Name, Expected;
  };
  const TCase cases[] = {{"", "Everything.res"}, {(Dir / "Out.bin").string(), "Out.bin"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    TDesignerForm& d = Open(true, c.Name);
    EXPECT_EQ(d.SaveName(), (Dir / c.Expected).string());
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(ReadFile(File), OriginalBytes);
    const std::string saved = ReadFile(Dir / c.Expected);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(static_cast<unsigned char>(saved[0]), 0xFF);
    EXPECT_EQ(FormText(saved), Original);
    Free(FForm);
    FForm = nullptr;
  }
}

TEST_F(DesignerTest, CtrlSSavesTheChangedFormAndClearsTheMark) {
  TDesignerForm& d = Open();
  SelectComponent("QKTimer");
  SelectProperty("Interval");
  TypeValue("25");
  EXPECT_EQ(Designed<TQKTimer>("QKTimer")->Interval(), 25);
  EXPECT_TRUE(d.Changed());
  EXPECT_TRUE(d.Caption().ends_with(" *")) << d.Caption();
  Press('S', VK_CONTROL);
  EXPECT_FALSE(d.Changed());
  EXPECT_EQ(d.Caption(), "Designer - Everything.txt");
  std::string expected = Original;
  const std::string from = "    Interval = 1000\n";
  expected.replace(expected.find(from), from.size(), "    Interval = 25\n");
  EXPECT_EQ(FormText(ReadFile(File)), expected);
}

// ---------------------------------------------------------------------------
// The inspector

// How the edit, the list and the dialog button follow each editor's
// attributes.
TEST_F(DesignerTest, TheValueControlsFollowTheEditorsAttributes) {
  struct TCase {
    std::string Component, Property, Row;
    bool ReadOnly, List, Dialog;
  };
  const TCase cases[] = {
      {"QKTimer", "Interval", "Interval = 1000", false, false, false},
      {"QKTimer", "OnTimer", "OnTimer = QKTimerTimer", false, true, false},
      {"QKDraw", "Display", "Display = 640x480x8", false, true, false},
      {"QKDraw", "Display.Width", "Display.Width = 640", false, false, false},
      {"QKWave", "Wave", "Wave = (None)", true, false, true},
      {"QKDIB", "DIB", "DIB = (None)", true, false, true},
      {"QKPlay", "GUID", "GUID = {00000000-0000-0000-0000-000000000000}", false, false, true},
  };
  TDesignerForm& d = Open();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Component + "." + c.Property);
    SelectComponent(c.Component);
    SelectProperty(c.Property);
    EXPECT_EQ(RowText(c.Property), c.Row);
    EXPECT_EQ(d.ValueEdit->ReadOnly(), c.ReadOnly);
    EXPECT_EQ(d.ValueBox->Enabled(), c.List);
    EXPECT_EQ(d.DialogButton->Enabled(), c.Dialog);
  }
  SelectComponent("QKDraw");
  SelectProperty("Display");
  ASSERT_EQ(d.ValueBox->Items()->Count(), 9);
  EXPECT_EQ(d.ValueBox->Items()->Strings(0), "640x480x8");
  EXPECT_EQ(d.ValueBox->Items()->Strings(8), "1024x768x24");
  EXPECT_EQ(d.ValueBox->ItemIndex(), 0) << "the list shows the value";
  EXPECT_EQ(Modified(), 0);
}

TEST_F(DesignerTest, ADisplayModeTypedOrPickedIsSetAndOneRefusedChangesNothing) {
  TDesignerForm& d = Open();
  SelectComponent("QKDraw");
  SelectProperty("Display");
  TQKDrawDisplay* display = Designed<TQKDraw>("QKDraw")->Display();
  for (const char* refused : {"800x600", "800X600X16", "axbxc"}) {
    SCOPED_TRACE(refused);
    const std::size_t boxes = Boxes().size();
    TypeValue(refused);
    EXPECT_EQ(Boxes().size(), boxes + 1) << "the error is shown";
    EXPECT_EQ(display->Width(), 640);
    EXPECT_EQ(display->Height(), 480);
    EXPECT_EQ(display->BitCount(), 8);
    EXPECT_EQ(d.ValueEdit->Text(), "640x480x8") << "the edit shows the value again";
    EXPECT_EQ(Modified(), 0);
  }
  TypeValue("800x600x16");
  EXPECT_EQ(display->Width(), 800);
  EXPECT_EQ(display->Height(), 600);
  EXPECT_EQ(display->BitCount(), 16);
  EXPECT_EQ(RowText("Display"), "Display = 800x600x16");
  EXPECT_EQ(RowText("Display.Width"), "Display.Width = 800") << "the nested rows follow";
  EXPECT_EQ(Modified(), 1);
  PickEntry(d.ValueBox, 8);
  EXPECT_EQ(display->Width(), 1024);
  EXPECT_EQ(display->BitCount(), 24);
  EXPECT_EQ(RowText("Display"), "Display = 1024x768x24");
  EXPECT_EQ(Modified(), 2);
}

TEST_F(DesignerTest, AnIntegerThatDoesNotConvertIsShownAndLeavesTheValue) {
  TDesignerForm& d = Open();
  SelectComponent("QKTimer");
  SelectProperty("Interval");
  TypeValue("12a");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find("12a"), std::string::npos) << Boxes()[0];
  EXPECT_EQ(Designed<TQKTimer>("QKTimer")->Interval(), 1000);
  EXPECT_EQ(d.ValueEdit->Text(), "1000");
  // Escape gives back the value shown, and nothing is set.
  ClickOn(d.ValueEdit);
  Type("77");
  Press(VK_ESCAPE);
  EXPECT_EQ(d.ValueEdit->Text(), "1000");
  EXPECT_EQ(Designed<TQKTimer>("QKTimer")->Interval(), 1000);
  EXPECT_EQ(Modified(), 0);
  EXPECT_FALSE(d.Changed());
}

// A component reference shows the component's name (or nothing) and is set
// by name, typed or picked from the form's components of its class.
TEST_F(DesignerTest, AComponentReferenceIsShownAndSetFromTheComponentsOfItsClass) {
  TDesignerForm& d = Open();
  TQKImageList* images = Designed<TQKImageList>("QKImageList");
  SelectComponent("QKImageList");
  SelectProperty("QKDraw");
  EXPECT_EQ(RowText("QKDraw"), "QKDraw = QKDraw");
  EXPECT_FALSE(d.ValueEdit->ReadOnly());
  ASSERT_TRUE(d.ValueBox->Enabled());
  std::vector<std::string> offered;
  for (std::int32_t i = 0; i < d.ValueBox->Items()->Count(); ++i) offered.push_back(d.ValueBox->Items()->Strings(i));
  EXPECT_EQ(offered, (std::vector<std::string>{"", "QKDraw"})) << "only display controls, and none";
  // Unlinked by the empty entry, linked again by the name typed.
  PickEntry(d.ValueBox, 0);
  EXPECT_EQ(images->QKDraw(), nullptr);
  EXPECT_EQ(RowText("QKDraw"), "QKDraw = ");
  TypeValue("QKDraw");
  EXPECT_EQ(images->QKDraw(), Designed<TQKDraw>("QKDraw"));
  EXPECT_EQ(Modified(), 2);
  // A name of no component of the class is refused, naming it.
  const std::size_t boxes = Boxes().size();
  TypeValue("QKTimer");
  ASSERT_EQ(Boxes().size(), boxes + 1);
  EXPECT_EQ(Boxes().back(), "The form has no component QKTimer of class TCustomQKDraw.");
  EXPECT_EQ(images->QKDraw(), Designed<TQKDraw>("QKDraw"));
  // The wave list's sound and the form's active control likewise.
  SelectComponent("QKWaveList");
  EXPECT_EQ(RowText("QKSound"), "QKSound = QKSound");
  SelectComponent("DesignForm");
  EXPECT_EQ(RowText("ActiveControl"), "ActiveControl = ");
  SelectProperty("ActiveControl");
  TypeValue("QKDraw");
  EXPECT_EQ(d.Root()->StoredActiveControl(), Designed<TQKDraw>("QKDraw"));
  d.Save();
  EXPECT_NE(ReadFile(File).find("  ActiveControl = QKDraw\n"), std::string::npos);
}

TEST_F(DesignerTest, AnEventPickedFromTheHandlersOfItsSignatureIsSaved) {
  TDesignerForm& d = Open();
  SelectComponent("QKPaintBox");
  SelectProperty("OnClick");
  std::vector<std::string> offered;
  for (std::int32_t i = 0; i < d.ValueBox->Items()->Count(); ++i) offered.push_back(d.ValueBox->Items()->Strings(i));
  EXPECT_NE(std::find(offered.begin(), offered.end(), "FormCreate"), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "QKTimerTimer"), offered.end()) << "another signature";
  const auto at = std::find(offered.begin(), offered.end(), "FormCreate") - offered.begin();
  PickEntry(d.ValueBox, std::int32_t(at));
  EXPECT_EQ(RowText("OnClick"), "OnClick = FormCreate");
  EXPECT_EQ(Modified(), 1);
  d.Save();
  std::string expected = Original;
  const std::string from = "    OnClick = QKPaintBoxClick\n";
  expected.replace(expected.find(from), from.size(), "    OnClick = FormCreate\n");
  EXPECT_EQ(FormText(ReadFile(File)), expected);
}

TEST_F(DesignerTest, AClickOnTheDesignedFormSelectsTheControlWithoutRunningIt) {
  TDesignerForm& d = Open();
  TCustomForm* root = d.Root();
  auto click = [&](TControl* control, int button) {
    for (THostEvent::TKind kind : {THostEvent::MouseDown, THostEvent::MouseUp}) {
      THostEvent event{kind};
      event.Button = button;
      TPoint at = control->ClientToScreen(Point(10, 10));
      RECT window;
      GetWindowRect(root->Handle(), &window);
      event.X = at.X - window.Left;
      event.Y = at.Y - window.Top;
      Send(event, root);
    }
  };
  TControl* paintBox = Designed<TControl>("QKPaintBox");
  click(paintBox, 1);
  EXPECT_EQ(d.Selected(), paintBox);
  EXPECT_EQ(d.ComponentList->ItemIndex(), ComponentRow("QKPaintBox"));
  EXPECT_EQ(RowText("OnClick"), "OnClick = QKPaintBoxClick");
  // A right click selects too; the display control's editor has no verbs,
  // so no menu opens.
  click(Designed<TControl>("QKDraw"), 2);
  EXPECT_EQ(d.Selected()->Name(), "QKDraw");
  EXPECT_EQ(OpenMenuWindow(), nullptr);
  EXPECT_EQ(Modified(), 0);
}

// ---------------------------------------------------------------------------
// The component editors and their dialogs

// The changes of the form: each through the editor a person uses,
// then saved, text or binary, and read back.
class DesignerEditTest : public DesignerTest, public testing::WithParamInterface<bool> {};

TEST_P(DesignerEditTest, TheSavedFileHasExactlyTheChangesMade) {
  const bool binary = GetParam();
  TDesignerForm& d = Open(binary);
  const fs::path red = Bitmap("red.bmp", 0x0000F0);
  const fs::path blue = Bitmap("blue.bmp", 0xF00000);
  const fs::path tone = WaveFile("tone.wav");

  // The display mode, typed into the inspector.
  SelectComponent("QKDraw");
  SelectProperty("Display");
  TypeValue("800x600x16");
  EXPECT_EQ(Modified(), 1);

  // Two bitmaps added to the image list by "&Open..." under the bitmap filter.
  AddBitmaps({red, blue});
  TPictureCollection* items = Designed<TQKImageList>("QKImageList")->Items();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(items->Items(0)->Name(), "red.bmp");
  EXPECT_EQ(items->Items(1)->Name(), "blue.bmp");
  EXPECT_EQ(Modified(), 2);

  // A wave through the wave editor, opened by a double click.
  QueueModalAction([&](TCustomForm& f) {
    auto& editor = dynamic_cast<TVantrelWaveEditForm&>(f);
    QueueFileDialogAnswer(tone.string());
    ClickOn(editor.LoadButton);
    ClickOn(editor.OKButton);
  });
  ClickRow(d.ComponentList, ComponentRow("QKWave"), 1, true);
  EXPECT_EQ(QueuedModalActions(), 0u);
  EXPECT_EQ(Designed<TQKWave>("QKWave")->Wave()->Size(), 64);
  EXPECT_EQ(RowText("Wave"), "Wave = (TWave)");
  EXPECT_EQ(Modified(), 3);

  // The first key of the state Up, in the input editor.
  std::string picked;
  QueueModalAction([&](TCustomForm& f) {
    auto& editor = dynamic_cast<TVantrelInputEditForm&>(f);
    const TRect tab = editor.PageControl->TabRect(1);
    Mouse(THostEvent::MouseDown, editor.PageControl, tab.Left + 5, tab.Top + 5);
    Mouse(THostEvent::MouseUp, editor.PageControl, tab.Left + 5, tab.Top + 5);
    ClickOn(editor.StateListBox);
    Press(VK_HOME);
    PickEntry(editor.KeyComboBox1, 3);
    picked = editor.KeyComboBox1->Items()->Strings(3);
    ClickOn(editor.OKButton);
  });
  ClickRow(d.ComponentList, ComponentRow("QKInput"), 1, true);
  EXPECT_EQ(QueuedModalActions(), 0u);
  const std::int32_t upKey = Designed<TQKInput>("QKInput")->Keyboard()->KeyAssigns[isUp][0];
  EXPECT_EQ(KeyName(upKey), picked);
  EXPECT_NE(upKey, 'K') << "the key is another one";
  EXPECT_EQ(Modified(), 4);

  d.Save();
  EXPECT_EQ(Boxes(), std::vector<std::string>{});

  // The same changes made on the original by the components' own setters.
  TOwned<TDesignedForm> expected(ReadDesignedForm((fs::path(QK_DESIGNER_FORMS) / "Everything.txt").string()));
  TQKDrawDisplay* display = As<TQKDraw>(expected->FindComponent("QKDraw"))->Display();
  display->SetWidth(800);
  display->SetHeight(600);
  display->SetBitCount(16);
  TPictureCollection* expectedItems = As<TQKImageList>(expected->FindComponent("QKImageList"))->Items();
  for (const fs::path& file : {red, blue}) {
    auto* item = As<TPictureCollectionItem>(expectedItems->Add());
    item->Picture()->LoadFromFile(file.string());
    item->SetName(file.filename().string());
  }
  As<TQKWave>(expected->FindComponent("QKWave"))->Wave()->LoadFromFile(tone.string());
  As<TQKInput>(expected->FindComponent("QKInput"))->Keyboard()->KeyAssigns[isUp][0] = upKey;
  const std::string expectedText = FormText(DesignedFormBytes(expected.get(), false));

  const std::string saved = FormText(ReadFile(d.SaveName()));
  EXPECT_EQ(saved, expectedText);
  // Only the four components changed.
  const auto before = Blocks(Original);
  const auto after = Blocks(saved);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool edited = before[i].first == "QKDraw" || before[i].first == "QKImageList" ||
                        before[i].first == "QKWave" || before[i].first == "QKInput";
    EXPECT_EQ(before[i].first, after[i].first);
    EXPECT_EQ(before[i].second == after[i].second, !edited) << before[i].first;
  }
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, DesignerEditTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

// A collection's "..." lists its items: added, selected into the inspector
// (with the registered picture editor on an image's picture), moved and
// deleted, each a change of the form that the file keeps.
TEST_F(DesignerTest, CollectionItemsAreListedAddedMovedDeletedAndEdited) {
  TDesignerForm& d = Open();
  TPictureCollection* items = Designed<TQKImageList>("QKImageList")->Items();
  const fs::path red = Bitmap("red.bmp", 0x0000F0);
  SelectComponent("QKImageList");
  SelectProperty("Items");
  EXPECT_EQ(RowText("Items"), "Items = (TPictureCollection)");
  ASSERT_TRUE(d.DialogButton->Enabled());
  EXPECT_FALSE(d.AddItemButton->Enabled()) << "no collection listed yet";
  ClickOn(d.DialogButton);
  EXPECT_EQ(d.EditedCollection(), items);
  ASSERT_TRUE(d.AddItemButton->Enabled());
  EXPECT_FALSE(d.DeleteItemButton->Enabled());
  ClickOn(d.AddItemButton);
  ClickOn(d.AddItemButton);
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(d.ItemList->Items()->Count(), 2);
  EXPECT_EQ(d.SelectedObject(), items->Items(1)) << "the new item is shown";
  EXPECT_EQ(d.ComponentList->ItemIndex(), ComponentRow("QKImageList"));
  EXPECT_EQ(Modified(), 2);

  // The first item named and given a picture through its editor's dialog.
  ClickRow(d.ItemList, 0);
  ASSERT_EQ(d.SelectedObject(), items->Items(0));
  SelectProperty("Name");
  TypeValue("Red");
  EXPECT_EQ(items->Items(0)->Name(), "Red");
  EXPECT_EQ(d.ItemList->Items()->Strings(0), "0 - Red");
  SelectProperty("Picture");
  ASSERT_TRUE(d.DialogButton->Enabled());
  QueueModalAction([&](TCustomForm& f) {
    auto& editor = dynamic_cast<TVantrelPictureEditForm&>(f);
    QueueFileDialogAnswer(red.string());
    ClickOn(editor.LoadButton);
    ClickOn(editor.OKButton);
  });
  ClickOn(d.DialogButton);
  EXPECT_EQ(QueuedModalActions(), 0u);
  ASSERT_NE(items->Items(0)->Picture()->Graphic(), nullptr);
  EXPECT_EQ(items->Items(0)->Picture()->Width(), 4);
  EXPECT_EQ(Modified(), 4);

  // Moved down, then the other deleted: the named one is left, selected.
  ClickOn(d.DownItemButton);
  EXPECT_EQ(items->Items(1)->Name(), "Red");
  EXPECT_EQ(d.ItemList->ItemIndex(), 1);
  EXPECT_FALSE(d.DownItemButton->Enabled());
  ClickRow(d.ItemList, 0);
  ClickOn(d.DeleteItemButton);
  ASSERT_EQ(items->Count(), 1);
  EXPECT_EQ(items->Items(0)->Name(), "Red");
  EXPECT_EQ(d.SelectedObject(), items->Items(0));
  EXPECT_EQ(Modified(), 6);
  d.Save();
  const std::string saved = FormText(ReadFile(File));
  const std::string block = saved.substr(saved.find("  object QKImageList"));
  EXPECT_NE(block.find("        Name = 'Red'\n"), std::string::npos) << block;
  EXPECT_NE(block.find("        Picture.Data = {"), std::string::npos) << block;

  // Another component leaves the list.
  SelectComponent("QKTimer");
  EXPECT_EQ(d.EditedCollection(), nullptr);
  EXPECT_EQ(d.ItemList->Items()->Count(), 0);
  EXPECT_FALSE(d.AddItemButton->Enabled());
}

TEST_F(DesignerTest, ACancelledDialogChangesNothing) {
  TDesignerForm& d = Open();
  SelectComponent("QKWave");
  SelectProperty("Wave");
  QueueModalAction([&](TCustomForm& f) { ClickOn(dynamic_cast<TVantrelWaveEditForm&>(f).CancelButton); });
  ClickOn(d.DialogButton);
  EXPECT_EQ(QueuedModalActions(), 0u);
  EXPECT_EQ(Modified(), 0);
  EXPECT_FALSE(d.Changed());
  EXPECT_EQ(RowText("Wave"), "Wave = (None)");
}

TEST_F(DesignerTest, AVerbWithoutADialogRunsFromTheMenu) {
  TDesignerForm& d = Open();
  TQKInput* input = Designed<TQKInput>("QKInput");
  input->Joystick()->SetID(1);
  ChooseVerb("QKInput", "&Single player");
  EXPECT_EQ(input->Joystick()->ID(), 0);
  EXPECT_EQ(Modified(), 1);
  EXPECT_TRUE(d.Changed());
  EXPECT_EQ(d.Selected(), input) << "the right click selected it";
}

// The list stays as it was: the item added before the failure goes too.
TEST_F(DesignerTest, AFileThatFailsToAddIsShownAndTheListStaysAsItWas) {
  Open();
  const fs::path good = Bitmap("good.bmp", 0x00F000);
  const fs::path bad = Dir / "bad.bmp";
  std::ofstream(bad) << "no bitmap";
  AddBitmaps({good, bad});
  EXPECT_EQ(Boxes().size(), 1u) << "the loader's error is shown";
  EXPECT_EQ(Designed<TQKImageList>("QKImageList")->Items()->Count(), 0);
  EXPECT_EQ(Modified(), 0);
}

// ---------------------------------------------------------------------------
// The program

int RunDesigner(const std::string& arguments) {
  const std::string command = "QK_HOST=headless " + std::string(QK_DESIGNER) + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the designer with the settings given and no others of the host's;
// returns its exit code and its standard output and error.
int RunDesignerIn(const std::string& settings, const std::string& arguments, std::string& output) {
  const fs::path out = fs::temp_directory_path() / ("designer_out_" + std::to_string(getpid()));
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QK_HOST " + settings + " " +
                              std::string(QK_DESIGNER) + " " + arguments + " >'" + out.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  output = ReadFile(out);
  fs::remove(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DesignerProgram, HelpPrintsTheUsageAndNoDisplayEndsIt) {
  struct TCase {
    std::string Settings, Arguments;
    int Code;
    std::string Output;
  };
  const std::string form = std::string(QK_DESIGNER_FORMS) + "/Everything.txt";
  const TCase cases[] = {
      {"", "--help", 0, "usage: designer <Form.txt> [--binary[=Out.res]]"},
      {"", "-h", 0, "usage: designer"},
      {"", form, 1, "designer: needs a display"},
      {"DISPLAY=", form + " --binary", 1, "designer: needs a display"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    std::string output;
    EXPECT_EQ(RunDesignerIn(c.Settings, c.Arguments, output), c.Code);
    EXPECT_EQ(output.rfind(c.Output, 0), 0u) << output;
  }
}

TEST(DesignerProgram, WrongArgumentsAndAFileThatCannotBeOpenedEndIt) {
  EXPECT_EQ(RunDesigner(""), 2);
  EXPECT_EQ(RunDesigner("a.txt b.txt"), 2);
  EXPECT_EQ(RunDesigner("--text a.txt"), 2);
  EXPECT_EQ(RunDesigner("/nonexistent/Form.txt"), 1);
}

}  // namespace
