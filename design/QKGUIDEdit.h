#pragma once
// The identifier editor (unit QKGUIDEdit): the modal dialog in which the
// designer edits a GUID in its registry form or makes a new one.
//
//   TOwned<TVantrelGUIDEditForm> form(New<TVantrelGUIDEditForm>(Application));
//   form->GUIDText = play->GUID();
//   form->ShowModal();
//   if (form->Tag() == 1) play->SetGUID(form->GUIDText);   // changed by the user
//
// The edit always shows the canonical form: braces, upper-case digits in
// groups of 8-4-4-4-12. A text that is no GUID is refused when the edit
// loses the focus (the text it had on entering comes back and the error is
// raised) and when OK is pressed (the error is raised and the dialog stays).
//
// Its layout and texts are its form file, QKGUIDEdit.txt, which the library
// holds.

#include <string>

#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TVantrelGUIDEditForm : public TForm {
  QK_CLASS(TVantrelGUIDEditForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The controls of the form file.
  TEdit* Edit = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;
  TButton* NewButton = nullptr;

  // The handlers the form file names.
  void FormShow(TObject* sender);
  void OKButtonClick(TObject* sender);
  void CancelButtonClick(TObject* sender);
  void NewButtonClick(TObject* sender);
  void EditChange(TObject* sender);
  void EditEnter(TObject* sender);
  void EditExit(TObject* sender);

  // The user changed the text, or a new GUID was made, since showing.
  bool Changed = false;
  // The edit's text when it got the focus.
  std::string OldText;
  // The identifier handed in and, after OK with a change, handed back.
  std::string GUIDText;

protected:
  ~TVantrelGUIDEditForm() override = default;

private:
  // Puts text into the edit without counting it as the user's change.
  void ShowText(const std::string& text);

  bool FShowingText = false;
  // Changed when the edit got the focus: a refused edit leaves it so.
  bool FChangedOnEnter = false;
};

// The text in canonical registry form; EQKPlayError with the system's
// message when it is no GUID.
std::string CanonicalGUIDText(const std::string& text);

// The dialog's unit: starts the units whose classes the form file names.
extern const TUnit QKGUIDEditUnit;
