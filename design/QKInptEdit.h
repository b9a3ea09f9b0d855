#pragma once
// The input-assignment editor (unit QKInptEdit): the modal dialog in which
// the designer edits an input component's joystick settings and the three
// keys of each of the keyboard's 36 input states, or puts in one of the
// ready-made tables through its pop-up menu.
//
//   TOwned<TVantrelInputEditForm> form(New<TVantrelInputEditForm>(Application));
//   form->InputComponent = input;      // not owned
//   form->ShowModal();
//   if (form->Tag() == 1) designer->Modified();   // the form wrote into the component
//
// Until OK the dialog works on its own copy of the key table; OK after a
// change by the user sets the joystick through its setters and overwrites
// the keyboard's table, Cancel leaves the component untouched.
//
// Its layout and texts are its form file, QKInptEdit.txt, which the library
// holds.

#include <cstdint>
#include <string>

#include "input/InputStates.h"
#include "input/KeyAssigns.h"
#include "input/QKInput.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"

// The name the key lists give a virtual-key code (0 to 255): "(None)" for
// 0, the empty text for a code that is not offered.
std::string KeyName(std::int32_t code);
// "Up", "Down", "Left", "Right", then "Button1" to "Button32".
std::string StateName(TQKInputState state);

class TVantrelInputEditForm : public TForm {
  QK_CLASS(TVantrelInputEditForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The components of the form file.
  TPageControl* PageControl = nullptr;
  TTabSheet* JoyTabSheet = nullptr;
  TGroupBox* GeneralGroupBox = nullptr;
  TLabel* IDLabel = nullptr;
  TSpinEdit* IDEdit = nullptr;
  TCheckBox* AutoCenter = nullptr;
  TCheckBox* ForceFeedback = nullptr;
  TGroupBox* DeadZoneGroupBox = nullptr;
  TLabel* DeadZoneXLabel = nullptr;
  TLabel* DeadZoneYLabel = nullptr;
  TLabel* DeadZoneZLabel = nullptr;
  TSpinEdit* DeadZoneX = nullptr;
  TSpinEdit* DeadZoneY = nullptr;
  TSpinEdit* DeadZoneZ = nullptr;
  TLabel* DeadZoneXUnit = nullptr;
  TLabel* DeadZoneYUnit = nullptr;
  TLabel* DeadZoneZUnit = nullptr;
  TGroupBox* RangeGroupBox = nullptr;
  TLabel* RangeXLabel = nullptr;
  TLabel* RangeYLabel = nullptr;
  TLabel* RangeZLabel = nullptr;
  TSpinEdit* RangeX = nullptr;
  TSpinEdit* RangeY = nullptr;
  TSpinEdit* RangeZ = nullptr;
  TTabSheet* KeyTabSheet = nullptr;
  TGroupBox* KeyGroupBox = nullptr;
  TListBox* StateListBox = nullptr;
  TLabel* Key1Label = nullptr;
  TLabel* Key2Label = nullptr;
  TLabel* Key3Label = nullptr;
  TComboBox* KeyComboBox1 = nullptr;
  TComboBox* KeyComboBox2 = nullptr;
  TComboBox* KeyComboBox3 = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;
  TPopupMenu* PopupMenu = nullptr;
  TMenuItem* Player1 = nullptr;
  TMenuItem* Player2_1 = nullptr;
  TMenuItem* Player2_2 = nullptr;

  // The handlers the form file names.
  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  void OKButtonClick(TObject* sender);
  void CancelButtonClick(TObject* sender);
  void StateListBoxClick(TObject* sender);
  void Player1Click(TObject* sender);
  void Player2_1Click(TObject* sender);
  void Player2_2Click(TObject* sender);
  void EditChange(TObject* sender);

  // Forgets the state the lists showed and shows the first one's keys.
  void ResetStateList();
  // Selects the list's first item for the code; "(None)" when none has it.
  void SelectKey(TComboBox* list, std::int32_t code);

  // Something was edited since the form was shown.
  bool Changed = false;
  // The state whose keys the three lists show; -1 for none.
  std::int32_t StateIndex = -1;
  // The component being edited, set by the caller; not owned.
  TCustomQKInput* InputComponent = nullptr;
  // The dialog's working copy of the keyboard's table.
  TKeyAssigns KeyTable{};

protected:
  ~TVantrelInputEditForm() override = default;

private:
  // Puts a ready-made table in with the joystick number.
  void UsePreset(void (*fill)(TKeyAssigns&), std::int32_t joystickID);
};

// The dialog's unit: starts the units whose classes the form file names.
extern const TUnit QKInptEditUnit;
