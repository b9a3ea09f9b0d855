// File dialogs on a temporary folder: filters and masks, the checks of OK,
// scripted answers, the real form driven by queued modal actions, and form
// files carrying the dialogs' properties.

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtDlgs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace fs = std::filesystem;

namespace {

// Two pairs of name and masks. The dialogs count them from 1, so FilterIndex 2 is "All files
// (*.*)", while TFileChooser and the form's type box count from 0 and call the same entry 1.
const char* const kWaveFilter = "Wave (*.wav)|*.wav|All files (*.*)|*.*";

// An empty filter gives no entries at all. In the "Odd" case the masks are split at ';', the
// blanks around them are trimmed and the empty ones between ";;" dropped, and "Dangling", a name
// with no masks after it, yields no entry.
TEST(FileFilterTest, PairsOfNameAndMasks) {
  struct TCase {
    const char* Filter;
    std::vector<std::string> Names;
    std::vector<std::vector<std::string>> Masks;
  } cases[] = {
      {"", {}, {}},
      {"Wave (*.wav)|*.wav|All files (*.*)|*.*", {"Wave (*.wav)", "All files (*.*)"}, {{"*.wav"}, {"*.*"}}},
      {"Bitmap file(*.bmp;*.dib)|*.bmp;*.dib", {"Bitmap file(*.bmp;*.dib)"}, {{"*.bmp", "*.dib"}}},
      {"Odd|*.a; *.b ;;|Dangling", {"Odd"}, {{"*.a", "*.b"}}},
  };
  for (const TCase& c : cases) {
    std::vector<TFileFilter> filters = ParseFileFilter(c.Filter);
    // An ASSERT, because the loop below indexes Names and Masks by the size of the parsed list.
    // With a longer result it would read past their ends.
    ASSERT_EQ(filters.size(), c.Names.size()) << c.Filter;
    for (std::size_t i = 0; i < filters.size(); ++i) {
      EXPECT_EQ(filters[i].Name, c.Names[i]) << c.Filter;
      EXPECT_EQ(filters[i].Masks, c.Masks[i]) << c.Filter;
    }
  }
}

// "*.*" is a special case that also takes "readme", a name without a dot, whereas "*.wav" needs
// its dot and refuses "wav". '?' stands for exactly one character. "a*b?" on "abcbd" makes the
// matcher try again: the first 'b' is followed by "cbd", too long for '?', so the star has to
// stretch over "bc" to reach the second 'b'.
TEST(FileFilterTest, MasksMatchWithoutRegardToCase) {
  struct TCase {
    const char* Name;
    const char* Mask;
    bool Matches;
  } cases[] = {
      {"a.wav", "*.wav", true},      {"A.WAV", "*.wav", true},    {"a.wave", "*.wav", false},
      {"wav", "*.wav", false},       {"readme", "*.*", true},     {"a.b.c", "*.c", true},
      {"ab.txt", "?b.txt", true},    {"b.txt", "?b.txt", false},  {"abcbd", "a*b?", true},
      {"abcbd", "a*c", false},       {"x", "*", true},            {"", "*", true},
      {"data01.ffe", "data*.ffe", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Matches) << c.Name << " " << c.Mask;
}

// A temporary folder: b.wav, A.WAV, c.txt, a hidden .h.wav, Sounds/s.wav
// and an empty folder "empty".
class DialogsTest : public HeadlessFormTest<> {
protected:
  // The host, the clock and the units are chosen here without a call to the base's SetUp. The
  // folder is built before any dialog exists, since dialogs are given FRoot as their initial
  // folder.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    // Held in an optional so that TearDown can end the scope with reset() at a chosen point
    // instead of waiting for the fixture's destructor.
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit, &DialogsUnit, &ExtDlgsUnit});
    // Static because gtest builds a new fixture for each test. The serial keeps the folders of
    // tests in one process apart, the process id those of test runs going on side by side.
    static int serial = 0;
    FRoot = fs::temp_directory_path() / ("qk-dialogs-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    // create_directories also makes FRoot itself. It has to come before the files: an ofstream
    // does not create a missing folder, and its failure would pass unnoticed here.
    fs::create_directories(FRoot / "Sounds");
    fs::create_directories(FRoot / "empty");
    // Each stream is a temporary, so its file is written and closed before the next one is opened.
    // The mixed case of "A.WAV" and "b.wav" is what the sorting and mask tests rely on.
    for (const char* name : {"b.wav", "A.WAV", "c.txt", ".h.wav", "Sounds/s.wav"}) std::ofstream(FRoot / name) << "x";
    // The host's record is not cleared between tests. Remembering its length lets BoxTexts leave
    // out the boxes of earlier tests.
    FBoxes = HeadlessHost().MessageBoxes().size();
  }
  // Answers and modal actions sit in queues outside the fixture, so leftovers would be taken by
  // the next test's dialog. The Escape of QueueGuard is such a leftover whenever the form closed
  // by itself.
  void TearDown() override {
    ClearFileDialogAnswers();
    ClearModalActions();
    FUnits.reset();
    // With an error code remove_all reports a failure there instead of throwing, so a folder that
    // cannot be removed does not fail the test.
    std::error_code error;
    fs::remove_all(FRoot, error);
  }

  // The dialog gets Application as its owner, and callers do not free it. The options replace the
  // default set {ofHideReadOnly}, so passing {} gives a dialog with no option at all, not one with
  // the defaults.
  template <class T>
  T* MakeDialog(TOpenOptions options, const char* defaultExt = "wav") {
    T* dialog = New<T>(Application);
    dialog->SetInitialDir(FRoot.string());
    dialog->SetFilter(kWaveFilter);
    dialog->SetDefaultExt(defaultExt);
    dialog->SetOptions(options);
    return dialog;
  }
  // Joins text without looking at the disk, so it also serves for names that do not exist, such as
  // In("missing.wav"), or that hold quotes.
  std::string In(const std::string& name) const { return (FRoot / name).string(); }
  // Copies the list into a vector so that a test can compare names, order and count in one
  // EXPECT_EQ.
  std::vector<std::string> FilesOf(TOpenDialog* dialog) const {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < dialog->Files()->Count(); ++i) names.push_back(dialog->Files()->Strings(i));
    return names;
  }
  // The message boxes shown since SetUp.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    const auto& boxes = HeadlessHost().MessageBoxes();
    // Starts at the count taken in SetUp. With 5 boxes recorded before the test and 2 during it,
    // the texts at 5 and 6 are returned.
    for (std::size_t i = FBoxes; i < boxes.size(); ++i) texts.push_back(boxes[i].Text);
    return texts;
  }
  // Letters, digits, '.', '*' and '/' typed on the keyboard.
  void TypeText(std::string_view text) {
    // Virtual key codes of letters equal their upper-case ASCII codes, so 'a' is sent as the code
    // of 'A' without Shift, and 'A' as the same code with Shift. The codes of digits equal their
    // characters, which is why the last branch passes the character on unchanged.
    for (char c : text) {
      if (c >= 'a' && c <= 'z') {
        Press(std::uint32_t(c - 'a' + 'A'));
      } else if (c >= 'A' && c <= 'Z') {
        Press(std::uint32_t(c), VK_SHIFT);
      } else if (c == '.') {
        Press(VK_OEM_PERIOD);
      } else if (c == '*') {
        Press(VK_MULTIPLY);
      } else if (c == '/') {
        Press(VK_OEM_2);
      } else {
        Press(std::uint32_t(c));
      }
    }
  }
  // The form file text of a component.
  static std::string Written(TComponent* component) { return WithoutCarriageReturns(FormFileText(component)); }
  // Escape, in case a form is still open once the test's actions are done.
  void QueueGuard() {
    // Modal actions run in the order they were queued, so this call belongs after the test's own
    // actions. Queued earlier, its Escape would cancel the dialog before they had run.
    QueueModalAction([this](TCustomForm&) { Press(VK_ESCAPE); });
  }

  std::optional<TUnitScope> FUnits;
  fs::path FRoot;
  // How many message boxes the host had recorded when SetUp ended; BoxTexts starts from it.
  std::size_t FBoxes = 0;
};

TEST_F(DialogsTest, ChooserListsFoldersAndMatchingFilesSortedWithoutRegardToCase) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({});
  // The chooser holds the folder and filter logic and is used here without a form or a call to
  // Execute.
  TFileChooser chooser(*dialog);
  EXPECT_EQ(chooser.Folder(), FRoot);
  // The parent comes first, then the folders sorted without regard to case: in plain byte order
  // "Sounds" would come before "empty", because 'S' is 0x53 and 'e' is 0x65.
  EXPECT_EQ(chooser.SubFolders(), (std::vector<std::string>{"..", "empty", "Sounds"}));
  EXPECT_EQ(chooser.FileNames(), (std::vector<std::string>{"A.WAV", "b.wav"}));
  chooser.SetFilterIndex(1);
  // "*.*" brings in c.txt but still not .h.wav: hidden files stay out whatever the mask.
  EXPECT_EQ(chooser.FileNames(), (std::vector<std::string>{"A.WAV", "b.wav", "c.txt"}));
  chooser.SetFilterIndex(7);  // out of range: the first
  EXPECT_EQ(chooser.FilterIndex(), 0);
  // A typed mask takes the place of the selected filter, so c.txt shows up although entry 0 lists
  // wave files.
  EXPECT_EQ(chooser.Take("*.txt"), TFileChooser::TResult::Filtered);
  EXPECT_EQ(chooser.FileNames(), (std::vector<std::string>{"c.txt"}));
  EXPECT_EQ(chooser.Take("Sounds"), TFileChooser::TResult::Navigated);
  EXPECT_EQ(chooser.Folder(), FRoot / "Sounds");
  EXPECT_EQ(chooser.Take(".."), TFileChooser::TResult::Navigated);
  EXPECT_EQ(chooser.Folder(), FRoot);
  // A path ending in a mask does both steps at once: it changes the folder and filters there, and
  // the result reported is Filtered rather than Navigated.
  EXPECT_EQ(chooser.Take((FRoot / "Sounds" / "*.wav").string()), TFileChooser::TResult::Filtered);
  EXPECT_EQ(chooser.Folder(), FRoot / "Sounds");
  EXPECT_EQ(chooser.FileNames(), (std::vector<std::string>{"s.wav"}));
  // The root has no parent, so its list has no "..". The check reads front() and so relies on the
  // root holding at least one folder.
  chooser.SetFolder("/");
  EXPECT_NE(chooser.SubFolders().front(), "..");
}

TEST_F(DialogsTest, TheFolderShownFirstIsTheProposedNamesThenInitialDir) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({});
  // A relative proposed name is resolved against InitialDir, and the folder it names is shown if
  // it exists.
  dialog->SetFileName("Sounds/s.wav");
  EXPECT_EQ(TFileChooser(*dialog).Folder(), FRoot / "Sounds");
  // The folder "nowhere" does not exist, so the choice falls back to InitialDir.
  dialog->SetFileName("nowhere/s.wav");
  EXPECT_EQ(TFileChooser(*dialog).Folder(), FRoot);
  // The name still points into "nowhere" and InitialDir is now missing too, which leaves the
  // process's current folder as the last resort.
  dialog->SetInitialDir((FRoot / "missing").string());
  EXPECT_EQ(TFileChooser(*dialog).Folder(), fs::current_path());
}

// The default extension is added when the typed name has none: "new" becomes "new.wav" while
// "new.txt" stays. An empty default adds nothing. Dots in the path are resolved, so
// "Sounds/../Sounds/x" ends as Sounds/x.ffe, and an absolute name ignores InitialDir. No option
// asks for existing files, hence no boxes.
TEST_F(DialogsTest, ScriptedNamesTakeTheDefaultExtensionAndBecomeAbsolute) {
  struct TCase {
    const char* DefaultExt;
    const char* Typed;
    std::string Chosen;
  } cases[] = {
      {"wav", "new", In("new.wav")},
      {"wav", "new.txt", In("new.txt")},
      {"", "new", In("new")},
      {"ffe", "Sounds/../Sounds/x", In("Sounds/x.ffe")},
      {"wav", "/tmp/abs", "/tmp/abs.wav"},
  };
  for (const TCase& c : cases) {
    // A new dialog for each case, because a chosen name would decide the folder in which the next
    // Execute starts.
    TOpenDialog* dialog = MakeDialog<TOpenDialog>({}, c.DefaultExt);
    QueueFileDialogAnswer(c.Typed);
    EXPECT_TRUE(dialog->Execute()) << c.Typed;
    EXPECT_EQ(dialog->FileName(), c.Chosen) << c.Typed;
    EXPECT_EQ(FilesOf(dialog), std::vector<std::string>{c.Chosen}) << c.Typed;
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DialogsTest, MustExistRefusalsShowTheirBoxAndTakeTheNextAnswer) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({ofPathMustExist, ofFileMustExist});
  // One Execute uses up all three answers. "missing" gets its extension before the check, so its
  // box names missing.wav. "nodir/b.wav" fails on the folder first, so its box names the folder
  // and not the file. "b" becomes b.wav, which exists, and ends the call.
  QueueFileDialogAnswer("missing");
  QueueFileDialogAnswer("nodir/b.wav");
  QueueFileDialogAnswer("b");
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), In("b.wav"));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            In("missing.wav") + "\nFile not found.\nCheck the file name and try again.",
                            In("nodir") + "\nPath does not exist.\nCheck the path and try again.",
                        }));
  // No title was set, so the box takes the dialog's standard one; the save dialog below uses "Save
  // As" in the same way.
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Title, "Open");

  // Path only: a new file in an existing folder passes, one in a missing folder does not.
  TSaveDialog* save = MakeDialog<TSaveDialog>({ofPathMustExist});
  QueueFileDialogAnswer("fresh");
  EXPECT_TRUE(save->Execute());
  EXPECT_EQ(save->FileName(), In("fresh.wav"));
  QueueFileDialogAnswer("nodir/fresh");
  EXPECT_FALSE(save->Execute());  // refused, and no answer left
  // A refused choice leaves the result of the last successful Execute in place.
  EXPECT_EQ(save->FileName(), In("fresh.wav"));
  // Two boxes from the open dialog and one from the save dialog; the successful "fresh" added
  // none.
  EXPECT_EQ(BoxTexts().size(), 3u);
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Title, "Save As");
}

TEST_F(DialogsTest, OverwritePromptAskedForAnExistingFileOnlyWhenSaving) {
  struct TCase {
    int Answer;  // the button: 0 Yes, 1 No
    bool Chosen;
  } cases[] = {{0, true}, {1, false}};
  for (const TCase& c : cases) {
    TSaveDialog* dialog = MakeDialog<TSaveDialog>({ofOverwritePrompt});
    dialog->SetTitle("Save wave");
    // The button has to be set before Execute, since the box is shown and answered while that call
    // runs.
    HeadlessHost().AnswerMessageBox(c.Answer);
    // "b" meets the existing b.wav only once the default extension has been added. With No the
    // name is refused, no further answer is queued, and Execute returns false with FileName still
    // empty.
    QueueFileDialogAnswer("b");
    EXPECT_EQ(dialog->Execute(), c.Chosen);
    const auto& box = HeadlessHost().MessageBoxes().back();
    EXPECT_EQ(box.Text, In("b.wav") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(box.Title, "Save wave");
    EXPECT_EQ(box.Buttons.size(), 2u);
    EXPECT_EQ(dialog->FileName(), c.Chosen ? In("b.wav") : "");
  }
  // Counted after the loop, so the equal count at the end shows that neither of the next two
  // dialogs asked anything.
  std::size_t asked = BoxTexts().size();
  // No prompt for a new name, nor in an open dialog.
  TSaveDialog* save = MakeDialog<TSaveDialog>({ofOverwritePrompt});
  QueueFileDialogAnswer("new");
  EXPECT_TRUE(save->Execute());
  TOpenDialog* open = MakeDialog<TOpenDialog>({ofOverwritePrompt});
  QueueFileDialogAnswer("b");
  EXPECT_TRUE(open->Execute());
  EXPECT_EQ(BoxTexts().size(), asked);
}

TEST_F(DialogsTest, MultiSelectTakesQuotedNamesInOrder) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({ofAllowMultiSelect, ofFileMustExist});
  // Each quoted name is handled by itself: "b" gets the default extension, the path in
  // "Sounds/s.wav" is kept, and the number of blanks between names does not matter. The order
  // typed is the order of Files, and FileName is the first of them.
  QueueFileDialogAnswer("\"c.txt\" \"b\"  \"Sounds/s.wav\"");
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(FilesOf(dialog), (std::vector<std::string>{In("c.txt"), In("b.wav"), In("Sounds/s.wav")}));
  EXPECT_EQ(dialog->FileName(), In("c.txt"));

  // One missing name refuses the whole choice; Files keeps the last one.
  QueueFileDialogAnswer("\"b\" \"gone\"");
  EXPECT_FALSE(dialog->Execute());
  // Still the three names of the first Execute, although "b" alone would have passed.
  EXPECT_EQ(dialog->Files()->Count(), 3);
  ASSERT_EQ(BoxTexts().size(), 1u);

  // A single quoted name, and several without multi-select: one name as typed.
  QueueFileDialogAnswer("\"A.WAV\"");
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(FilesOf(dialog), std::vector<std::string>{In("A.WAV")});
  // No options and no default extension, so the text is neither checked for existence nor
  // extended, and the quotes stay part of the name.
  TOpenDialog* single = MakeDialog<TOpenDialog>({}, "");
  QueueFileDialogAnswer("\"b\" \"c\"");
  EXPECT_TRUE(single->Execute());
  EXPECT_EQ(FilesOf(single), std::vector<std::string>{In("\"b\" \"c\"")});
}

TEST_F(DialogsTest, ScriptedAnswersNavigateFilterAndCancel) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({ofFileMustExist});
  // The first Execute goes into Sounds, sets a mask, and then takes "s" as s.wav, which ends it
  // after three answers. The cancel and "../b" stay queued for the calls that follow.
  QueueFileDialogAnswer("Sounds");
  QueueFileDialogAnswer("*.*");
  QueueFileDialogAnswer("s");
  QueueFileDialogCancel();
  QueueFileDialogAnswer("../b");
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), In("Sounds/s.wav"));
  EXPECT_EQ(QueuedFileDialogAnswers(), 2u);
  // Cancel ends the next Execute and leaves the result alone.
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), In("Sounds/s.wav"));
  EXPECT_EQ(QueuedFileDialogAnswers(), 1u);
  EXPECT_TRUE(dialog->Execute());  // the next Execute starts in the last name's folder
  // "../b" is resolved from Sounds, the folder of the last chosen name, and so gives b.wav in the
  // folder above.
  EXPECT_EQ(dialog->FileName(), In("b.wav"));
  // Answers that only navigate, then none left: false, never a form.
  QueueFileDialogAnswer("empty");
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(Screen->FormCount(), 0);
}

TEST_F(DialogsTest, TheFormNavigatesFiltersAndReturnsTheAbsoluteName) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({ofFileMustExist, ofPathMustExist});
  dialog->SetFileName("old.wav");
  // Filled by the actions while Execute is running and compared as a whole afterwards. All actions
  // must be queued before Execute, because that call does not return until the form has closed.
  std::vector<std::string> seen;
  QueueModalAction([&seen](TCustomForm& form) {
    // An unchecked cast, valid because the open form belongs to this file dialog.
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    seen.push_back(form.Caption());
    seen.push_back(dialogForm.NameEdit()->Text());
    seen.push_back(dialogForm.OKButton()->Caption());
    EXPECT_EQ(form.ActiveControl(), dialogForm.NameEdit());
  });
  QueueModalAction([this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    // The proposed "old.wav" is in the box, so it is selected first for the typed text to replace
    // it.
    dialogForm.NameEdit()->SelectAll();
    TypeText("Sounds");
    Press(VK_RETURN);  // the default button: OK
  });
  QueueModalAction([&seen, this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    seen.push_back(dialogForm.FolderLabel()->Caption());
    // Opening a folder by typing its name empties the box, so "nothing" can be typed below without
    // selecting anything.
    seen.push_back(dialogForm.NameEdit()->Text());
    TypeText("nothing");
    // The host records and answers the box without showing it as a form, so the next queued action
    // meets the dialog again.
    ClickOn(dialogForm.OKButton());  // refused: the box, and the form stays
  });
  QueueModalAction([this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.ActiveControl(), dialogForm.NameEdit());  // back on the name, selected
    EXPECT_EQ(dialogForm.NameEdit()->SelText(), "nothing");
    // The refused name is selected, so this letter replaces it. Otherwise the name would become
    // "nothings".
    TypeText("s");
    Press(VK_RETURN);
  });
  QueueGuard();
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), In("Sounds/s.wav"));
  EXPECT_EQ(seen, (std::vector<std::string>{"Open", "old.wav", "&Open", In("Sounds"), ""}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{In("Sounds/nothing.wav") +
                                                 "\nFile not found.\nCheck the file name and try again."});
  EXPECT_EQ(Screen->FormCount(), 0);  // the form is gone
}

// A copy of the rows as they are now. The tests keep several of these, since the same list box is
// refilled when the folder or the filter changes.
std::vector<std::string> ItemsOf(TListBox* list) {
  std::vector<std::string> items;
  for (std::int32_t i = 0; i < list->Items()->Count(); ++i) items.push_back(list->Items()->Strings(i));
  return items;
}

TEST_F(DialogsTest, TheFormsListsFollowTheFolderAndTheFilter) {
  TOpenDialog* dialog = MakeDialog<TOpenDialog>({ofFileMustExist});
  // One entry for each look at the form, in the order the actions run. A single caption or name is
  // stored as a list of one, so that everything fits one comparison at the end.
  std::vector<std::vector<std::string>> seen;
  // A point 4 pixels inside the item's rectangle, in the list's own coordinates. The item must be
  // in the list, since IndexOf gives -1 for one that is not.
  auto row = [](TListBox* list, const char* item) {
    TRect r = list->ItemRect(list->Items()->IndexOf(item));
    return Point(r.Left + 4, r.Top + 4);
  };
  QueueModalAction([&seen](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    seen.push_back(ItemsOf(dialogForm.FolderList()));
    seen.push_back(ItemsOf(dialogForm.FileList()));
    EXPECT_EQ(dialogForm.TypeBox()->ItemIndex(), 0);
    EXPECT_EQ(dialogForm.TypeBox()->Items()->Count(), 2);
  });
  QueueModalAction([&seen, this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    TypeText("*.txt");
    Press(VK_RETURN);  // a typed mask filters and stays in the box
    seen.push_back(ItemsOf(dialogForm.FileList()));
    seen.push_back({dialogForm.NameEdit()->Text()});
  });
  QueueModalAction([&seen, this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    // Moving down one entry changes the filter at once, without OK, and drops the typed "*.txt":
    // all three files are listed again.
    dialogForm.TypeBox()->SetFocus();
    Press(VK_DOWN);  // "All files (*.*)"
    seen.push_back(ItemsOf(dialogForm.FileList()));
  });
  // Captures row and seen by reference, which holds because the action runs inside Execute while
  // the test's locals are alive.
  QueueModalAction([&seen, &row, this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    TListBox* files = dialogForm.FileList();
    TPoint at = row(files, "c.txt");
    Mouse(THostEvent::MouseDown, files, at.X, at.Y);
    Mouse(THostEvent::MouseUp, files, at.X, at.Y);
    seen.push_back({dialogForm.NameEdit()->Text()});
    TListBox* folders = dialogForm.FolderList();
    at = row(folders, "Sounds");
    for (int i = 0; i < 2; ++i) {  // a double click opens the folder
      Mouse(THostEvent::MouseDown, folders, at.X, at.Y);
      Mouse(THostEvent::MouseUp, folders, at.X, at.Y);
    }
    seen.push_back({dialogForm.FolderLabel()->Caption()});
    seen.push_back(ItemsOf(folders));
    seen.push_back(ItemsOf(files));  // still every file
  });
  QueueModalAction([&seen, this](TCustomForm& form) {
    auto& dialogForm = static_cast<TFileDialogForm&>(form);
    dialogForm.FolderList()->SetFocus();
    // Home selects the first row. Opening a folder from the list leaves the name box as it was, so
    // "c.txt" from the earlier click is still there for the last Enter.
    Press(VK_HOME);  // ".."
    Press(VK_RETURN);  // opens it rather than pressing OK
    seen.push_back({dialogForm.FolderLabel()->Caption()});
    EXPECT_TRUE(form.Visible());
    dialogForm.NameEdit()->SetFocus();
    Press(VK_RETURN);  // OK with the name the file list put there
  });
  QueueGuard();
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), In("c.txt"));
  // The type box stands at index 1; the dialog reports it counted from 1. A successful Execute
  // writes the filter back along with the name.
  EXPECT_EQ(dialog->FilterIndex(), 2);
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      {"..", "empty", "Sounds"},
                      {"A.WAV", "b.wav"},
                      {"c.txt"},
                      {"*.txt"},
                      {"A.WAV", "b.wav", "c.txt"},
                      {"c.txt"},
                      {In("Sounds")},
                      {".."},
                      {"s.wav"},
                      {FRoot.string()},
                  }));
}

TEST_F(DialogsTest, TheFormsCancelLeavesTheResultAlone) {
  TSaveDialog* dialog = MakeDialog<TSaveDialog>({});
  dialog->SetFileName("keep.wav");
  QueueModalAction([this](TCustomForm& form) {
    EXPECT_EQ(form.Caption(), "Save As");
    EXPECT_EQ(static_cast<TFileDialogForm&>(form).OKButton()->Caption(), "&Save");
    TypeText("other");
    Press(VK_ESCAPE);
  });
  QueueGuard();
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), "keep.wav");
  // Files is filled by a successful Execute. Setting FileName beforehand does not add an entry.
  EXPECT_EQ(dialog->Files()->Count(), 0);
}

TEST_F(DialogsTest, FormFilesCarryTheDialogsProperties) {
  TForm* form = New<TForm>(Application, CreateNew);
  form->SetName("Editor");
  // Owned by the form, which is why both dialogs are written as objects nested inside it.
  TOpenDialog* open = New<TOpenDialog>(form);
  open->SetName("OpenDialog");
  open->SetDefaultExt("ffe");
  open->SetFilter("Effect file(*.ffe)|*.ffe");
  open->SetOptions({ofAllowMultiSelect, ofPathMustExist, ofFileMustExist});
  TSaveDialog* save = New<TSaveDialog>(form);
  save->SetName("SaveDialog");
  save->SetFilterIndex(2);
  save->SetInitialDir("/tmp");
  save->SetTitle("Save effects");
  save->SetFileName("a.ffe");

  // Properties equal to their defaults are left out: the open dialog has no FilterIndex line, as
  // it stands at 1, and the save dialog no Options line. The rest appear in a fixed order and not
  // in the order of the setters above.
  const std::string written = Written(form);
  EXPECT_NE(written.find("  object OpenDialog: TOpenDialog\n"
                         "    DefaultExt = 'ffe'\n"
                         "    Filter = 'Effect file(*.ffe)|*.ffe'\n"
                         "    Options = [ofAllowMultiSelect, ofPathMustExist, ofFileMustExist]\n"
                         "  end\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("  object SaveDialog: TSaveDialog\n"
                         "    FileName = 'a.ffe'\n"
                         "    FilterIndex = 2\n"
                         "    InitialDir = '/tmp'\n"
                         "    Title = 'Save effects'\n"
                         "  end\n"),
            std::string::npos)
      << written;

  // Frees the two dialogs with their owner, so open and save must not be used from here on. What
  // the copy holds can come only from the text.
  Free(form);
  TForm* copy = New<TForm>(Application, CreateNew);
  ReadFormFile(written, copy);
  auto* readOpen = dynamic_cast<TOpenDialog*>(copy->FindComponent("OpenDialog"));
  auto* readSave = dynamic_cast<TSaveDialog*>(copy->FindComponent("SaveDialog"));
  // Stops the test if a component is missing or of another class, since the lines below follow
  // both pointers.
  ASSERT_TRUE(readOpen && readSave);
  EXPECT_EQ(readOpen->DefaultExt(), "ffe");
  EXPECT_EQ(readOpen->Filter(), "Effect file(*.ffe)|*.ffe");
  EXPECT_EQ(readOpen->Options(), (TOpenOptions{ofAllowMultiSelect, ofPathMustExist, ofFileMustExist}));
  // Not in the text, so this value and the save dialog's Options come from the constructor's
  // defaults.
  EXPECT_EQ(readOpen->FilterIndex(), 1);
  EXPECT_EQ(readSave->Options(), TOpenOptions{ofHideReadOnly});
  EXPECT_EQ(readSave->FilterIndex(), 2);
  EXPECT_EQ(readSave->InitialDir(), "/tmp");
  EXPECT_EQ(readSave->Title(), "Save effects");
  EXPECT_EQ(readSave->FileName(), "a.ffe");
}

// Pins the numeric positions of three options as well as two names, so inserting or moving an
// option before them fails here.
TEST_F(DialogsTest, OptionsKeepThePlatformsOrder) {
  const auto& info = EnumInfo<TOpenOption>();
  EXPECT_EQ(info.NameOf(ofReadOnly), "ofReadOnly");
  EXPECT_EQ(int(ofAllowMultiSelect), 6);
  EXPECT_EQ(int(ofPathMustExist), 8);
  EXPECT_EQ(int(ofFileMustExist), 9);
  EXPECT_EQ(info.NameOf(ofEnableSizing), "ofEnableSizing");
  EXPECT_EQ(New<TOpenDialog>(Application)->Options(), TOpenOptions{ofHideReadOnly});
}

// The joint "All" entry appears from two formats on; with a single one it would only repeat that
// format's masks. An empty list gives an empty filter, whereas the call without an argument gives
// the same result as bitmaps alone.
TEST(PictureFilterTest, AllFormatsFirstThenEachOne) {
  EXPECT_EQ(PictureFilter({}), "");
  EXPECT_EQ(PictureFilter({{"bmp", "Bitmaps"}}), "Bitmaps (*.bmp)|*.bmp");
  EXPECT_EQ(PictureFilter({{"bmp", "Bitmaps"}, {"dib", "Device-independent bitmaps"}}),
            "All (*.bmp;*.dib)|*.bmp;*.dib|Bitmaps (*.bmp)|*.bmp|Device-independent bitmaps (*.dib)|*.dib");
  EXPECT_EQ(PictureFilter(), "Bitmaps (*.bmp)|*.bmp");
}

TEST_F(DialogsTest, PictureDialogsStartWithThePictureFilterAndStoreOnlyAnother) {
  TForm* form = New<TForm>(Application, CreateNew);
  form->SetName("PictureEditor");
  TOpenPictureDialog* open = New<TOpenPictureDialog>(form);
  open->SetName("OpenDialog");
  open->SetDefaultExt("bmp");
  TSavePictureDialog* save = New<TSavePictureDialog>(form);
  save->SetName("SaveDialog");
  save->SetFilter("Bitmap file(*.bmp;*.dib)|*.bmp;*.dib");
  // Set by the constructor, not by this test. As it equals the default, the text below has no
  // Filter line for the open dialog, while the save dialog's own filter is written.
  EXPECT_EQ(open->Filter(), PictureFilter());
  EXPECT_EQ(open->Title(), "");
  // Title itself stays empty and is not stored; FormTitle supplies the standard caption in its
  // place.
  EXPECT_EQ(save->FormTitle(), "Save As");
  std::string written = Written(form);
  EXPECT_NE(written.find("  object OpenDialog: TOpenPictureDialog\n"
                         "    DefaultExt = 'bmp'\n"
                         "  end\n"
                         "  object SaveDialog: TSavePictureDialog\n"
                         "    Filter = 'Bitmap file(*.bmp;*.dib)|*.bmp;*.dib'\n"
                         "  end\n"),
            std::string::npos)
      << written;
  Free(form);
  TForm* copy = New<TForm>(Application, CreateNew);
  ReadFormFile(written, copy);
  auto* readOpen = dynamic_cast<TOpenPictureDialog*>(copy->FindComponent("OpenDialog"));
  auto* readSave = dynamic_cast<TSavePictureDialog*>(copy->FindComponent("SaveDialog"));
  ASSERT_TRUE(readOpen && readSave);
  // The text carried no Filter for this dialog, so the value shows that the constructor filled it
  // in again on reading.
  EXPECT_EQ(readOpen->Filter(), PictureFilter());
  EXPECT_EQ(readSave->Filter(), "Bitmap file(*.bmp;*.dib)|*.bmp;*.dib");
}

TEST_F(DialogsTest, ThePictureFormPreviewsTheNamedPicture) {
  // One picture fits the preview's square of 150 pixels and the other is too tall for it, which
  // covers both the unscaled and the scaled case.
  for (auto [name, width, height] : {std::tuple{"small.bmp", 40, 20}, std::tuple{"tall.bmp", 100, 300}}) {
    TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    bitmap->SaveToFile(In(name));
  }
  // Its name matches the mask, so it is listed, but it cannot be loaded as a picture and must
  // leave the preview empty.
  std::ofstream(FRoot / "broken.bmp") << "not a bitmap";
  TOpenPictureDialog* dialog = MakeDialog<TOpenPictureDialog>({ofFileMustExist}, "bmp");
  // Replaces the wave filter that MakeDialog has set.
  dialog->SetFilter(PictureFilter());
  // What the preview showed at one moment. It is copied because the form is gone by the time the
  // values are checked.
  struct TSeen {
    std::string Size;
    TRect Bounds;
    bool Empty;
  };
  std::vector<TSeen> seen;
  auto look = [&seen](TCustomForm& form) {
    auto& pictureForm = static_cast<TPictureDialogForm&>(form);
    TPicture* picture = pictureForm.Preview()->Picture();
    // No graphic at all and a graphic without content both count as an empty preview.
    seen.push_back({pictureForm.SizeLabel()->Caption(), pictureForm.Preview()->BoundsRect(),
                    !picture->Graphic() || picture->Graphic()->Empty()});
  };
  QueueModalAction([&look, this](TCustomForm& form) {
    auto& pictureForm = static_cast<TPictureDialogForm&>(form);
    look(form);
    EXPECT_EQ(ItemsOf(pictureForm.FileList()), (std::vector<std::string>{"broken.bmp", "small.bmp", "tall.bmp"}));
    TListBox* files = pictureForm.FileList();
    // Row 1 of the sorted list: broken.bmp, small.bmp, tall.bmp.
    TRect r = files->ItemRect(1);
    Mouse(THostEvent::MouseDown, files, r.Left + 4, r.Top + 4);  // small.bmp
    Mouse(THostEvent::MouseUp, files, r.Left + 4, r.Top + 4);
    look(form);
    // Changing the text is enough to update the preview; neither Enter nor a click in the list is
    // needed.
    pictureForm.NameEdit()->SetText("tall.bmp");
    look(form);
    pictureForm.NameEdit()->SetText("broken.bmp");
    look(form);
    pictureForm.NameEdit()->SetText("tall");
    look(form);
    pictureForm.NameEdit()->SetFocus();
    // OK adds the default extension, so "tall", which had no preview, is still accepted as
    // tall.bmp.
    Press(VK_RETURN);
  });
  QueueGuard();
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->FileName(), In("tall.bmp"));
  ASSERT_EQ(seen.size(), 5u);
  // The square's left edge is worked out from the small picture: centring 40 pixels in 150 leaves
  // (150 - 40) / 2 = 55 on each side. In height (150 - 20) / 2 = 65 remain above it, below the top
  // at 28.
  const TRect box = Bounds(seen[1].Bounds.Left - 55, 28, 150, 150);  // the preview's square
  EXPECT_EQ(seen[0].Size, "(None)");
  EXPECT_TRUE(seen[0].Empty);
  EXPECT_EQ(seen[1].Size, "(40x20)");
  EXPECT_FALSE(seen[1].Empty);
  EXPECT_EQ(seen[1].Bounds, Bounds(box.Left + 55, 28 + 65, 40, 20));  // unscaled, centred
  EXPECT_EQ(seen[2].Size, "(100x300)");
  // The height sets the scale: 150 / 300 is one half, so 100x300 becomes 50x150, with (150 - 50) /
  // 2 = 50 pixels left of it. Using the edge found from the small picture ties the two positions
  // together.
  EXPECT_EQ(seen[2].Bounds, Bounds(box.Left + 50, 28, 50, 150));  // scaled down, its shape kept
  EXPECT_EQ(seen[3].Size, "(None)");
  EXPECT_TRUE(seen[3].Empty);
  EXPECT_EQ(seen[4].Size, "(None)");  // the name without its extension is no file yet
  EXPECT_GE(box.Left, 424);  // beside the lists
}

// The framework's message box, shown as its form on the headless host.
class MessageBoxTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit});
    // Makes the host open a real form for each box, which queued modal actions can then drive,
    // instead of just recording it.
    HeadlessHost().SetShowMessageBoxes(true);
  }
  void TearDown() override {
    // The flag belongs to the host and outlasts the fixture. Left on, it would make the boxes of
    // later tests open forms and use up their queued actions.
    HeadlessHost().SetShowMessageBoxes(false);
    ClearModalActions();
    FUnits.reset();
  }
  // Runs the action on the box's form, then Escape in case it is still open.
  int Show(UINT flags, std::function<void(TMessageForm&)> action, std::string_view text = "Text") {
    // Capturing the parameter by reference is sound because the queued action either runs inside
    // MessageBox or is cleared before Show returns.
    QueueModalAction([&action](TCustomForm& form) { action(static_cast<TMessageForm&>(form)); });
    QueueModalAction([this](TCustomForm&) { Press(VK_ESCAPE); });
    const int answer = Application->MessageBox(text, "Title", flags);
    ClearModalActions();  // the Escape, when the action closed the box
    return answer;
  }
  static std::vector<std::string> Captions(const TMessageForm& form) {
    std::vector<std::string> captions;
    for (TButton* button : form.Buttons()) captions.push_back(button->Caption());
    return captions;
  }

  std::optional<TUnitScope> FUnits;
};

TEST_F(MessageBoxTest, EachKindShowsItsButtonsInARowAndEnterChoosesTheDefault) {
  struct TCase {
    UINT Flags;
    std::vector<std::string> Captions;
    // Default and Cancel are positions in the row of buttons, and Answer is the result of Enter.
    // MB_YESNO has no cancel button, so its default button takes that part as well and both are 0.
    int Default, Cancel, Answer;
  } cases[] = {
      {MB_OK, {"OK"}, 0, 0, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {"OK", "Cancel"}, 1, 1, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {"&Abort", "&Retry", "&Ignore"}, 2, 2, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {"&Yes", "&No", "Cancel"}, 1, 2, IDNO},
      {MB_YESNO, {"&Yes", "&No"}, 0, 0, IDYES},
      {MB_RETRYCANCEL, {"&Retry", "Cancel"}, 0, 1, IDRETRY},
      {MB_OKCANCEL | MB_DEFBUTTON3, {"OK", "Cancel"}, 0, 1, IDOK},  // out of range: the first
  };
  for (const TCase& c : cases) {
    const int answer = Show(c.Flags, [&c, this](TMessageForm& form) {
      EXPECT_EQ(form.Caption(), "Title");
      EXPECT_EQ(form.BorderStyle(), bsDialog);
      EXPECT_EQ(Captions(form), c.Captions);
      const auto& buttons = form.Buttons();
      // Guards the indexing below. A failure leaves just this action, not the test, and the Escape
      // queued by Show then closes the box.
      ASSERT_EQ(buttons.size(), c.Captions.size());
      for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->Width(), 75);
        EXPECT_EQ(buttons[i]->Height(), 23);
        EXPECT_EQ(buttons[i]->Top(), buttons[0]->Top());
        if (i > 0) {
          // Each button starts beyond the right edge of the one before it, so there is a gap of at
          // least one pixel.
          EXPECT_GT(buttons[i]->Left(), buttons[i - 1]->Left() + 75);
        }
        EXPECT_EQ(buttons[i]->Default(), int(i) == c.Default) << i;
        EXPECT_EQ(buttons[i]->Cancel(), int(i) == c.Cancel) << i;
      }
      // The space left of the first button equals the space right of the last, with one pixel
      // allowed for an odd remainder.
      EXPECT_NEAR(buttons.front()->Left(), form.ClientWidth() - buttons.back()->Left() - 75, 1);  // centred
      EXPECT_EQ(form.ActiveControl(), buttons[std::size_t(c.Default)]);
      EXPECT_TRUE(buttons[std::size_t(c.Default)]->Focused());
      Press(VK_RETURN);
    });
    EXPECT_EQ(answer, c.Answer) << c.Flags;
    EXPECT_EQ(Screen->FormCount(), 0);
  }
}

// Runs each box twice, once closed by the key and once by WM_CLOSE, as both must give the same
// answer. Without a cancel button the default one answers, so MB_YESNO gives IDYES, and IDNO once
// the second button is the default.
TEST_F(MessageBoxTest, EscapeAndTheCloseBoxGiveTheCancelAnswer) {
  struct TCase {
    UINT Flags;
    int Answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},  // no cancel button: the default one
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDCANCEL},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Show(c.Flags, [this](TMessageForm&) { Press(VK_ESCAPE); }), c.Answer) << c.Flags;
    EXPECT_EQ(Show(c.Flags, [](TMessageForm& form) { SendMessageA(form.Handle(), WM_CLOSE, 0, 0); }), c.Answer)
        << c.Flags;
  }
}

// Neither clicked button is the default or the one Escape stands for, so the answers can only come
// from the clicks.
TEST_F(MessageBoxTest, AClickOnAButtonGivesItsAnswer) {
  EXPECT_EQ(Show(MB_YESNOCANCEL, [this](TMessageForm& form) { ClickOn(form.Buttons()[1]); }), IDNO);
  EXPECT_EQ(Show(MB_ABORTRETRYIGNORE, [this](TMessageForm& form) { ClickOn(form.Buttons()[2]); }), IDIGNORE);
}

TEST_F(MessageBoxTest, TheIconIsDrawnLeftOfTheText) {
  constexpr std::uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;
  struct TCase {
    UINT Icon;
    // Ground is the colour of the icon's shape and Mark that of the sign on it, both as 0xRRGGBB.
    std::uint32_t Ground, Mark;
  } cases[] = {
      {MB_ICONHAND, kRed, kWhite},
      {MB_ICONQUESTION, kWhite, kBlue},
      {MB_ICONEXCLAMATION, kYellow, kBlack},
      {MB_ICONASTERISK, kWhite, kBlue},
  };
  std::vector<int> marks;
  for (const TCase& c : cases) {
    Show(MB_OK | c.Icon, [&c, &marks, this](TMessageForm& form) {
      const TRect icon = form.IconRect();
      EXPECT_EQ(icon.Right - icon.Left, 32);
      EXPECT_EQ(icon.Bottom - icon.Top, 32);
      EXPECT_GE(form.TextLabel()->Left(), icon.Right);
      // More than 300 of the 32 x 32 = 1024 pixels must have the shape's colour; the exact outline
      // is left open.
      EXPECT_GT(Count(&form, icon, c.Ground), 300) << c.Icon;
      const int mark = Count(&form, icon, c.Mark);
      EXPECT_GT(mark, 10) << c.Icon;
      marks.push_back(mark);
      EXPECT_EQ(PixelAt(&form, icon.Left, icon.Top), Sys(COLOR_BTNFACE)) << c.Icon;  // outside the shape
    });
  }
  // Needed before marks is indexed; it also shows that the action ran for each of the four icons.
  ASSERT_EQ(marks.size(), 4u);
  // These two icons share both colours, so the number of blue pixels is what tells them apart.
  EXPECT_NE(marks[1], marks[3]);  // "?" and "i" differ
  // Without an icon the rectangle is empty and the text moves left to 12, keeping no room for one.
  Show(MB_OK, [](TMessageForm& form) {
    EXPECT_TRUE(IsRectEmpty(form.IconRect()));
    EXPECT_EQ(form.TextLabel()->Left(), 12);
  });
}

TEST_F(MessageBoxTest, LongTextIsWrappedIntoSeveralLinesAndTheFormIsCentred) {
  std::string text;
  // Forty words, 270 characters in all, too many for one line within the width limit of 400
  // pixels.
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  Show(MB_OK, [&text](TMessageForm& form) {
    TLabel* label = form.TextLabel();
    EXPECT_EQ(label->Caption(), text);
    EXPECT_TRUE(label->WordWrap());
    EXPECT_LE(label->Width(), 400);
    EXPECT_GT(label->Width(), 200);
    EXPECT_GE(label->Height(), 3 * 13);
    EXPECT_LT(label->Top() + label->Height(), form.Buttons()[0]->Top());
    EXPECT_GE(form.ClientWidth(), label->Left() + label->Width());
    // Centred on a screen of 1024 by 768, with one pixel allowed for halving an odd remainder.
    EXPECT_NEAR(form.Left(), (1024 - form.Width()) / 2, 1);
    EXPECT_NEAR(form.Top(), (768 - form.Height()) / 2, 1);
  }, text);
  Show(MB_OK, [](TMessageForm& form) {
    TLabel* label = form.TextLabel();
    EXPECT_LT(label->Height(), 2 * 13 + 13);  // "short": one line
    const std::int32_t oneLine = label->Height();
    // The label adjusts its height when its caption changes, and a line break in the text starts a
    // new line even though both words would fit on one.
    label->SetCaption("two\nlines");
    EXPECT_GE(label->Height(), 2 * oneLine);
  }, "short");
}

TEST_F(MessageBoxTest, WithoutShownBoxesTheHeadlessHostRecordsAndAnswers) {
  // Undoes what SetUp switched on, so no form opens and the calls below return at once.
  HeadlessHost().SetShowMessageBoxes(false);
  const std::size_t before = HeadlessHost().MessageBoxes().size();
  // Serves the first box alone: button 1 is No. The second box finds no prepared answer and gives
  // its default, the third button, so IDIGNORE; using 1 again would have given Retry.
  HeadlessHost().AnswerMessageBox(1);
  EXPECT_EQ(Application->MessageBox("Sure?", "Ask", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Application->MessageBox("Again?", "Ask", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3), IDIGNORE);
  const auto& boxes = HeadlessHost().MessageBoxes();
  ASSERT_EQ(boxes.size(), before + 2);
  EXPECT_EQ(boxes[before].Title, "Ask");
  EXPECT_EQ(boxes[before].Text, "Sure?");
  // The host records the captions without the '&' that the buttons of the form carry.
  EXPECT_EQ(boxes[before].Buttons, (std::vector<std::string>{"Yes", "No", "Cancel"}));
  EXPECT_EQ(boxes[before].DefaultButton, 1);
  EXPECT_EQ(boxes[before].CancelButton, 2);
  EXPECT_EQ(boxes[before + 1].CancelButton, 2);  // no cancel button: the default one
  EXPECT_EQ(Screen->FormCount(), 0);
}

}  // namespace
