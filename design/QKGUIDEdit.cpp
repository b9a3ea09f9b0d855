/*
 * Runs a modal dialog around one edit holding a GUID as text. FormShow displays the caller's
 * GUIDText, and EditExit and OKButtonClick pass what was typed through CanonicalGUIDText, which
 * parses and reformats it. Text the code puts in itself goes through ShowText, whose flag keeps
 * EditChange from setting Changed. Only when Changed is set does OK write GUIDText and set the tag
 * to 1.
 */
#include "design/QKGUIDEdit.h"

#include <string_view>

#include "foundation/QKConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/win32/ObjBase.h"
#include "platform/win32/WinUser.h"
#include "play/QKPlay.h"

namespace {
constexpr std::string_view kNewQuestion = "Is GUID newly made?";
constexpr std::string_view kNewTitle = "GUID";
// Yes and No, the question icon, No the default.
constexpr UINT kNewFlags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
static_assert(kNewFlags == 0x124);
}  // namespace

std::string CanonicalGUIDText(const std::string& text) {
  TGUID guid;
  // Text that does not parse raises here, so callers get either canonical text or an exception.
  QKPlayStringToGUID(text, guid);
  return QKPlayGUIDToString(guid);
}

const TPublished& TVantrelGUIDEditForm::Published() noexcept {
  using F = TVantrelGUIDEditForm;
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormShow>("FormShow"),
      PublishedMethod<&F::OKButtonClick>("OKButtonClick"),
      PublishedMethod<&F::CancelButtonClick>("CancelButtonClick"),
      PublishedMethod<&F::NewButtonClick>("NewButtonClick"),
      PublishedMethod<&F::EditChange>("EditChange"),
      PublishedMethod<&F::EditEnter>("EditEnter"),
      PublishedMethod<&F::EditExit>("EditExit"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::Edit>("Edit"),
      PublishedField<&F::OKButton>("OKButton"),
      PublishedField<&F::CancelButton>("CancelButton"),
      PublishedField<&F::NewButton>("NewButton"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TVantrelGUIDEditForm::ShowText(const std::string& text) {
  FShowingText = true;
  // The flag must be cleared on failure too, or EditChange would go on ignoring the user's typing.
  try {
    Edit->SetText(text);
  } catch (...) {
    FShowingText = false;
    throw;
  }
  FShowingText = false;
}

// Showing the handed identifier is not the user's change: OK after nothing
// else hands nothing back.
void TVantrelGUIDEditForm::FormShow(TObject*) {
  ShowText(CanonicalGUIDText(GUIDText));
  Changed = false;
}

void TVantrelGUIDEditForm::EditChange(TObject*) {
  if (!FShowingText) Changed = true;
}

void TVantrelGUIDEditForm::EditEnter(TObject*) {
  OldText = Edit->Text();
  // Kept so that a refused edit does not wipe out an earlier accepted one: if Changed was already
  // true on entry, it stays true.
  FChangedOnEnter = Changed;
}

void TVantrelGUIDEditForm::EditExit(TObject*) {
  std::string canonical;
  try {
    canonical = CanonicalGUIDText(Edit->Text());
  } catch (...) {
    // The refused edit is undone whole: its text and its mark.
    ShowText(OldText);
    Changed = FChangedOnEnter;
    throw;
  }
  ShowText(canonical);
}

void TVantrelGUIDEditForm::NewButtonClick(TObject*) {
  if (Application->MessageBox(kNewQuestion, kNewTitle, kNewFlags) != IDYES) return;
  TGUID guid;
  if (CoCreateGuid(&guid) < 0) throw Exception(SCannotMade, {"GUID"});
  ShowText(QKPlayGUIDToString(guid));
  // ShowText suppresses the mark, so it is set by hand; without it OK would drop the new GUID.
  Changed = true;
}

void TVantrelGUIDEditForm::OKButtonClick(TObject*) {
  if (Changed) {
    // Converted before the tag is set and the form closed: bad text raises here, leaving GUIDText
    // and the tag as they were.
    GUIDText = CanonicalGUIDText(Edit->Text());
    SetTag(1);
  }
  Close();
}

void TVantrelGUIDEditForm::CancelButtonClick(TObject*) { Close(); }

// The unit

namespace {
constexpr const TUnit* kUses[] = {&FormsUnit, &StdCtrlsUnit};
}  // namespace

constinit const TUnit QKGUIDEditUnit{.Name = "QKGUIDEdit", .Uses = kUses};
