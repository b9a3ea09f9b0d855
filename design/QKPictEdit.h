#pragma once
// The picture editor (unit QKPictEdit): the modal dialog in which the form
// designer's user loads, converts, recolours, compresses, copies, pastes,
// saves or clears a picture.
//
// The caller puts the edited picture into ViewBox->Picture(), sets
// DIBClassOnly when the value must stay a TDIB, shows the dialog modally
// and, when Tag is 1 afterwards, takes the view's picture back (its Graphic
// is nil when the user cleared it). The dialog works on the view's own copy
// only, so Cancel leaves the edited value as it was.
//
// Its layout and texts are its form file, QKPictEdit.txt, which the library
// holds.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/DIB.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ExtDlgs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

class TVantrelPictureEditForm : public TForm {
  QK_CLASS(TVantrelPictureEditForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The controls of the form file.
  TPanel* Panel1 = nullptr;
  TShape* Shape = nullptr;
  TLabel* NoneLabel = nullptr;
  TImage* ViewBox = nullptr;
  TBevel* Bevel2 = nullptr;
  TLabel* ClassNameLabel = nullptr;
  TLabel* SizeLabel = nullptr;
  TLabel* BitCountLabel = nullptr;
  TLabel* BitSizeLabel = nullptr;
  TButton* LoadButton = nullptr;
  TButton* SaveButton = nullptr;
  TButton* ClearButton = nullptr;
  TButton* ConvertToDIB = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;
  TOpenPictureDialog* OpenDialog = nullptr;
  TSavePictureDialog* SaveDialog = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;
  // The menu's items; the first level's Tag is 1 for the items that need a
  // picture, a colour item's Tag is its bit count.
  TMenuItem* geConvertColor = nullptr;
  TMenuItem* N15 = nullptr;
  TMenuItem* N41 = nullptr;
  TMenuItem* N21 = nullptr;
  TMenuItem* N22 = nullptr;
  TMenuItem* geGreyscale = nullptr;
  TMenuItem* N11 = nullptr;
  TMenuItem* N12 = nullptr;
  TMenuItem* N13 = nullptr;
  TMenuItem* N14 = nullptr;
  TMenuItem* geNegative = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* geCompress = nullptr;
  TMenuItem* geDecompress = nullptr;
  TMenuItem* N3 = nullptr;
  TMenuItem* geCopy = nullptr;
  TMenuItem* gePaste = nullptr;

  // The handlers the form file names.
  void FormShow(TObject* sender);
  void OKButtonClick(TObject* sender);
  void CancelButtonClick(TObject* sender);
  void LoadButtonClick(TObject* sender);
  void SaveButtonClick(TObject* sender);
  void ClearButtonClick(TObject* sender);
  void ConvertToDIBClick(TObject* sender);
  void geConvertColorClick(TObject* sender);
  void geGreyscaleClick(TObject* sender);
  void geNegativeClick(TObject* sender);
  void geCompressClick(TObject* sender);
  void geDecompressClick(TObject* sender);
  void geCopyClick(TObject* sender);
  void gePasteClick(TObject* sender);
  void PopupMenu1Popup(TObject* sender);

  // Brings the labels, the view's place and size, the buttons and the
  // menu in line with the view's picture.
  void UpdateView();

  // Set by everything that alters the picture; OK hands the picture back
  // (Tag 1) only then.
  bool Changed = false;
  // Set by the caller when the edited value must stay a TDIB.
  bool DIBClassOnly = false;

protected:
  ~TVantrelPictureEditForm() override = default;

private:
  // Shows a picture of the size centred in the panel, scaled down to fit.
  void PlaceView(std::int32_t width, std::int32_t height);
  // A TDIB read from the file becomes the picture; false when it cannot be.
  bool LoadAsDIB(const std::string& fileName);
  // The clipboard's CF_DIB block becomes the picture; false when it cannot.
  bool PasteAsDIB();
  // The picture commands: the picture as a TDIB, changed, then shown.
  void ChangeDIB(const std::function<void(TDIB& dib)>& change);
};

// The dialog's unit: starts the units whose classes the form file names.
extern const TUnit QKPictEditUnit;
