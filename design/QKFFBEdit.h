#pragma once
// The force-feedback effect editor (unit QKFFBEdit): the modal dialog in
// which the designer edits the effect tree of one input device. Effects are
// added, deleted, renamed and moved by dragging in the tree; the selected
// one's type and parameters are set in the editor's controls; effects are
// loaded from ".ffe" files, one is saved to such a file, and they are tried
// on the form's own joystick (its buttons 1 and 2 play the group and the
// effect while held).
//
// The caller points Effects at the root of the form's own device of the
// edited kind, copies the edited tree into it and reads it back:
//
//   TOwned<TVantrelFFEditForm> form(New<TVantrelFFEditForm>(Application));
//   form->Effects = form->QKInput->Joystick()->Effects();
//   form->Effects->Assign(edited);
//   form->ShowModal();
//   if (form->Tag() == 1) ...          // OK: form->Effects holds the result
//
// Names are written into the effects at once; the other values stay in the
// controls until another effect is selected, an effect runs, is dropped,
// saved or loaded, or OK is pressed.
//
// Its layout and texts are its form file, QKFFBEdit.txt, which the library
// holds.

#include <vector>

#include "input/QKInput.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TreeView.h"

class TEditKeyGuard;

class TVantrelFFEditForm : public TForm {
  QK_CLASS(TVantrelFFEditForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The components of the form file.
  TGroupBox* ListGroupBox = nullptr;
  TTreeView* EffectView = nullptr;
  TButton* AddButton = nullptr;
  TButton* DelButton = nullptr;
  TButton* AddFromFileButton = nullptr;
  TGroupBox* EditGroupBox = nullptr;
  TEdit* NameEdit = nullptr;
  TLabel* EffectTypeLabel = nullptr;
  TComboBox* EffectTypeBox = nullptr;
  TSpinEdit* PowerEdit = nullptr;
  TSpinEdit* TimeEdit = nullptr;
  TSpinEdit* AttackTimeEdit = nullptr;
  TSpinEdit* AttackLevelEdit = nullptr;
  TSpinEdit* FadeTimeEdit = nullptr;
  TSpinEdit* FadeLevelEdit = nullptr;
  TSpinEdit* ConstantXEdit = nullptr;
  TSpinEdit* ConstantYEdit = nullptr;
  TSpinEdit* PeriodEdit = nullptr;
  TSpinEdit* ConditionXEdit = nullptr;
  TSpinEdit* ConditionYEdit = nullptr;
  TButton* RunButton = nullptr;
  TButton* RunGroupButton = nullptr;
  TButton* StopButton = nullptr;
  // Shown when the device cannot be enabled (a mouse without DirectInput).
  TLabel* NoteLabel = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;
  TQKInput* QKInput = nullptr;
  TPopupMenu* PopupMenu = nullptr;
  TMenuItem* A1 = nullptr;
  TMenuItem* DeleteEffectItem = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* SaveToFileItem = nullptr;
  TTimer* Timer = nullptr;
  TOpenDialog* OpenDialog = nullptr;
  TSaveDialog* SaveDialog = nullptr;

  // The handlers the form file names.
  void FormCreate(TObject* sender);
  void FormShow(TObject* sender);
  void EffectViewChange(TObject* sender, TTreeNode* node);
  void EffectViewDragOver(TObject* sender, TObject* source, std::int32_t x, std::int32_t y, TDragState state,
                          bool& accept);
  void EffectViewDragDrop(TObject* sender, TObject* source, std::int32_t x, std::int32_t y);
  void EffectViewEdited(TObject* sender, TTreeNode* node, std::string& text);
  void NameEditChange(TObject* sender);
  void EffectTypeBoxChange(TObject* sender);
  void ChangeEvent(TObject* sender);
  void AddButtonClick(TObject* sender);
  void DelButtonClick(TObject* sender);
  void AddFromFileButtonClick(TObject* sender);
  void SaveToFileItemClick(TObject* sender);
  void RunButtonClick(TObject* sender);
  void RunGroupButtonClick(TObject* sender);
  void StopButtonClick(TObject* sender);
  void TimerTimer(TObject* sender);
  void OKButtonClick(TObject* sender);
  void CancelButtonClick(TObject* sender);

  // A node for the effect under parentNode (the top level when nil), and
  // below it one for each of its children; gives the effect's node.
  TTreeNode* AddEffectNode(TTreeNode* parentNode, TForceFeedbackEffect* effect);
  // Enables the control; an edit, spin edit or combo box also takes the
  // window colour, or the button face's while disabled.
  void SetControlEnabled(TControl* control, bool value);
  // Stores the editing controls into Effect when they changed.
  void CommitEdits();

  // An editing control changed since Effect's values were loaded.
  bool Changed = false;
  // The effect of the selected node, which the editing controls show.
  TForceFeedbackEffect* Effect = nullptr;
  // The device's states at the previous timer tick.
  TQKInputStates OldStates;
  // Set while the form fills the controls: their change events do nothing.
  bool Updating = false;
  // The root being edited, one of QKInput's devices' roots; set by the caller.
  TForceFeedbackEffects* Effects = nullptr;

protected:
  ~TVantrelFFEditForm() override = default;
  void Destroy() override;
  // Keeps the menu's shortcut keys with every edit that gets the focus.
  void Dispatch(TMessage& message) override;

private:
  // Enables the device that owns Effects, unless it cannot run.
  void EnableDevice();
  // Runs the effect after committing edits, with DirectInput switched on.
  void RunEffect(TForceFeedbackEffect* effect);
  void StoreControls();
  void LoadControls();

  std::vector<TEditKeyGuard*> FKeyGuards;
};

// The editor's unit: starts the units whose classes the form file names.
extern const TUnit QKFFBEditUnit;
