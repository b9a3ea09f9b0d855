#include "design/QKFFBEdit.h"

#include <utility>

#include "foundation/QKConsts.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "platform/rtl/Strings.h"

// Holds the menu's shortcut keys back from the menu while they are typed
// into an edit: the key then reaches the edit as typed (Del deletes a
// character, Ctrl+A selects the text) instead of deleting or adding effects.
class TEditKeyGuard : public TObject {
  QK_CLASS(TEditKeyGuard, TObject)
public:
  TEditKeyGuard(TWinControl* control, TMenu* menu) : FControl(control), FMenu(menu), FOld(control->WindowProc()) {
    control->SetWindowProc(Method<&TEditKeyGuard::Hooked>(this));
  }
  TWinControl* Control() const noexcept { return FControl; }

protected:
  ~TEditKeyGuard() override { FControl->SetWindowProc(FOld); }

private:
  void Hooked(TMessage& message) {
    if (message.Msg == CN_KEYDOWN &&
        FMenu->ShortCutItem(WORD(message.WParam), KeyDataToShiftState(message.LParam))) {
      message.Result = 0;  // not taken: the edit gets the key down
      return;
    }
    FOld(message);
  }

  TWinControl* FControl;
  TMenu* FMenu;
  TWndMethod FOld;
};

const TPublished& TVantrelFFEditForm::Published() noexcept {
  using F = TVantrelFFEditForm;
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormCreate>("FormCreate"),
      PublishedMethod<&F::FormShow>("FormShow"),
      PublishedMethod<&F::EffectViewChange>("EffectViewChange"),
      PublishedMethod<&F::EffectViewDragOver>("EffectViewDragOver"),
      PublishedMethod<&F::EffectViewDragDrop>("EffectViewDragDrop"),
      PublishedMethod<&F::EffectViewEdited>("EffectViewEdited"),
      PublishedMethod<&F::NameEditChange>("NameEditChange"),
      PublishedMethod<&F::EffectTypeBoxChange>("EffectTypeBoxChange"),
      PublishedMethod<&F::ChangeEvent>("ChangeEvent"),
      PublishedMethod<&F::AddButtonClick>("AddButtonClick"),
      PublishedMethod<&F::DelButtonClick>("DelButtonClick"),
      PublishedMethod<&F::AddFromFileButtonClick>("AddFromFileButtonClick"),
      PublishedMethod<&F::SaveToFileItemClick>("SaveToFileItemClick"),
      PublishedMethod<&F::RunButtonClick>("RunButtonClick"),
      PublishedMethod<&F::RunGroupButtonClick>("RunGroupButtonClick"),
      PublishedMethod<&F::StopButtonClick>("StopButtonClick"),
      PublishedMethod<&F::TimerTimer>("TimerTimer"),
      PublishedMethod<&F::OKButtonClick>("OKButtonClick"),
      PublishedMethod<&F::CancelButtonClick>("CancelButtonClick"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::ListGroupBox>("ListGroupBox"),
      PublishedField<&F::EffectView>("EffectView"),
      PublishedField<&F::AddButton>("AddButton"),
      PublishedField<&F::DelButton>("DelButton"),
      PublishedField<&F::AddFromFileButton>("AddFromFileButton"),
      PublishedField<&F::EditGroupBox>("EditGroupBox"),
      PublishedField<&F::NameEdit>("NameEdit"),
      PublishedField<&F::EffectTypeLabel>("EffectTypeLabel"),
      PublishedField<&F::EffectTypeBox>("EffectTypeBox"),
      PublishedField<&F::PowerEdit>("PowerEdit"),
      PublishedField<&F::TimeEdit>("TimeEdit"),
      PublishedField<&F::AttackTimeEdit>("AttackTimeEdit"),
      PublishedField<&F::AttackLevelEdit>("AttackLevelEdit"),
      PublishedField<&F::FadeTimeEdit>("FadeTimeEdit"),
      PublishedField<&F::FadeLevelEdit>("FadeLevelEdit"),
      PublishedField<&F::ConstantXEdit>("ConstantXEdit"),
      PublishedField<&F::ConstantYEdit>("ConstantYEdit"),
      PublishedField<&F::PeriodEdit>("PeriodEdit"),
      PublishedField<&F::ConditionXEdit>("ConditionXEdit"),
      PublishedField<&F::ConditionYEdit>("ConditionYEdit"),
      PublishedField<&F::RunButton>("RunButton"),
      PublishedField<&F::RunGroupButton>("RunGroupButton"),
      PublishedField<&F::StopButton>("StopButton"),
      PublishedField<&F::NoteLabel>("NoteLabel"),
      PublishedField<&F::OKButton>("OKButton"),
      PublishedField<&F::CancelButton>("CancelButton"),
      PublishedField<&F::QKInput>("QKInput"),
      PublishedField<&F::PopupMenu>("PopupMenu"),
      PublishedField<&F::A1>("A1"),
      PublishedField<&F::DeleteEffectItem>("DeleteEffectItem"),
      PublishedField<&F::N1>("N1"),
      PublishedField<&F::N2>("N2"),
      PublishedField<&F::SaveToFileItem>("SaveToFileItem"),
      PublishedField<&F::Timer>("Timer"),
      PublishedField<&F::OpenDialog>("OpenDialog"),
      PublishedField<&F::SaveDialog>("SaveDialog"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TVantrelFFEditForm::Destroy() {
  for (TEditKeyGuard* guard : FKeyGuards) Free(guard);
  FKeyGuards.clear();
  inherited::Destroy();
}

void TVantrelFFEditForm::Dispatch(TMessage& message) {
  if (message.Msg == CM_FOCUSCHANGED) {
    auto* control = reinterpret_cast<TWinControl*>(message.LParam);
    bool guarded = false;
    for (TEditKeyGuard* guard : FKeyGuards) guarded = guarded || guard->Control() == control;
    if (Is<TCustomEdit>(control) && !guarded) FKeyGuards.push_back(New<TEditKeyGuard>(control, PopupMenu));
  }
  inherited::Dispatch(message);
}

// Showing

void TVantrelFFEditForm::FormCreate(TObject*) {
  TStrings* items = EffectTypeBox->Items();
  items->Add(SNone);
  const auto& types = EnumInfo<TForceFeedbackEffectType>();
  for (TForceFeedbackEffectType type : {etConstantForce, etPeriodic, etCondition}) items->Add(types.NameOf(type));
}

void TVantrelFFEditForm::FormShow(TObject*) {
  SetCaption(Format("%s Effect Editor", {Effects->Input()->ClassName()}));
  EnableDevice();
  TTreeNode* node = AddEffectNode(nullptr, Effects);
  node->SetSelected(true);
  node->Expand(false);
}

// A mouse runs only through DirectInput: without it enabling raises, so it
// waits, with a note on the form, until a run switches DirectInput on.
void TVantrelFFEditForm::EnableDevice() {
  TCustomInput* device = Effects->Input();
  const bool blocked = Is<TMouse>(device) && !QKInput->UseDirectInput();
  NoteLabel->SetVisible(blocked);
  if (!blocked) device->SetEnabled(true);
}

TTreeNode* TVantrelFFEditForm::AddEffectNode(TTreeNode* parentNode, TForceFeedbackEffect* effect) {
  TTreeNode* node = EffectView->Items()->AddChildObject(parentNode, effect->Name(), effect);
  for (int i = 0; i < effect->Count(); ++i) AddEffectNode(node, effect->Effects(i));
  return node;
}

void TVantrelFFEditForm::SetControlEnabled(TControl* control, bool value) {
  control->SetEnabled(value);
  if (Is<TCustomEdit>(control) || Is<TCustomComboBox>(control)) control->SetColor(value ? clWindow : clBtnFace);
}

// The selection and the editing controls

void TVantrelFFEditForm::EffectViewChange(TObject*, TTreeNode*) {
  StopButtonClick(this);
  Updating = true;
  try {
    if (Effect && Changed) StoreControls();
    TTreeNode* selected = EffectView->Selected();
    Effect = selected ? static_cast<TForceFeedbackEffect*>(selected->Data()) : nullptr;
    DelButton->SetEnabled(Effect && Effect->Parent());
    DeleteEffectItem->SetEnabled(DelButton->Enabled());
    SaveToFileItem->SetEnabled(Effect != nullptr);
    LoadControls();
  } catch (...) {
    Updating = false;
    throw;
  }
  Updating = false;
  Changed = false;
  OldStates = {};
}

// The type goes to none first, so that no device effect is made or sent
// for the values in between.
void TVantrelFFEditForm::StoreControls() {
  Effect->SetName(NameEdit->Text());
  Effect->SetEffectType(etNone);
  Effect->SetPower(PowerEdit->Value());
  Effect->SetTime(TimeEdit->Value());
  Effect->SetAttackTime(AttackTimeEdit->Value());
  Effect->SetAttackLevel(AttackLevelEdit->Value());
  Effect->SetFadeTime(FadeTimeEdit->Value());
  Effect->SetFadeLevel(FadeLevelEdit->Value());
  Effect->SetConstant(Point(ConstantXEdit->Value(), ConstantYEdit->Value()));
  Effect->SetPeriod(PeriodEdit->Value());
  Effect->SetCondition(Point(ConditionXEdit->Value(), ConditionYEdit->Value()));
  Effect->SetEffectType(TForceFeedbackEffectType(EffectTypeBox->ItemIndex()));
}

void TVantrelFFEditForm::LoadControls() {
  for (std::int32_t i = 0; i < EditGroupBox->ControlCount(); ++i) {
    TControl* control = EditGroupBox->Controls(i);
    SetControlEnabled(control, Effect != nullptr);
    if (Effect) continue;
    if (Is<TSpinEdit>(control)) {
      As<TSpinEdit>(control)->SetValue(0);
    } else if (Is<TCustomEdit>(control)) {
      As<TCustomEdit>(control)->SetText("");
    } else if (Is<TCustomComboBox>(control)) {
      As<TCustomComboBox>(control)->SetItemIndex(0);
    } else if (Is<TCheckBox>(control)) {
      As<TCheckBox>(control)->SetChecked(false);
    }
  }
  if (!Effect) return;
  NameEdit->SetText(Effect->Name());
  EffectTypeBox->SetItemIndex(std::int32_t(Effect->EffectType()));
  PowerEdit->SetValue(Effect->Power());
  TimeEdit->SetValue(Effect->Time());
  AttackTimeEdit->SetValue(Effect->AttackTime());
  AttackLevelEdit->SetValue(Effect->AttackLevel());
  FadeTimeEdit->SetValue(Effect->FadeTime());
  FadeLevelEdit->SetValue(Effect->FadeLevel());
  ConstantXEdit->SetValue(Effect->Constant().X);
  ConstantYEdit->SetValue(Effect->Constant().Y);
  PeriodEdit->SetValue(Effect->Period());
  ConditionXEdit->SetValue(Effect->Condition().X);
  ConditionYEdit->SetValue(Effect->Condition().Y);
  EffectTypeBoxChange(this);
}

void TVantrelFFEditForm::CommitEdits() {
  if (Changed) EffectViewChange(this, EffectView->Selected());
}

void TVantrelFFEditForm::ChangeEvent(TObject*) {
  if (!Updating) Changed = true;
}

void TVantrelFFEditForm::EffectTypeBoxChange(TObject*) {
  ChangeEvent(this);
  const std::int32_t type = EffectTypeBox->ItemIndex();
  for (TControl* control : {static_cast<TControl*>(PowerEdit), static_cast<TControl*>(TimeEdit),
                            static_cast<TControl*>(AttackTimeEdit), static_cast<TControl*>(AttackLevelEdit),
                            static_cast<TControl*>(FadeTimeEdit), static_cast<TControl*>(FadeLevelEdit)}) {
    SetControlEnabled(control, type != 0);
  }
  SetControlEnabled(ConstantXEdit, type >= 1 && type <= 3);
  SetControlEnabled(ConstantYEdit, type >= 1 && type <= 3);
  SetControlEnabled(PeriodEdit, type == etPeriodic);
  SetControlEnabled(ConditionXEdit, type == etCondition);
  SetControlEnabled(ConditionYEdit, type == etCondition);
}

void TVantrelFFEditForm::NameEditChange(TObject*) {
  if (Updating || !EffectView->Selected() || !Effect) return;
  EffectView->Selected()->SetText(NameEdit->Text());
  Effect->SetName(NameEdit->Text());
}

void TVantrelFFEditForm::EffectViewEdited(TObject*, TTreeNode*, std::string& text) { NameEdit->SetText(text); }

// Adding, deleting, loading and saving

void TVantrelFFEditForm::AddButtonClick(TObject*) {
  TForceFeedbackEffect* parent = Effect ? Effect : Effects;
  std::string name;
  for (int n = 1;; ++n) {
    name = Format("Effect%d", {n});
    bool taken = false;
    for (int i = 0; i < parent->Count() && !taken; ++i) taken = SameText(parent->Effects(i)->Name(), name);
    if (!taken) break;
  }
  auto* effect = New<TForceFeedbackEffect>(parent);
  effect->SetName(name);
  // Without a selection the new effect is the root's: its node goes under
  // the root's node too, so that the tree shows where it is.
  TTreeNode* parentNode = EffectView->Selected() ? EffectView->Selected() : EffectView->Items()->GetFirstNode();
  AddEffectNode(parentNode, effect)->SetSelected(true);
}

void TVantrelFFEditForm::DelButtonClick(TObject*) {
  if (!Effect || !Effect->Parent()) return;
  Free(std::exchange(Effect, nullptr));
  EffectView->Selected()->Delete();
}

void TVantrelFFEditForm::AddFromFileButtonClick(TObject*) {
  if (!OpenDialog->Execute()) return;
  CommitEdits();
  TStrings* files = OpenDialog->Files();
  for (std::int32_t i = 0; i < files->Count(); ++i) {
    TOwned<TForceFeedbackEffect> effect(New<TForceFeedbackEffect>(Effects));
    effect->LoadFromFile(files->Strings(i));
    AddEffectNode(EffectView->Items()->GetFirstNode(), effect.release())->SetSelected(true);
  }
}

void TVantrelFFEditForm::SaveToFileItemClick(TObject*) {
  if (!Effect) return;
  SaveDialog->SetFileName(Effect->Name() + ".ffe");
  if (!SaveDialog->Execute()) return;
  CommitEdits();
  Effect->SaveToFile(SaveDialog->FileName());
}

// Dragging inside the tree

void TVantrelFFEditForm::EffectViewDragOver(TObject*, TObject*, std::int32_t x, std::int32_t y, TDragState,
                                            bool& accept) {
  TTreeNode* target = EffectView->GetNodeAt(x, y);
  TTreeNode* dragged = EffectView->Selected();
  accept = target && target != EffectView->Items()->GetFirstNode() && target != dragged &&
           !(dragged && target->HasAsParent(dragged));
}

void TVantrelFFEditForm::EffectViewDragDrop(TObject*, TObject*, std::int32_t x, std::int32_t y) {
  CommitEdits();
  TTreeNode* target = EffectView->GetNodeAt(x, y);
  TTreeNode* moved = EffectView->Selected();
  if (!target || !moved) return;
  auto* effect = static_cast<TForceFeedbackEffect*>(moved->Data());
  auto* targetEffect = static_cast<TForceFeedbackEffect*>(target->Data());
  if (x > target->DisplayRect(true).Right + 10) {
    effect->SetParent(targetEffect);
    moved->MoveTo(target, naAddChild);
  } else {
    effect->SetParent(targetEffect->Parent());
    moved->MoveTo(target, naInsert);
  }
  effect->SetIndex(moved->Index());
  moved->SetSelected(true);
  EffectView->Invalidate();
}

// Playing

void TVantrelFFEditForm::RunEffect(TForceFeedbackEffect* effect) {
  if (!RunButton->Enabled()) return;
  CommitEdits();
  // Force feedback needs DirectInput; a device held back for want of it
  // can run now.
  if (!QKInput->UseDirectInput()) {
    QKInput->SetUseDirectInput(true);
    EnableDevice();
  }
  effect->Start();
}

void TVantrelFFEditForm::RunButtonClick(TObject*) {
  if (Effect) RunEffect(Effect);
}

void TVantrelFFEditForm::RunGroupButtonClick(TObject*) {
  if (!Effect) return;
  TForceFeedbackEffect* group = Effect;
  while (group->Parent() && group->Parent()->Parent()) group = group->Parent();
  RunEffect(group);
}

void TVantrelFFEditForm::StopButtonClick(TObject*) {
  Effects->Stop();
  Effects->Unload(true);
}

void TVantrelFFEditForm::TimerTimer(TObject*) {
  if (!Effects) return;
  TCustomInput* device = Effects->Input();
  if (Is<TKeyboard>(device)) return;
  device->Update();
  const TQKInputStates states = device->States();
  const TQKInputStates buttons{isButton1, isButton2};
  if (states.Contains(isButton1) && !OldStates.Contains(isButton1)) {
    RunGroupButtonClick(this);
  } else if (states.Contains(isButton2) && !OldStates.Contains(isButton2)) {
    RunButtonClick(this);
  } else if ((states * buttons).Empty() && !(OldStates * buttons).Empty()) {
    StopButtonClick(this);
  }
  OldStates = states;
}

// Closing

void TVantrelFFEditForm::OKButtonClick(TObject*) {
  CommitEdits();
  SetTag(1);
  Close();
}

void TVantrelFFEditForm::CancelButtonClick(TObject*) { Close(); }

// The unit

namespace {
constexpr const TUnit* kUses[] = {&FormsUnit, &StdCtrlsUnit, &ExtCtrlsUnit, &ComCtrlsUnit, &SpinUnit,
                                  &MenusUnit, &DialogsUnit,  &QKInputUnit};
}  // namespace

constinit const TUnit QKFFBEditUnit{.Name = "QKFFBEdit", .Uses = kUses};
