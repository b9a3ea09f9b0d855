/*
 * Runs a modal dialog that edits an input component's joystick settings and key table. FormCreate
 * fills the state list and the three key lists, and FormShow copies the component's values into
 * the controls and KeyTable. StateListBoxClick moves keys between KeyTable and the lists, with
 * StateIndex recording which row the lists belong to. The presets replace KeyTable and reload the
 * lists through ResetStateList. Only OKButtonClick writes to the component, and only when Changed
 * is set.
 */
#include "design/QKInptEdit.h"

#include <cstdint>

#include "foundation/QKConsts.h"
#include "platform/rtl/Strings.h"

// Key and state names

std::string KeyName(std::int32_t code) {
  // Keys with a name of their own come first; digits, letters, the numeric pad and the function
  // keys are worked out below. FormCreate leaves out a code whose name is empty, so naming another
  // code here is enough to offer it in the lists.
  switch (code) {
    case 0: return std::string(SNone);
    case 9: return "TAB";
    case 13: return "Enter";
    case 16: return "Shift";
    case 27: return "Esc";
    case 32: return "Space";
    case 33: return "Page Up";
    case 34: return "Page Down";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 106: return "Num *";
    case 107: return "Num +";
    case 109: return "Num -";
    case 110: return "Num .";
    case 111: return "Num /";
    default: break;
  }
  // The codes of these keys equal their ASCII characters, so 65 gives "A".
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, char(code));
  // Codes 96 to 105 are the numeric pad's digits: 101 gives "Num 5".
  if (code >= 96 && code <= 105) return "Num " + IntToStr(code - 96);
  // Function keys count from 112, so 112 gives "F1" and 126 gives "F15".
  if (code >= 112 && code <= 126) return "F" + IntToStr(code - 111);
  return "";
}

std::string StateName(TQKInputState state) {
  switch (state) {
    case isUp: return "Up";
    case isDown: return "Down";
    case isLeft: return "Left";
    case isRight: return "Right";
    // Buttons are numbered from 1 by their distance from isButton1, which relies on the button
    // states being consecutive: isButton1 itself gives 0 + 1, "Button1".
    default: return "Button" + IntToStr(std::int32_t(state) - std::int32_t(isButton1) + 1);
  }
}

namespace {
// The key lists keep each entry's code as its object.
TObject* CodeObject(std::int32_t code) { return reinterpret_cast<TObject*>(static_cast<std::intptr_t>(code)); }
// Reads back the number CodeObject stored; the pointer is only a carrier and must never be
// dereferenced. A list with no selection counts as code 0, the same as choosing "(None)".
std::int32_t SelectedCode(TComboBox* list) {
  const std::int32_t index = list->ItemIndex();
  if (index < 0) return 0;
  return std::int32_t(reinterpret_cast<std::intptr_t>(list->Items()->Objects(index)));
}
}  // namespace

const TPublished& TVantrelInputEditForm::Published() noexcept {
  using F = TVantrelInputEditForm;
  // The strings are the names by which the form file reaches these members, so a renamed handler
  // or control has to be changed in both places.
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormCreate>("FormCreate"),
      PublishedMethod<&F::FormShow>("FormShow"),
      PublishedMethod<&F::OKButtonClick>("OKButtonClick"),
      PublishedMethod<&F::CancelButtonClick>("CancelButtonClick"),
      PublishedMethod<&F::StateListBoxClick>("StateListBoxClick"),
      PublishedMethod<&F::Player1Click>("Player1Click"),
      PublishedMethod<&F::Player2_1Click>("Player2_1Click"),
      PublishedMethod<&F::Player2_2Click>("Player2_2Click"),
      PublishedMethod<&F::EditChange>("EditChange"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::PageControl>("PageControl"),
      PublishedField<&F::JoyTabSheet>("JoyTabSheet"),
      PublishedField<&F::GeneralGroupBox>("GeneralGroupBox"),
      PublishedField<&F::IDLabel>("IDLabel"),
      PublishedField<&F::IDEdit>("IDEdit"),
      PublishedField<&F::AutoCenter>("AutoCenter"),
      PublishedField<&F::ForceFeedback>("ForceFeedback"),
      PublishedField<&F::DeadZoneGroupBox>("DeadZoneGroupBox"),
      PublishedField<&F::DeadZoneXLabel>("DeadZoneXLabel"),
      PublishedField<&F::DeadZoneYLabel>("DeadZoneYLabel"),
      PublishedField<&F::DeadZoneZLabel>("DeadZoneZLabel"),
      PublishedField<&F::DeadZoneX>("DeadZoneX"),
      PublishedField<&F::DeadZoneY>("DeadZoneY"),
      PublishedField<&F::DeadZoneZ>("DeadZoneZ"),
      PublishedField<&F::DeadZoneXUnit>("DeadZoneXUnit"),
      PublishedField<&F::DeadZoneYUnit>("DeadZoneYUnit"),
      PublishedField<&F::DeadZoneZUnit>("DeadZoneZUnit"),
      PublishedField<&F::RangeGroupBox>("RangeGroupBox"),
      PublishedField<&F::RangeXLabel>("RangeXLabel"),
      PublishedField<&F::RangeYLabel>("RangeYLabel"),
      PublishedField<&F::RangeZLabel>("RangeZLabel"),
      PublishedField<&F::RangeX>("RangeX"),
      PublishedField<&F::RangeY>("RangeY"),
      PublishedField<&F::RangeZ>("RangeZ"),
      PublishedField<&F::KeyTabSheet>("KeyTabSheet"),
      PublishedField<&F::KeyGroupBox>("KeyGroupBox"),
      PublishedField<&F::StateListBox>("StateListBox"),
      PublishedField<&F::Key1Label>("Key1Label"),
      PublishedField<&F::Key2Label>("Key2Label"),
      PublishedField<&F::Key3Label>("Key3Label"),
      PublishedField<&F::KeyComboBox1>("KeyComboBox1"),
      PublishedField<&F::KeyComboBox2>("KeyComboBox2"),
      PublishedField<&F::KeyComboBox3>("KeyComboBox3"),
      PublishedField<&F::OKButton>("OKButton"),
      PublishedField<&F::CancelButton>("CancelButton"),
      PublishedField<&F::PopupMenu>("PopupMenu"),
      PublishedField<&F::Player1>("Player1"),
      PublishedField<&F::Player2_1>("Player2_1"),
      PublishedField<&F::Player2_2>("Player2_2"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

// Showing

void TVantrelInputEditForm::FormCreate(TObject*) {
  // The row number in this list is later used directly as the index into KeyTable, so the rows
  // must stay in the table's state order.
  for (TQKInputState state : TQKInputStates::All()) StateListBox->Items()->Add(StateName(state));
  // Starting at 0 adds "(None)" first, which is the entry SelectKey falls back on with index 0.
  for (std::int32_t code = 0; code <= 255; ++code) {
    const std::string name = KeyName(code);
    if (!name.empty()) KeyComboBox1->Items()->AddObject(name, CodeObject(code));
  }
  // All three lists need the same entries and codes, because SelectKey and SelectedCode treat them
  // alike.
  KeyComboBox2->SetItems(KeyComboBox1->Items());
  KeyComboBox3->SetItems(KeyComboBox1->Items());
}

// The controls' change events fire while they are filled: only what the
// user does afterwards counts as a change.
void TVantrelInputEditForm::FormShow(TObject*) {
  // InputComponent is used without a check, so the caller must set it before showing the form.
  TJoystick* joystick = InputComponent->Joystick();
  // Must come before ResetStateList, which fills the key lists from KeyTable.
  KeyTable = InputComponent->Keyboard()->KeyAssigns;
  IDEdit->SetValue(joystick->ID());
  AutoCenter->SetChecked(joystick->AutoCenter());
  ForceFeedback->SetChecked(joystick->ForceFeedback());
  DeadZoneX->SetValue(joystick->DeadZoneX());
  DeadZoneY->SetValue(joystick->DeadZoneY());
  DeadZoneZ->SetValue(joystick->DeadZoneZ());
  RangeX->SetValue(joystick->RangeX());
  RangeY->SetValue(joystick->RangeY());
  RangeZ->SetValue(joystick->RangeZ());
  ResetStateList();
  Changed = false;
}

void TVantrelInputEditForm::EditChange(TObject*) { Changed = true; }

// The key lists

void TVantrelInputEditForm::ResetStateList() {
  // With -1 the click handler skips its storing step. Otherwise the choices still in the lists
  // would overwrite a row of the table that has just been loaded.
  StateIndex = -1;
  StateListBox->SetItemIndex(0);
  // Called directly so that the lists are filled for the first row without relying on SetItemIndex
  // to raise a click.
  StateListBoxClick(StateListBox);
}

// The lists' choices go into the state they showed before they show the
// newly selected one.
void TVantrelInputEditForm::StateListBoxClick(TObject*) {
  TComboBox* const lists[] = {KeyComboBox1, KeyComboBox2, KeyComboBox3};
  // StateIndex still names the previous row here. Going from row 0 to row 2 stores the three
  // choices in KeyTable[0], then sets StateIndex to 2 and shows KeyTable[2].
  if (StateIndex != -1) {
    for (std::size_t i = 0; i < 3; ++i) KeyTable[std::size_t(StateIndex)][i] = SelectedCode(lists[i]);
  }
  StateIndex = StateListBox->ItemIndex();
  // With no row selected the lists keep what they show, and the -1 in StateIndex stops the next
  // click from storing it.
  if (StateIndex < 0) return;
  for (std::size_t i = 0; i < 3; ++i) SelectKey(lists[i], KeyTable[std::size_t(StateIndex)][i]);
}

void TVantrelInputEditForm::SelectKey(TComboBox* list, std::int32_t code) {
  // The search goes by the stored code, not by the displayed name.
  const std::int32_t index = list->Items()->IndexOfObject(CodeObject(code));
  list->SetItemIndex(index < 0 ? 0 : index);
}

// The presets

void TVantrelInputEditForm::UsePreset(void (*fill)(TKeyAssigns&), std::int32_t joystickID) {
  IDEdit->SetValue(joystickID);
  fill(KeyTable);
  // Set explicitly so that OK applies the preset even if the user touches nothing else.
  Changed = true;
  // Comes after fill, so the lists show the preset's keys and the choices shown before are
  // discarded.
  ResetStateList();
}

void TVantrelInputEditForm::Player1Click(TObject*) { UsePreset(DefKeyAssign, 0); }
void TVantrelInputEditForm::Player2_1Click(TObject*) { UsePreset(DefKeyAssign2_1, 0); }
// The one preset that selects joystick 1; the other two use 0.
void TVantrelInputEditForm::Player2_2Click(TObject*) { UsePreset(DefKeyAssign2_2, 1); }

// Closing

void TVantrelInputEditForm::OKButtonClick(TObject*) {
  // Without a change the component is not written and the tag is not set, so the caller sees the
  // same result as after Cancel.
  if (Changed) {
    if (StateListBox->ItemIndex() != -1) {
      StateIndex = StateListBox->ItemIndex();
      // Key choices otherwise reach KeyTable only when another state is clicked. Running the
      // handler with StateIndex on the selected row stores the ones still in the lists, then shows
      // the same row again.
      StateListBoxClick(StateListBox);
    }
    TJoystick* joystick = InputComponent->Joystick();
    joystick->SetID(IDEdit->Value());
    joystick->SetAutoCenter(AutoCenter->Checked());
    joystick->SetForceFeedback(ForceFeedback->Checked());
    joystick->SetDeadZoneX(DeadZoneX->Value());
    joystick->SetDeadZoneY(DeadZoneY->Value());
    joystick->SetDeadZoneZ(DeadZoneZ->Value());
    joystick->SetRangeX(RangeX->Value());
    joystick->SetRangeY(RangeY->Value());
    joystick->SetRangeZ(RangeZ->Value());
    // Replaces the whole table at once, so it has to follow the step that stores the last choices
    // in KeyTable.
    InputComponent->Keyboard()->KeyAssigns = KeyTable;
    SetTag(1);
  }
  Close();
}

void TVantrelInputEditForm::CancelButtonClick(TObject*) { Close(); }

// The unit

namespace {
constexpr const TUnit* kUses[] = {&FormsUnit, &StdCtrlsUnit, &ComCtrlsUnit, &SpinUnit, &MenusUnit, &QKInputUnit};
}  // namespace

// constinit has the compiler insist on constant initialization, so the unit record is ready before
// any dynamic initializer runs.
constinit const TUnit QKInptEditUnit{.Name = "QKInptEdit", .Uses = kUses};
