#pragma once
// The file dialogs: the framework's own modal forms on the real file system.
// Form files name these classes: DialogsUnit registers them.
//
// Execute shows a form with the folder, its subfolders (".." goes up), the
// files matching the chosen filter, a file name box and the filter box; it
// returns true when the user chose, with the chosen names, absolute, in
// FileName and Files. What the user types into the name box is taken by OK
// (or Enter): a folder or a path to one opens it, a mask ("*.txt") filters
// the file list, a name is chosen once the options' checks pass (a refusal
// shows a message box and the form stays open). With ofAllowMultiSelect the
// box takes several names in quotes: "a.txt" "b.txt".
//
// Tests script Execute instead of driving the form (QueueFileDialogAnswer):
// each queued answer is taken as typed into the name box and goes through
// the same checks, so a refused or navigating answer makes Execute take the
// next one; when none is left, Execute returns false. Execute shows the
// form only when no answer is queued.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Lists.h"

class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TListBox;

QK_ENUM(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate,
        ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware,
        ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog,
        ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing);
using TOpenOptions = TSet<TOpenOption>;

// One entry of a filter: its name and its masks.
struct TFileFilter {
  std::string Name;
  std::vector<std::string> Masks;
};
// "Text (*.txt)|*.txt;*.text|All|*.*": pairs of a name and masks split at ';'.
std::vector<TFileFilter> ParseFileFilter(std::string_view filter);
// Wildcard match without regard to case: '*' any run, '?' one character;
// "*.*" matches every name, with a dot or without.
bool MatchesMask(std::string_view name, std::string_view mask);

class TFileDialogForm;

class TOpenDialog : public TComponent {
  QK_CLASS(TOpenDialog, TComponent)
  QK_PUBLISHED
public:
  explicit TOpenDialog(TComponent* owner);

  // Added (without its dot) to a chosen name that has no extension.
  const std::string& DefaultExt() const noexcept { return FDefaultExt; }
  void SetDefaultExt(std::string_view value) { FDefaultExt = value; }
  // The first chosen name, absolute; before Execute, the name proposed (its
  // folder, when it has one, is the folder shown first).
  const std::string& FileName() const noexcept { return FFileName; }
  void SetFileName(std::string_view value) { FFileName = value; }
  // Every chosen name, in the order given.
  TStrings* Files() const noexcept { return FFiles.get(); }
  const std::string& Filter() const noexcept { return FFilter; }
  void SetFilter(std::string_view value) { FFilter = value; }
  // 1-based; the filter chosen when Execute returns.
  std::int32_t FilterIndex() const noexcept { return FFilterIndex; }
  void SetFilterIndex(std::int32_t value) noexcept { FFilterIndex = value; }
  // The folder shown first (empty: the current directory).
  const std::string& InitialDir() const noexcept { return FInitialDir; }
  void SetInitialDir(std::string_view value) { FInitialDir = value; }
  TOpenOptions Options() const noexcept { return FOptions; }
  void SetOptions(TOpenOptions value) noexcept { FOptions = value; }
  // The form's caption (empty: "Open", or "Save As" for a save dialog).
  const std::string& Title() const noexcept { return FTitle; }
  void SetTitle(std::string_view value) { FTitle = value; }

  virtual bool Execute();

  // The caption the form shows and the OK button's.
  std::string FormTitle() const;
  virtual std::string OKCaption() const { return "&Open"; }

protected:
  ~TOpenDialog() override = default;
  virtual std::string DefaultTitle() const { return "Open"; }
  // The form Execute shows; the picture dialogs add their preview.
  virtual TFileDialogForm* CreateForm();

private:
  bool ExecuteScripted();
  void TakeChoice(const std::vector<std::string>& names, std::int32_t filterIndex);

  std::string FDefaultExt;
  std::string FFileName;
  TOwned<TStringList> FFiles = NewOwned<TStringList>();
  std::string FFilter;
  std::int32_t FFilterIndex = 1;
  std::string FInitialDir;
  TOpenOptions FOptions{ofHideReadOnly};
  std::string FTitle;
  friend class TFileDialogForm;
};

class TSaveDialog : public TOpenDialog {
  QK_CLASS(TSaveDialog, TOpenDialog)
public:
  using TOpenDialog::TOpenDialog;
  std::string OKCaption() const override { return "&Save"; }

protected:
  ~TSaveDialog() override = default;
  std::string DefaultTitle() const override { return "Save As"; }
};

// What OK does with a text typed into the name box, shared by the form and
// the scripted answers.
class TFileChooser {
public:
  enum class TResult { Ignored, Navigated, Filtered, Refused, Chosen };

  // Starts in the dialog's folder with its filter.
  explicit TFileChooser(const TOpenDialog& dialog);

  const std::filesystem::path& Folder() const noexcept { return FFolder; }
  void SetFolder(const std::filesystem::path& folder);
  // The chosen filter entry, 0-based (an index out of range: the first).
  std::int32_t FilterIndex() const noexcept { return FFilterIndex; }
  void SetFilterIndex(std::int32_t index);
  const std::vector<TFileFilter>& Filters() const noexcept { return FFilters; }
  // ".." (but at the root), then the visible subfolders, sorted without regard to case.
  std::vector<std::string> SubFolders() const;
  // The visible files matching the masks, sorted the same way.
  std::vector<std::string> FileNames() const;
  // Takes the typed text as OK does; a refusal shows its message box.
  TResult Take(std::string_view typed);
  // A typed name made absolute against the folder.
  std::filesystem::path Resolve(std::string_view name) const;
  // The absolute names of the last choice.
  const std::vector<std::string>& Chosen() const noexcept { return FChosen; }

private:
  std::vector<std::string> SplitNames(std::string_view typed) const;
  std::string WithDefaultExt(const std::string& name) const;
  bool Accepts(const std::filesystem::path& path) const;
  bool Refuse(std::string_view format, const std::filesystem::path& path) const;

  const TOpenDialog& FDialog;
  bool FSaving;
  std::filesystem::path FFolder;
  std::vector<TFileFilter> FFilters;
  std::int32_t FFilterIndex = 0;
  std::vector<std::string> FMasks;
  std::vector<std::string> FChosen;
};

// The dialog's form, made in code: the folder, its subfolders (a double
// click or Enter opens one), its files (a click puts the name in the name
// box), the name box, the filter box, OK and Cancel.
class TFileDialogForm : public TForm {
  QK_CLASS(TFileDialogForm, TForm)
public:
  TFileDialogForm(TComponent* owner, TOpenDialog& dialog);
  void AfterConstruction() override;

  TFileChooser& Chooser() noexcept { return FChooser; }
  TLabel* FolderLabel() const noexcept { return FFolderLabel; }
  TListBox* FolderList() const noexcept { return FFolderList; }
  TListBox* FileList() const noexcept { return FFileList; }
  TEdit* NameEdit() const noexcept { return FNameEdit; }
  TComboBox* TypeBox() const noexcept { return FTypeBox; }
  TButton* OKButton() const noexcept { return FOKButton; }
  TButton* CancelButton() const noexcept { return FCancelButton; }

protected:
  ~TFileDialogForm() override = default;
  // Lays out and makes the controls; descendants add theirs beside.
  virtual void CreateControls();
  // The name box names an existing file (or no longer does: empty).
  virtual void FileSelected(const std::string& path);
  // Shows the chooser's folder and its contents again.
  void Refresh();

private:
  void OKClick(TObject* sender);
  void NameChange(TObject* sender);
  void FolderMouseDown(TObject* sender, TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y);
  void FileClick(TObject* sender);
  void TypeChange(TObject* sender);
  void OpenSelectedFolder();

  TOpenDialog& FDialog;
  TFileChooser FChooser;
  TLabel* FFolderLabel = nullptr;
  TListBox* FFolderList = nullptr;
  TListBox* FFileList = nullptr;
  TEdit* FNameEdit = nullptr;
  TComboBox* FTypeBox = nullptr;
  TButton* FOKButton = nullptr;
  TButton* FCancelButton = nullptr;
};

// The scripted answers (see above): a text as typed into the name box, or
// Cancel.
void QueueFileDialogAnswer(std::string_view typed);
void QueueFileDialogCancel();
std::size_t QueuedFileDialogAnswers() noexcept;
void ClearFileDialogAnswers() noexcept;

// The message box as a form of the framework: the caption, an icon for
// MB_ICONHAND, QUESTION, EXCLAMATION or ASTERISK, the text word-wrapped and
// a centred row of buttons, each with its answer (IDOK ...) as ModalResult.
// The MB_DEFBUTTONn one is the default and focused; the one Escape and the
// close box stand for (Cancel; the default one where no button cancels)
// has Cancel set.
class TMessageForm : public TForm {
  QK_CLASS(TMessageForm, TForm)
public:
  // `flags` must be a type the window system lays out (GetMessageBoxLayout).
  TMessageForm(TComponent* owner, std::string_view text, std::string_view caption, UINT flags);
  void AfterConstruction() override;

  TLabel* TextLabel() const noexcept { return FTextLabel; }
  const std::vector<TButton*>& Buttons() const noexcept { return FButtons; }
  // Where the icon is drawn (empty without one).
  const TRect& IconRect() const noexcept { return FIconRect; }
  // The answer of the box once ShowModal returned: the close box gives the
  // cancel button's.
  int Answer(TModalResult result) const;

protected:
  ~TMessageForm() override = default;
  void Paint() override;

private:
  void CreateControls();
  void DrawIcon(TCanvas* canvas);

  std::string FText;
  UINT FFlags;
  TMessageBoxLayout FLayout;
  TLabel* FTextLabel = nullptr;
  std::vector<TButton*> FButtons;
  TRect FIconRect{};
};

// Application->MessageBox's box: the host's answer when it scripts the box,
// else the form; MessageBoxA when no form can be shown (no Application or
// Screen, or while the application goes away).
int MessageBoxForm(HWND owner, std::string_view text, std::string_view caption, UINT flags);

extern const TUnit DialogsUnit;
