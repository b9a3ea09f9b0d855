#pragma once
// The package's registration (unit QKReg): Register puts the package's
// components on the palette page "Vantrel" and registers the property and
// component editors below, which open the dialogs of the design units on the
// value being edited and write the result back.
//
//   Register();                        // once, when the designer loads the package
//   TOwned<TComponentEditor> editor = GetComponentEditor(input, designer);
//   editor->ExecuteVerb(0);            // "&Single player"
//
// Every editor that opens a dialog makes it without an owner, shows it
// modally and, only when the dialog's Tag is 1 afterwards, writes the result
// back and calls the designer's Modified once. The dialog is freed in every
// case.

#include <string>

#include "platform/rtl/Units.h"
#include "platform/vcl/DesignIntf.h"

// Registers the editors, then the twelve components on "Vantrel".
void Register();

// The editors' unit: starts the units of the dialogs they open.
extern const TUnit QKRegUnit;

// The display mode of TQKDraw: typed or picked as "640x480x8".
class TQKDrawDisplayProperty : public TClassProperty {
  QK_CLASS(TQKDrawDisplayProperty, TClassProperty)
public:
  using TClassProperty::TClassProperty;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;

protected:
  ~TQKDrawDisplayProperty() override = default;
};

// A TDIB property, edited in the picture editor.
class TDIBProperty : public TPropertyEditor {
  QK_CLASS(TDIBProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  void Edit() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;

protected:
  ~TDIBProperty() override = default;
};

// A bitmap component's DIB in the picture editor.
class TQKDIBEditor : public TComponentEditor {
  QK_CLASS(TQKDIBEditor, TComponentEditor)
public:
  using TComponentEditor::TComponentEditor;
  void Edit() override;
  void ExecuteVerb(int index) override;
  std::string GetVerb(int index) override;
  int GetVerbCount() override;

protected:
  ~TQKDIBEditor() override = default;
};

// An image item's Picture in the picture editor; the item's transparent
// colour becomes the picture's top-left pixel.
class TPictureCollectionItem_PictureProperty : public TPropertyEditor {
  QK_CLASS(TPictureCollectionItem_PictureProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  void Edit() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;

protected:
  ~TPictureCollectionItem_PictureProperty() override = default;
};

// An image list's items: open (a list file, or bitmaps added) and save.
class TQKImageListEditor : public TComponentEditor {
  QK_CLASS(TQKImageListEditor, TComponentEditor)
public:
  using TComponentEditor::TComponentEditor;
  void ExecuteVerb(int index) override;
  std::string GetVerb(int index) override;
  int GetVerbCount() override;

protected:
  ~TQKImageListEditor() override = default;
};

// A TWave property, edited in the wave editor.
class TWaveProperty : public TPropertyEditor {
  QK_CLASS(TWaveProperty, TPropertyEditor)
public:
  using TPropertyEditor::TPropertyEditor;
  void Edit() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;

protected:
  ~TWaveProperty() override = default;
};

// A wave component's Wave in the wave editor.
class TQKWaveEditor : public TComponentEditor {
  QK_CLASS(TQKWaveEditor, TComponentEditor)
public:
  using TComponentEditor::TComponentEditor;
  void Edit() override;
  void ExecuteVerb(int index) override;
  std::string GetVerb(int index) override;
  int GetVerbCount() override;

protected:
  ~TQKWaveEditor() override = default;
};

// A wave list's items: open (a list file, or wave files added) and save.
class TQKWaveListEditor : public TComponentEditor {
  QK_CLASS(TQKWaveListEditor, TComponentEditor)
public:
  using TComponentEditor::TComponentEditor;
  void ExecuteVerb(int index) override;
  std::string GetVerb(int index) override;
  int GetVerbCount() override;

protected:
  ~TQKWaveListEditor() override = default;
};

// A device's force-feedback effects, edited as a copy in the effect editor.
class TForceFeedbackEffectsProperty : public TClassProperty {
  QK_CLASS(TForceFeedbackEffectsProperty, TClassProperty)
public:
  using TClassProperty::TClassProperty;
  void Edit() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;

protected:
  ~TForceFeedbackEffectsProperty() override = default;
};

// An input component: the input editor on a double-click, three presets as
// verbs.
class TQKInputEditor : public TComponentEditor {
  QK_CLASS(TQKInputEditor, TComponentEditor)
public:
  using TComponentEditor::TComponentEditor;
  void Edit() override;
  void ExecuteVerb(int index) override;
  std::string GetVerb(int index) override;
  int GetVerbCount() override;

protected:
  ~TQKInputEditor() override = default;
};

// The GUID of a network play component: typed, or edited in the identifier
// editor.
class TGUIDProperty : public TStringProperty {
  QK_CLASS(TGUIDProperty, TStringProperty)
public:
  using TStringProperty::TStringProperty;
  void Edit() override;
  TPropertyAttributes GetAttributes() override;

protected:
  ~TGUIDProperty() override = default;
};
