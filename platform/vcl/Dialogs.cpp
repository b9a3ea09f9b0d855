/*
 * Lets a user or a script pick files and answer message boxes, through modal forms built in code.
 * Execute either feeds queued answers to a bare TFileChooser or shows a TFileDialogForm that owns
 * one; both pass the typed text to TFileChooser::Take, so navigation and checks are the same. The
 * chooser keeps the folder, the masks and the last choice, and TakeChoice copies the result into
 * the dialog only after a choice. MessageBoxForm is a separate path: a scripted answer from the
 * host comes first, then a TMessageForm, with the system's own box as the fallback.
 */
#include "platform/vcl/Dialogs.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <system_error>

#include "platform/host/Host.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SPathNotFound = "%s\nPath does not exist.\nCheck the path and try again.";
constexpr std::string_view SFileNotFound = "%s\nFile not found.\nCheck the file name and try again.";
constexpr std::string_view SReplaceFile = "%s already exists.\nDo you want to replace it?";

// Nullopt: Cancel.
std::deque<std::optional<std::string>>& Answers() {
  // A local static is built on first use, so the queue is ready whenever it is first asked for.
  // All dialogs share this one queue.
  static std::deque<std::optional<std::string>> answers;
  return answers;
}

// Parts are trimmed and empty ones dropped, so "*.txt; *.text;" gives "*.txt" and "*.text". With
// no separator left, end becomes the text's size and start moves one past it, which ends the loop.
std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(separator, start), text.size());
    std::string part = Trim(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool LessText(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

// Names starting with a dot are hidden, as the platform's file lists hide them.
bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Absolute, without "." and "..", and without a trailing separator.
fs::path Normal(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::absolute(path, error).lexically_normal();
  // "/home/a/" has no file name after normalising, so the parent path takes off the separator and
  // leaves "/home/a". The root has no relative part and is kept as it is.
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Whatever exists and is not a folder counts as a file here, special files included.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !fs::is_directory(path, error);
}

}  // namespace

// Unlike SplitAt, this keeps empty pieces, because a piece's position decides whether it is a name
// or a mask list. "Text|*.txt;*.text|All|*.*" splits into four pieces and makes two filters. A
// last piece without a partner, such as the empty one after a trailing '|', is dropped.
std::vector<TFileFilter> ParseFileFilter(std::string_view filter) {
  std::vector<TFileFilter> filters;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= filter.size() && !filter.empty()) {
    std::size_t end = std::min(filter.find('|', start), filter.size());
    parts.emplace_back(filter.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], SplitAt(parts[i + 1], ';')});
  return filters;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Without this shortcut the dot would have to match, and a name like "Makefile" would be left
  // out.
  if (mask == "*.*") return true;
  // Greedy matching with one backtrack point for the last '*'.
  std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || UpperCase(mask.substr(m, 1)) == UpperCase(name.substr(n, 1)))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      // On a mismatch the last '*' swallows one more character and the rest of the mask is tried
      // again. For "a.tar.gz" and "*.gz", the '.' at 1 matches but 't' is not 'g', so matching
      // restarts at 2 and goes on until the '.' at 5 leads to the end.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Stars left over match an empty run, so "readme*" accepts "readme"; other mask characters left
  // over mean no match.
  return m == mask.size();
}

// TOpenDialog

const TPublished& TOpenDialog::Published() noexcept {
  // The two Default values repeat the initial values of FFilterIndex and FOptions in the class;
  // change them together.
  static constexpr TPropInfo properties[] = {
      Prop<&TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt>("DefaultExt"),
      Prop<&TOpenDialog::FileName, &TOpenDialog::SetFileName>("FileName"),
      Prop<&TOpenDialog::Filter, &TOpenDialog::SetFilter>("Filter"),
      Prop<&TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex>("FilterIndex").Default(1),
      Prop<&TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir>("InitialDir"),
      Prop<&TOpenDialog::Options, &TOpenDialog::SetOptions>("Options").Default(TOpenOptions{ofHideReadOnly}),
      Prop<&TOpenDialog::Title, &TOpenDialog::SetTitle>("Title"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

std::string TOpenDialog::FormTitle() const { return FTitle.empty() ? DefaultTitle() : FTitle; }

TFileDialogForm* TOpenDialog::CreateForm() { return New<TFileDialogForm>(Application, *this); }

// The queue is checked first, so a queued answer keeps the form from being made. The chosen names
// live in the form's chooser and must be copied by TakeChoice before the form goes at the end of
// the scope. The chooser counts filters from 0 and the dialog from 1, hence the + 1. A cancelled
// form leaves the dialog's names and filter index as they were.
bool TOpenDialog::Execute() {
  if (!Answers().empty()) return ExecuteScripted();
  TOwned<TFileDialogForm> form(CreateForm());
  if (form->ShowModal() != mrOk) return false;
  TakeChoice(form->Chooser().Chosen(), form->Chooser().FilterIndex() + 1);
  return true;
}

bool TOpenDialog::ExecuteScripted() {
  // One chooser serves the whole loop, so a navigating answer affects the next: "sub" followed by
  // "a.txt" chooses a.txt inside sub.
  TFileChooser chooser(*this);
  while (!Answers().empty()) {
    std::optional<std::string> answer = std::move(Answers().front());
    // The answer leaves the queue before it is tried, so a refused one is not repeated. Answers
    // behind a cancel or a choice stay queued for the next Execute.
    Answers().pop_front();
    if (!answer) return false;
    if (chooser.Take(*answer) == TFileChooser::TResult::Chosen) {
      TakeChoice(chooser.Chosen(), chooser.FilterIndex() + 1);
      return true;
    }
  }
  return false;
}

void TOpenDialog::TakeChoice(const std::vector<std::string>& names, std::int32_t filterIndex) {
  FFiles->Clear();
  for (const std::string& name : names) FFiles->Add(name);
  FFileName = names.empty() ? std::string() : names.front();
  FFilterIndex = filterIndex;
}

// TFileChooser

TFileChooser::TFileChooser(const TOpenDialog& dialog)
    : FDialog(dialog), FSaving(Is<TSaveDialog>(&dialog)), FFilters(ParseFileFilter(dialog.Filter())) {
  // This needs FFilters, which the initialiser list has already parsed. An index out of range
  // falls back to the first filter, and a later choice then reports 1.
  SetFilterIndex(dialog.FilterIndex() - 1);
  fs::path start = dialog.InitialDir().empty() ? fs::current_path() : fs::path(dialog.InitialDir());
  if (!IsFolder(start)) start = fs::current_path();
  fs::path proposed = fs::path(dialog.FileName()).parent_path();
  // An absolute folder in FileName replaces start, since that is how path's '/' works, while a
  // relative one is opened below it. A proposed folder that does not exist is ignored.
  if (!proposed.empty() && IsFolder(start / proposed)) start /= proposed;
  SetFolder(start);
}

// FFolder is set only here, so it stays normalised. SubFolders relies on that to recognise the
// root, and going up relies on it to fold "..": "/home/a/.." becomes "/home".
void TFileChooser::SetFolder(const fs::path& folder) { FFolder = Normal(folder); }

void TFileChooser::SetFilterIndex(std::int32_t index) {
  // The -1 of a box without a selection also ends up at the first entry.
  if (index < 0 || std::size_t(index) >= FFilters.size()) index = 0;
  FFilterIndex = index;
  // This replaces a mask typed into the name box as well. Without filters, "*.*" lets every
  // visible file through.
  FMasks = FFilters.empty() ? std::vector<std::string>{"*.*"} : FFilters[std::size_t(index)].Masks;
}

std::vector<std::string> TFileChooser::SubFolders() const {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened gives an empty iterator through the error overload, so the list
  // holds at most the "..".
  for (const fs::directory_entry& entry : fs::directory_iterator(FFolder, error)) {
    std::string name = entry.path().filename().string();
    if (!Hidden(name) && IsFolder(entry.path())) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessText);
  // Inserted after the sort so that it stays on top whatever the other names are.
  if (FFolder != FFolder.root_path()) names.insert(names.begin(), "..");
  return names;
}

std::vector<std::string> TFileChooser::FileNames() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(FFolder, error)) {
    std::string name = entry.path().filename().string();
    if (Hidden(name) || IsFolder(entry.path())) continue;
    // any_of lists a file once even when several masks match it.
    if (std::any_of(FMasks.begin(), FMasks.end(), [&name](const std::string& mask) { return MatchesMask(name, mask); }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessText);
  return names;
}

// Relative names go against the folder shown, not the process's current directory; an absolute
// name keeps its own root.
fs::path TFileChooser::Resolve(std::string_view name) const {
  fs::path path(name);
  return Normal(path.is_relative() ? FFolder / path : path);
}

// Unquoted text is a single name, inner spaces included. Quoted text is read pair by pair: "a.txt"
// "b.txt" has quotes at 0, 6, 8 and 14 and gives two names. An empty pair is skipped, and a
// missing closing quote takes everything to the end.
std::vector<std::string> TFileChooser::SplitNames(std::string_view typed) const {
  std::string text = Trim(typed);
  if (text.empty() || text[0] != '"') return text.empty() ? std::vector<std::string>{} : std::vector{text};
  std::vector<std::string> names;
  for (std::size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
    std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) close = text.size();
    if (close > open + 1) names.push_back(text.substr(open + 1, close - open - 1));
    open = close + 1;
    if (open >= text.size()) break;
  }
  // Without multi-select, several quoted names are handed back as one name, the whole text with
  // its quotes. A single quoted name loses its quotes either way.
  if (!FDialog.Options().Contains(ofAllowMultiSelect) && names.size() > 1) return {text};
  return names;
}

// Only the last path component counts: with "txt" as the default, "notes" and "dir.d/notes" get
// ".txt", while "notes.md" stays. A leading dot alone is no extension, so ".profile" becomes
// ".profile.txt".
std::string TFileChooser::WithDefaultExt(const std::string& name) const {
  if (FDialog.DefaultExt().empty() || fs::path(name).has_extension()) return name;
  return name + "." + FDialog.DefaultExt();
}

// The result is always false, so that Accepts can show the message and refuse in one return.
bool TFileChooser::Refuse(std::string_view format, const fs::path& path) const {
  Application->MessageBox(Format(format, {path.string()}), FDialog.FormTitle(), MB_OK | MB_ICONWARNING);
  return false;
}

// The folder is checked before the file, so the message names the part that is missing.
// ofFileMustExist implies the folder check even without ofPathMustExist. Declining the overwrite
// question counts as a refusal, which keeps the form open.
bool TFileChooser::Accepts(const fs::path& path) const {
  TOpenOptions options = FDialog.Options();
  bool mustExist = options.Contains(ofFileMustExist);
  if ((mustExist || options.Contains(ofPathMustExist)) && !IsFolder(path.parent_path()))
    return Refuse(SPathNotFound, path.parent_path());
  if (mustExist && !IsFile(path)) return Refuse(SFileNotFound, path);
  if (FSaving && options.Contains(ofOverwritePrompt) && IsFile(path)) {
    std::string text = Format(SReplaceFile, {path.string()});
    return Application->MessageBox(text, FDialog.FormTitle(), MB_YESNO | MB_ICONWARNING) == IDYES;
  }
  return true;
}

// The order of the cases matters: masks first, then folders, then names to choose. Only a choice
// changes FChosen.
TFileChooser::TResult TFileChooser::Take(std::string_view typed) {
  std::vector<std::string> names = SplitNames(typed);
  if (names.empty()) return TResult::Ignored;
  if (names.size() == 1 && HasWildcards(names[0])) {
    fs::path path = Resolve(names[0]);
    if (!IsFolder(path.parent_path())) {
      Refuse(SPathNotFound, path.parent_path());
      return TResult::Refused;
    }
    SetFolder(path.parent_path());
    FMasks = SplitAt(path.filename().string(), ';');
    return TResult::Filtered;
  }
  // Tested before the default extension is added; otherwise typing "docs" would choose "docs.txt"
  // instead of opening the folder.
  if (names.size() == 1 && IsFolder(Resolve(names[0]))) {
    SetFolder(Resolve(names[0]));
    return TResult::Navigated;
  }
  std::vector<std::string> chosen;
  for (const std::string& name : names) {
    fs::path path = Resolve(WithDefaultExt(name));
    // The first refused name ends the whole attempt. Names accepted before it are only in the
    // local list, so FChosen keeps its former value.
    if (!Accepts(path)) return TResult::Refused;
    chosen.push_back(path.string());
  }
  FChosen = std::move(chosen);
  return TResult::Chosen;
}

// TFileDialogForm

TFileDialogForm::TFileDialogForm(TComponent* owner, TOpenDialog& dialog)
    : TForm(owner, CreateNew), FDialog(dialog), FChooser(dialog) {}

// CreateControls is virtual, and a call from the constructor would not reach a descendant's
// override. It must come before Refresh, which writes to the label and lists it makes.
void TFileDialogForm::AfterConstruction() {
  inherited::AfterConstruction();
  SetCaption(FDialog.FormTitle());
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  CreateControls();
  Refresh();
  // Only the last component goes into the box, because the chooser has already used the folder
  // part for its starting folder.
  FNameEdit->SetText(fs::path(FDialog.FileName()).filename().string());
  SetActiveControl(FNameEdit);
}

namespace {

TLabel* MakeLabel(TWinControl* parent, std::string_view caption, TRect bounds) {
  TLabel* label = New<TLabel>(parent);
  // AutoSize goes off before the caption is set, so the label keeps the bounds it is given.
  label->SetAutoSize(false);
  label->SetCaption(caption);
  label->SetBoundsRect(bounds);
  label->SetParent(parent);
  return label;
}

template <class T>
T* MakeControl(TWinControl* parent, TRect bounds) {
  // The parent is also the owner, so the pointers the forms keep to their controls do not own
  // them.
  T* control = New<T>(parent);
  control->SetBoundsRect(bounds);
  control->SetParent(parent);
  return control;
}

void Fill(TStrings* items, const std::vector<std::string>& names) {
  // The update bracket lets the list take the whole change at once instead of redrawing for each
  // name.
  items->BeginUpdate();
  items->Clear();
  for (const std::string& name : names) items->Add(name);
  items->EndUpdate();
}

}  // namespace

void TFileDialogForm::CreateControls() {
  // Two lists of 200 with margins of 8 around and between them: 8 + 200 + 8 + 200 + 8 = 424.
  SetClientWidth(424);
  SetClientHeight(252);
  MakeLabel(this, "Look in:", Bounds(8, 8, 80, 13));
  FFolderLabel = MakeLabel(this, "", Bounds(96, 8, 320, 13));

  FFolderList = MakeControl<TListBox>(this, Bounds(8, 28, 200, 150));
  // The list box runs no OnDblClick: its press tells of the double click.
  FFolderList->SetOnMouseDown(Method<&TFileDialogForm::FolderMouseDown>(this));
  FFileList = MakeControl<TListBox>(this, Bounds(216, 28, 200, 150));
  FFileList->SetOnClick(Method<&TFileDialogForm::FileClick>(this));

  FNameEdit = MakeControl<TEdit>(this, Bounds(96, 188, 232, 21));
  FNameEdit->SetOnChange(Method<&TFileDialogForm::NameChange>(this));
  MakeLabel(this, "File &name:", Bounds(8, 192, 80, 13))->SetFocusControl(FNameEdit);

  FTypeBox = MakeControl<TComboBox>(this, Bounds(96, 220, 232, 21));
  FTypeBox->SetStyle(csDropDownList);
  for (const TFileFilter& filter : FChooser.Filters()) FTypeBox->Items()->Add(filter.Name);
  // Items are added in the order of Filters, so the box's index is the chooser's index. The
  // handler is attached afterwards, so this first selection does not run TypeChange.
  FTypeBox->SetItemIndex(FChooser.Filters().empty() ? -1 : FChooser.FilterIndex());
  FTypeBox->SetOnChange(Method<&TFileDialogForm::TypeChange>(this));
  MakeLabel(this, "Files of &type:", Bounds(8, 224, 80, 13))->SetFocusControl(FTypeBox);

  FOKButton = MakeControl<TButton>(this, Bounds(340, 187, 75, 25));
  FOKButton->SetCaption(FDialog.OKCaption());
  FOKButton->SetDefault(true);
  // OK has no modal result of its own: OKClick sets mrOk only once the chooser accepts the text.
  // Cancel needs no handler, as its ModalResult closes the form.
  FOKButton->SetOnClick(Method<&TFileDialogForm::OKClick>(this));
  FCancelButton = MakeControl<TButton>(this, Bounds(340, 219, 75, 25));
  FCancelButton->SetCaption("Cancel");
  FCancelButton->SetCancel(true);
  FCancelButton->SetModalResult(mrCancel);
}

void TFileDialogForm::Refresh() {
  FFolderLabel->SetCaption(FChooser.Folder().string());
  Fill(FFolderList->Items(), FChooser.SubFolders());
  Fill(FFileList->Items(), FChooser.FileNames());
}

void TFileDialogForm::OpenSelectedFolder() {
  std::int32_t index = FFolderList->ItemIndex();
  if (index < 0) return;
  // The ".." entry needs no special case, because SetFolder folds it into the parent.
  FChooser.SetFolder(FChooser.Folder() / FFolderList->Items()->Strings(index));
  Refresh();
}

void TFileDialogForm::FolderMouseDown(TObject*, TMouseButton button, TShiftState shift, std::int32_t, std::int32_t) {
  if (button == mbLeft && shift.Contains(ssDouble)) OpenSelectedFolder();
}

void TFileDialogForm::FileClick(TObject*) {
  std::int32_t index = FFileList->ItemIndex();
  // The bare name replaces whatever was in the box; it is resolved against the folder when OK
  // takes it.
  if (index >= 0) FNameEdit->SetText(FFileList->Items()->Strings(index));
}

void TFileDialogForm::TypeChange(TObject*) {
  FChooser.SetFilterIndex(FTypeBox->ItemIndex());
  Refresh();
}

void TFileDialogForm::FileSelected(const std::string&) {}

void TFileDialogForm::OKClick(TObject*) {
  // Enter on the folder list reaches the default button: it opens the folder.
  if (FFolderList->Focused() && FFolderList->ItemIndex() >= 0) {
    OpenSelectedFolder();
    return;
  }
  // Take has already changed the chooser or shown the refusal by the time it returns, so the cases
  // only bring the controls into line. After navigation the box is emptied, since its text named
  // the folder just opened; after a mask the text stays.
  switch (FChooser.Take(FNameEdit->Text())) {
    case TFileChooser::TResult::Navigated:
      FNameEdit->SetText("");
      Refresh();
      break;
    case TFileChooser::TResult::Filtered:
      Refresh();
      break;
    case TFileChooser::TResult::Chosen:
      SetModalResult(mrOk);
      break;
    case TFileChooser::TResult::Refused:
      // Back to the name, selected, for the user to mend it.
      FNameEdit->SetFocus();
      FNameEdit->SelectAll();
      break;
    case TFileChooser::TResult::Ignored:
      break;
  }
}

void TFileDialogForm::NameChange(TObject*) {
  std::string text = Trim(FNameEdit->Text());
  // Empty text and masks become an empty path, which IsFile rejects, so FileSelected is then told
  // of no file.
  fs::path path = text.empty() || HasWildcards(text) ? fs::path() : FChooser.Resolve(text);
  FileSelected(IsFile(path) ? path.string() : std::string());
}

// TMessageForm

namespace {

constexpr std::int32_t kMargin = 12;
constexpr std::int32_t kIconSize = 32;
constexpr std::int32_t kMaxTextWidth = 400;
constexpr std::int32_t kButtonWidth = 75;
constexpr std::int32_t kButtonHeight = 23;
constexpr std::int32_t kButtonGap = 6;

// The captions of the buttons by their answer.
std::string_view ButtonCaption(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
  }
  // An unlisted answer gets a blank caption, but its button would still return the answer.
  return "";
}

// The text's size on one line per line break, in the font.
TSize NaturalTextSize(TFont* font, std::string_view text) {
  TRect rect = Rect(0, 0, 0, 0);
  MeasureInFont(font, [text, &rect](TCanvas* canvas) {
    // DT_CALCRECT writes the size into rect instead of drawing. As rect starts at 0,0, its right
    // and bottom are the width and height. DT_NOPREFIX counts '&' as an ordinary character, in
    // step with the label, whose accelerator marks are off.
    canvas->TextRect(rect, text, DT_EXPANDTABS | DT_NOPREFIX | DT_CALCRECT);
  });
  return {rect.Right, rect.Bottom};
}

}  // namespace

TMessageForm::TMessageForm(TComponent* owner, std::string_view text, std::string_view caption, UINT flags)
    : TForm(owner, CreateNew), FText(text), FFlags(flags) {
  // AfterConstruction builds the buttons from FLayout, so it must be filled here.
  GetMessageBoxLayout(flags, FLayout);
  SetCaption(caption);
}

void TMessageForm::AfterConstruction() {
  inherited::AfterConstruction();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  CreateControls();
}

void TMessageForm::CreateControls() {
  const UINT icon = FFlags & 0xF0;
  // The four icon values run from MB_ICONHAND to MB_ICONASTERISK; other values in these bits show
  // no icon and leave no room for one.
  const bool hasIcon = icon >= MB_ICONHAND && icon <= MB_ICONASTERISK;
  const std::int32_t textLeft = hasIcon ? 2 * kMargin + kIconSize : kMargin;

  FTextLabel = New<TLabel>(this);
  FTextLabel->SetWordWrap(true);
  FTextLabel->SetShowAccelChar(false);
  // The width must be fixed before the caption, since wrapping depends on it. Text 180 wide keeps
  // 180; text 650 wide gets 400 and wraps.
  FTextLabel->SetWidth(std::min(NaturalTextSize(Font(), FText).cx, kMaxTextWidth));
  FTextLabel->SetCaption(FText);  // AutoSize: the wrapped text's height
  FTextLabel->SetParent(this);
  const std::int32_t textHeight = FTextLabel->Height();
  // Short text is centred beside the icon: at a height of 13, 12 + (32 - 13) / 2 = 21. Text taller
  // than the icon starts at the margin, because max stops a negative shift.
  const std::int32_t textTop = hasIcon ? kMargin + std::max(0, (kIconSize - textHeight) / 2) : kMargin;
  FTextLabel->SetTop(textTop);
  FTextLabel->SetLeft(textLeft);
  if (hasIcon) FIconRect = Bounds(kMargin, kMargin, kIconSize, kIconSize);

  const std::int32_t count = std::int32_t(FLayout.Answers.size());
  // Three buttons need 3 * 75 + 2 * 6 = 237, so the client area is at least 237 + 24 = 261 wide.
  const std::int32_t rowWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  const std::int32_t clientWidth = std::max(textLeft + FTextLabel->Width() + kMargin, rowWidth + 2 * kMargin);
  // Without an icon FIconRect is empty and its bottom is 0, so the text alone decides. With an
  // icon and one line of 13, max(34, 44) + 24 puts the buttons at 68.
  const std::int32_t top = std::max(textTop + textHeight, FIconRect.Bottom) + 2 * kMargin;
  SetClientWidth(clientWidth);
  SetClientHeight(top + kButtonHeight + kMargin);

  const int defaultButton = FLayout.Default;
  const int cancelButton = FLayout.Cancel;
  std::int32_t left = (clientWidth - rowWidth) / 2;
  // FButtons runs parallel to FLayout.Answers, and Default and Cancel are indices into both. The
  // focus set below and Answer depend on that.
  for (int i = 0; i < count; ++i) {
    TButton* button = MakeControl<TButton>(this, Bounds(left, top, kButtonWidth, kButtonHeight));
    button->SetCaption(ButtonCaption(FLayout.Answers[std::size_t(i)]));
    button->SetModalResult(FLayout.Answers[std::size_t(i)]);
    button->SetDefault(i == defaultButton);
    button->SetCancel(i == cancelButton);
    FButtons.push_back(button);
    left += kButtonWidth + kButtonGap;
  }
  SetActiveControl(FButtons[std::size_t(defaultButton)]);
}

// Reads the buttons, so it must be called while the form still exists.
int TMessageForm::Answer(TModalResult result) const {
  for (TButton* button : FButtons) {
    if (button->ModalResult() == result) return result;
  }
  // The close box (or the application's end): the cancel button's answer.
  return FButtons[std::size_t(FLayout.Cancel)]->ModalResult();
}

void TMessageForm::Paint() {
  inherited::Paint();
  if (!IsRectEmpty(FIconRect)) DrawIcon(Canvas());
}

void TMessageForm::DrawIcon(TCanvas* canvas) {
  const TRect r = FIconRect;
  const UINT icon = FFlags & 0xF0;
  canvas->Pen()->SetColor(clBlack);
  canvas->Pen()->SetWidth(1);
  canvas->Brush()->SetStyle(bsSolid);
  std::string_view mark;
  TColor markColor = clBlue;
  if (icon == MB_ICONHAND) {
    // A red circle with a white X.
    canvas->Brush()->SetColor(clRed);
    canvas->Ellipse(r.Left, r.Top, r.Right, r.Bottom);
    // The pen turns white only after the circle is drawn, so the outline stays black.
    canvas->Pen()->SetColor(clWhite);
    canvas->Pen()->SetWidth(3);
    canvas->MoveTo(r.Left + 10, r.Top + 10);
    canvas->LineTo(r.Right - 10, r.Bottom - 10);
    canvas->MoveTo(r.Right - 10, r.Top + 10);
    canvas->LineTo(r.Left + 10, r.Bottom - 10);
    return;
  }
  if (icon == MB_ICONEXCLAMATION) {
    // A yellow triangle with a black "!".
    canvas->Brush()->SetColor(clYellow);
    const TPoint corners[] = {Point(r.Left + 16, r.Top + 1), Point(r.Right - 1, r.Bottom - 2),
                              Point(r.Left, r.Bottom - 2)};
    canvas->Polygon(corners);
    mark = "!";
    markColor = clBlack;
  } else {
    // A white balloon with its tail down left, a blue "?" or "i".
    canvas->Brush()->SetColor(clWhite);
    const TPoint tail[] = {Point(r.Left + 6, r.Top + 20), Point(r.Left + 2, r.Bottom - 1),
                           Point(r.Left + 14, r.Top + 24)};
    // The tail comes first so that the balloon covers its upper edge and the two join up.
    canvas->Polygon(tail);
    canvas->Ellipse(r.Left, r.Top, r.Right, r.Top + 27);
    mark = icon == MB_ICONQUESTION ? "?" : "i";
  }
  // A clear brush keeps the text from painting a background box over the icon.
  canvas->Brush()->SetStyle(bsClear);
  canvas->Font()->SetColor(markColor);
  canvas->Font()->SetStyle({fsBold});
  canvas->Font()->SetSize(14);
  const TSize size = canvas->TextExtent(mark);
  // The mark is centred in the balloon's 27 rows, not the full 32, which would put it too low. For
  // a mark 20 high the offset is 7 / 2 + 1 = 4 in the balloon and 12 / 2 + 1 = 7 in the triangle.
  const std::int32_t bottom = icon == MB_ICONEXCLAMATION ? r.Bottom : r.Top + 27;
  canvas->TextOut(r.Left + (kIconSize - size.cx) / 2, r.Top + (bottom - r.Top - size.cy) / 2 + 1, mark);
}

int MessageBoxForm(HWND owner, std::string_view text, std::string_view caption, UINT flags) {
  // A string_view need not end in a zero, which MessageBoxA requires.
  std::string textCopy(text);
  std::string captionCopy(caption);
  TMessageBoxLayout layout;
  if (!GetMessageBoxLayout(flags, layout) || !Application || !Screen ||
      Application->ComponentState().Contains(csDestroying)) {
    return MessageBoxA(owner, textCopy.c_str(), captionCopy.c_str(), flags);
  }
  std::optional<int> scripted =
      Host().ScriptedMessageBox(captionCopy, textCopy, layout.Buttons, layout.Default, layout.Cancel);
  if (scripted) {
    // The host answers with a button's index, not an ID: if Answers holds IDYES and IDNO, 1 means
    // IDNO. An index out of range counts as the cancel button.
    int chosen = *scripted >= 0 && *scripted < int(layout.Answers.size()) ? *scripted : layout.Cancel;
    return layout.Answers[std::size_t(chosen)];
  }
  TMessageForm* form = New<TMessageForm>(Application, text, caption, flags);
  try {
    // The answer is fetched before Free, because Answer reads the form's buttons. The catch branch
    // frees the form too, before passing the exception on.
    int answer = form->Answer(form->ShowModal());
    Free(form);
    return answer;
  } catch (...) {
    Free(form);
    throw;
  }
}

// The scripted answers

void QueueFileDialogAnswer(std::string_view typed) { Answers().emplace_back(std::string(typed)); }
// Nullopt differs from a queued empty text: a cancel ends Execute at once, while Take ignores the
// empty text and the next answer is tried.
void QueueFileDialogCancel() { Answers().emplace_back(std::nullopt); }
std::size_t QueuedFileDialogAnswers() noexcept { return Answers().size(); }
// Answers left over would be taken by the next dialog that runs, whichever it is.
void ClearFileDialogAnswers() noexcept { Answers().clear(); }

namespace {
// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TOpenDialog::StaticClass, &TSaveDialog::StaticClass};
}  // namespace

// Constant initialisation makes the unit usable before any dynamic initialisation runs. The two
// forms are not listed, as they are made in code.
constinit const TUnit DialogsUnit{.Name = "Dialogs", .Classes = kClasses};
