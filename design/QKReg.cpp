#include "design/QKReg.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "design/QKFFBEdit.h"
#include "design/QKGUIDEdit.h"
#include "design/QKInptEdit.h"
#include "design/QKPictEdit.h"
#include "design/QKWaveEdit.h"
#include "display/PictureCollection.h"
#include "display/QK3D.h"
#include "display/QKDraw.h"
#include "display/QKSprite.h"
#include "foundation/DIB.h"
#include "foundation/DIBControls.h"
#include "foundation/QKClass.h"
#include "input/Joystick.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "input/QKInput.h"
#include "play/QKPlay.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Dialogs.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"
#include "sound/WaveList.h"

namespace {

constexpr const char* kNone = "(None)";
constexpr const char* kOnlyFirstFile = "Only the first selected file is opened: %s";

std::string ClassNameValue(TObject* object) { return "(" + std::string(object->ClassName()) + ")"; }

// The dialog protocol: the form made without an owner and handed what it
// edits, shown modally; the result taken back only when OK set Tag. The
// form goes in every case.
template <class TDialog, class Prepare, class Accept>
bool RunDialog(Prepare prepare, Accept accept) {
  TOwned<TDialog> form(New<TDialog>(nullptr));
  if (!prepare(*form)) return false;
  form->ShowModal();
  if (form->Tag() == 0) return false;
  accept(*form);
  return true;
}

// The picture editor on a picture; accept gets the view's picture after OK.
template <class Accept>
bool EditPicture(TPersistent* picture, bool dibClassOnly, Accept accept) {
  return RunDialog<TVantrelPictureEditForm>(
      [&](TVantrelPictureEditForm& form) {
        form.ViewBox->Picture()->Assign(picture);
        form.DIBClassOnly = dibClassOnly;
        return true;
      },
      [&](TVantrelPictureEditForm& form) { accept(form.ViewBox->Picture()); });
}

// The wave editor on a wave, which it changes in place on OK.
bool EditWave(TWave* wave) {
  return RunDialog<TVantrelWaveEditForm>(
      [&](TVantrelWaveEditForm& form) {
        form.Wave = wave;
        return true;
      },
      [](TVantrelWaveEditForm&) {});
}

// "640x480x8": the part before the first lower-case x as a whole number;
// the rest after that x is left for the next part.
std::int32_t TakeModePart(std::string& rest) {
  const std::size_t x = rest.find('x');
  const std::string part = rest.substr(0, x);
  rest = x == std::string::npos ? std::string() : rest.substr(x + 1);
  return StrToInt(part);
}

// The two list editors differ only in their file dialogs and their items.
struct TListFiles {
  const char* DefaultExt;
  const char* OpenFilter;
  const char* SaveFilter;
};
constexpr TListFiles kImageListFiles{"qkg", "QKG file(*.qkg)|*.qkg|Bitmap file(*.bmp)|*.bmp|All files(*.*)|*.*",
                                     "QKG file(*.qkg)|*.qkg|All files(*.*)|*.*"};
constexpr TListFiles kWaveListFiles{"qkw", "QKW file(*.qkw)|*.qkw|Wave file(*.wav)|*.wav|All files(*.*)|*.*",
                                    "QKW file(*.qkw)|*.qkw|All files(*.*)|*.*"};
// The open filter whose files are added one item each.
constexpr std::int32_t kAddFilesFilter = 2;

using TLoadItem = std::function<void(TCollectionItem* item, const std::string& fileName)>;
using TListFile = std::function<void(const std::string& fileName)>;

// One item for each file, named after it. A file that fails takes every
// item added here with it, so the list is as it was, and the error goes on.
void AddFiles(TCollection* items, const std::vector<std::string>& files, const TLoadItem& load) {
  std::vector<TCollectionItem*> added;
  try {
    for (const std::string& file : files) {
      TCollectionItem* item = items->Add();
      added.push_back(item);
      load(item, file);
      As<THashCollectionItem>(item)->SetName(ExtractFileName(file));
    }
  } catch (...) {
    for (TCollectionItem* item : added) Free(item);
    throw;
  }
}

// Verb 0 of the list editors: a list file replaces the list, plain files
// are added to it. A list file is one file: of several chosen, the first is
// taken, and the user is told so.
void OpenListVerb(const TListFiles& kind, TCollection* items, const TLoadItem& loadItem, const TListFile& loadList,
                  TFormDesigner* designer) {
  TOwned<TOpenDialog> dialog = NewOwned<TOpenDialog>(nullptr);
  dialog->SetDefaultExt(kind.DefaultExt);
  dialog->SetFilter(kind.OpenFilter);
  dialog->SetOptions({ofAllowMultiSelect, ofPathMustExist, ofFileMustExist});
  if (!dialog->Execute()) return;
  if (dialog->FilterIndex() == kAddFilesFilter) {
    std::vector<std::string> files;
    for (std::int32_t i = 0; i < dialog->Files()->Count(); ++i) files.push_back(dialog->Files()->Strings(i));
    AddFiles(items, files, loadItem);
  } else {
    if (dialog->Files()->Count() > 1) {
      Application->MessageBox(Format(kOnlyFirstFile, {dialog->FileName()}), dialog->FormTitle(),
                              MB_OK | MB_ICONINFORMATION);
    }
    loadList(dialog->FileName());
  }
  if (designer) designer->Modified();
}

// Verb 1 of the list editors: the list saved to a list file.
void SaveListVerb(const TListFiles& kind, const TListFile& saveList) {
  TOwned<TSaveDialog> dialog = NewOwned<TSaveDialog>(nullptr);
  dialog->SetDefaultExt(kind.DefaultExt);
  dialog->SetFilter(kind.SaveFilter);
  dialog->SetOptions({ofOverwritePrompt, ofPathMustExist});
  if (dialog->Execute()) saveList(dialog->FileName());
}

// The list editors' verbs on their collection, which loads and saves list
// files itself.
template <class TItems>
void ExecuteListVerb(int index, const TListFiles& kind, TItems* items, const TLoadItem& loadItem,
                     TFormDesigner* designer) {
  switch (index) {
    case 0:
      OpenListVerb(
          kind, items, loadItem, [items](const std::string& file) { items->LoadFromFile(file); }, designer);
      break;
    case 1: SaveListVerb(kind, [items](const std::string& file) { items->SaveToFile(file); }); break;
    default: break;
  }
}

std::string ListVerb(int index) {
  switch (index) {
    case 0: return "&Open...";
    case 1: return "&Save..";
    default: return {};
  }
}

// The input editor's presets: the joystick number and a ready-made key
// table.
struct TInputPreset {
  const char* Verb;
  std::int32_t JoystickID;
  void (*Fill)(TKeyAssigns& table);
};
constexpr TInputPreset kInputPresets[] = {
    {"&Single player", 0, DefKeyAssign},
    {"Multi player &1", 0, DefKeyAssign2_1},
    {"Multi player &2", 1, DefKeyAssign2_2},
};
constexpr int kInputPresetCount = int(std::size(kInputPresets));

}  // namespace

// TQKDrawDisplayProperty

TPropertyAttributes TQKDrawDisplayProperty::GetAttributes() {
  return inherited::GetAttributes() + TPropertyAttributes{paValueList} - TPropertyAttributes{paReadOnly};
}

std::string TQKDrawDisplayProperty::GetValue() {
  auto* display = As<TQKDrawDisplay>(GetObjectValue());
  return Format("%dx%dx%d", {display->Width(), display->Height(), display->BitCount()});
}

void TQKDrawDisplayProperty::GetValues(const TGetStrProc& proc) {
  static constexpr std::int32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  for (const auto& size : kSizes) {
    for (std::int32_t bitCount : {8, 16, 24}) proc(Format("%dx%dx%d", {size[0], size[1], bitCount}));
  }
}

void TQKDrawDisplayProperty::SetValue(const std::string& value) {
  std::string rest = value;
  const std::int32_t width = TakeModePart(rest);
  const std::int32_t height = TakeModePart(rest);
  const std::int32_t bitCount = StrToInt(rest);
  // The display's own setter judges the bit count, on a display of no
  // one's, before the edited display changes at all.
  NewOwned<TQKDrawDisplay>(nullptr)->SetBitCount(bitCount);
  auto* display = As<TQKDrawDisplay>(GetObjectValue());
  display->SetWidth(width);
  display->SetHeight(height);
  display->SetBitCount(bitCount);
  SetObjectValue(display);
}

// TDIBProperty

void TDIBProperty::Edit() {
  EditPicture(As<TDIB>(GetObjectValue()), true, [this](TPicture* picture) { SetObjectValue(picture->Graphic()); });
}

TPropertyAttributes TDIBProperty::GetAttributes() { return {paDialog, paReadOnly}; }

std::string TDIBProperty::GetValue() {
  auto* dib = As<TDIB>(GetObjectValue());
  return !dib || dib->Empty() ? kNone : ClassNameValue(dib);
}

// TQKDIBEditor

void TQKDIBEditor::Edit() {
  auto* component = As<TCustomQKDIB>(Component());
  const bool changed = EditPicture(component->DIB(), true, [component](TPicture* picture) {
    component->SetDIB(As<TDIB>(picture->Graphic()));
  });
  if (changed) Designer()->Modified();
}

void TQKDIBEditor::ExecuteVerb(int index) {
  if (index == 0) Edit();
}

std::string TQKDIBEditor::GetVerb(int index) { return index == 0 ? "&Image..." : std::string(); }

int TQKDIBEditor::GetVerbCount() { return 1; }

// TPictureCollectionItem_PictureProperty

void TPictureCollectionItem_PictureProperty::Edit() {
  EditPicture(As<TPicture>(GetObjectValue()), false, [this](TPicture* picture) {
    // The item's picture becomes a copy of this one: its top-left pixel is
    // the transparent colour. Set before the property, whose writing tells
    // the designer once for both.
    if (TGraphic* graphic = picture->Graphic()) {
      TOwned<TDIB> pixel = NewOwned<TDIB>();
      pixel->SetSize(1, 1, 24);
      pixel->Canvas()->Draw(0, 0, graphic);
      As<TPictureCollectionItem>(GetComponent(0))->SetTransparentColor(TColor(pixel->GetPixel(0, 0)));
    }
    SetObjectValue(picture);
  });
}

TPropertyAttributes TPictureCollectionItem_PictureProperty::GetAttributes() { return {paDialog, paReadOnly}; }

std::string TPictureCollectionItem_PictureProperty::GetValue() {
  auto* picture = As<TPicture>(GetObjectValue());
  TGraphic* graphic = picture ? picture->Graphic() : nullptr;
  return !graphic || graphic->Empty() ? kNone : ClassNameValue(graphic);
}

// TQKImageListEditor

void TQKImageListEditor::ExecuteVerb(int index) {
  ExecuteListVerb(
      index, kImageListFiles, As<TCustomQKImageList>(Component())->Items(),
      [](TCollectionItem* item, const std::string& file) {
        As<TPictureCollectionItem>(item)->Picture()->LoadFromFile(file);
      },
      Designer());
}

std::string TQKImageListEditor::GetVerb(int index) { return ListVerb(index); }

int TQKImageListEditor::GetVerbCount() { return 2; }

// TWaveProperty

void TWaveProperty::Edit() {
  auto* wave = As<TWave>(GetObjectValue());
  if (EditWave(wave)) SetObjectValue(wave);
}

TPropertyAttributes TWaveProperty::GetAttributes() { return {paDialog, paReadOnly}; }

std::string TWaveProperty::GetValue() {
  auto* wave = As<TWave>(GetObjectValue());
  return !wave || wave->Size() == 0 ? kNone : ClassNameValue(wave);
}

// TQKWaveEditor

void TQKWaveEditor::Edit() {
  auto* component = As<TCustomQKWave>(Component());
  if (EditWave(component->Wave())) {
    component->SetWave(component->Wave());
    Designer()->Modified();
  }
}

void TQKWaveEditor::ExecuteVerb(int index) {
  if (index == 0) Edit();
}

std::string TQKWaveEditor::GetVerb(int index) { return index == 0 ? "&Wave..." : std::string(); }

int TQKWaveEditor::GetVerbCount() { return 1; }

// TQKWaveListEditor

void TQKWaveListEditor::ExecuteVerb(int index) {
  ExecuteListVerb(
      index, kWaveListFiles, As<TCustomQKWaveList>(Component())->Items(),
      [](TCollectionItem* item, const std::string& file) { As<TWaveCollectionItem>(item)->Wave()->LoadFromFile(file); },
      Designer());
}

std::string TQKWaveListEditor::GetVerb(int index) { return ListVerb(index); }

int TQKWaveListEditor::GetVerbCount() { return 2; }

// TForceFeedbackEffectsProperty

void TForceFeedbackEffectsProperty::Edit() {
  auto* edited = As<TForceFeedbackEffects>(GetObjectValue());
  RunDialog<TVantrelFFEditForm>(
      [edited](TVantrelFFEditForm& form) {
        // The form's own device of the edited device's kind works on a copy.
        TCustomInput* device = edited->Input();
        TQKInput* input = form.QKInput;
        if (Is<TJoystick>(device)) form.Effects = input->Joystick()->Effects();
        else if (Is<TKeyboard>(device)) form.Effects = input->Keyboard()->Effects();
        else if (Is<TMouse>(device)) form.Effects = input->Mouse()->Effects();
        else return false;
        form.Effects->Assign(edited);
        return true;
      },
      [this](TVantrelFFEditForm& form) { SetObjectValue(form.Effects); });
}

TPropertyAttributes TForceFeedbackEffectsProperty::GetAttributes() { return {paDialog, paReadOnly}; }

std::string TForceFeedbackEffectsProperty::GetValue() {
  auto* effects = As<TForceFeedbackEffects>(GetObjectValue());
  return !effects || effects->Count() == 0 ? kNone : ClassNameValue(effects);
}

// TQKInputEditor

void TQKInputEditor::Edit() {
  auto* input = As<TCustomQKInput>(Component());
  if (RunDialog<TVantrelInputEditForm>(
          [input](TVantrelInputEditForm& form) {
            form.InputComponent = input;
            return true;
          },
          [](TVantrelInputEditForm&) {})) {
    Designer()->Modified();
  }
}

void TQKInputEditor::ExecuteVerb(int index) {
  if (index < 0 || index >= kInputPresetCount) return;
  const TInputPreset& preset = kInputPresets[index];
  auto* input = As<TCustomQKInput>(Component());
  input->Joystick()->SetID(preset.JoystickID);
  TKeyAssigns table{};
  preset.Fill(table);
  input->Keyboard()->KeyAssigns = table;
  Designer()->Modified();
}

std::string TQKInputEditor::GetVerb(int index) {
  return index >= 0 && index < kInputPresetCount ? kInputPresets[index].Verb : std::string();
}

int TQKInputEditor::GetVerbCount() { return kInputPresetCount; }

// TGUIDProperty

void TGUIDProperty::Edit() {
  RunDialog<TVantrelGUIDEditForm>(
      [this](TVantrelGUIDEditForm& form) {
        form.GUIDText = GetStrValue();
        return true;
      },
      [this](TVantrelGUIDEditForm& form) { SetStrValue(form.GUIDText); });
}

TPropertyAttributes TGUIDProperty::GetAttributes() {
  return TPropertyEditor::GetAttributes() + TPropertyAttributes{paDialog};
}

// Registration

void Register() {
  RegisterPropertyEditor(TypeInfo<TQKDrawDisplay*>(), nullptr, "", ClassOf<TQKDrawDisplayProperty>());
  RegisterPropertyEditor(TypeInfo<TDIB*>(), nullptr, "", ClassOf<TDIBProperty>());
  RegisterComponentEditor(ClassOf<TCustomQKDIB>(), ClassOf<TQKDIBEditor>());
  RegisterPropertyEditor(TypeInfo<TPicture*>(), TPictureCollectionItem::StaticClass(), "Picture",
                         ClassOf<TPictureCollectionItem_PictureProperty>());
  RegisterComponentEditor(ClassOf<TCustomQKImageList>(), ClassOf<TQKImageListEditor>());
  RegisterPropertyEditor(TypeInfo<TWave*>(), nullptr, "", ClassOf<TWaveProperty>());
  RegisterComponentEditor(ClassOf<TCustomQKWave>(), ClassOf<TQKWaveEditor>());
  RegisterComponentEditor(ClassOf<TCustomQKWaveList>(), ClassOf<TQKWaveListEditor>());
  RegisterPropertyEditor(TypeInfo<TForceFeedbackEffects*>(), nullptr, "", ClassOf<TForceFeedbackEffectsProperty>());
  RegisterComponentEditor(ClassOf<TCustomQKInput>(), ClassOf<TQKInputEditor>());
  RegisterPropertyEditor(TypeInfo<std::string>(), TCustomQKPlay::StaticClass(), "GUID", ClassOf<TGUIDProperty>());
  RegisterComponents("Vantrel", {ClassOf<TQKDraw>(), ClassOf<TQKDIB>(), ClassOf<TQKImageList>(), ClassOf<TQK3D>(),
                                 ClassOf<TQKSound>(), ClassOf<TQKWave>(), ClassOf<TQKWaveList>(), ClassOf<TQKInput>(),
                                 ClassOf<TQKPlay>(), ClassOf<TQKSpriteEngine>(), ClassOf<TQKTimer>(),
                                 ClassOf<TQKPaintBox>()});
}

// The unit

namespace {
constexpr const TUnit* kUses[] = {&QKPictEditUnit, &QKWaveEditUnit, &QKFFBEditUnit, &QKInptEditUnit, &QKGUIDEditUnit};
}  // namespace

constinit const TUnit QKRegUnit{.Name = "QKReg", .Uses = kUses};
