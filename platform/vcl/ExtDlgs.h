#pragma once
// The picture dialogs: file dialogs that show the chosen picture.
// Form files name these classes: ExtDlgsUnit registers them.
//
// Their Filter starts as the picture formats' filter (PictureFilter); the
// form shows the picture the name box names beside the lists, scaled down
// to fit and keeping its shape, with its size below.

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Units.h"
#include "platform/vcl/Dialogs.h"

class TImage;

// The formats the pictures read: every one registered with TPicture.
std::vector<TPictureFileFormat> PictureFileFormats();
// "All (*.a;*.b)|*.a;*.b|A files (*.a)|*.a|B files (*.b)|*.b".
std::string PictureFilter(const std::vector<TPictureFileFormat>& formats);
std::string PictureFilter();

class TOpenPictureDialog : public TOpenDialog {
  QK_CLASS(TOpenPictureDialog, TOpenDialog)
  QK_PUBLISHED
public:
  explicit TOpenPictureDialog(TComponent* owner);
  // A form file holds the filter only when it is not the default.
  bool IsFilterStored() const { return Filter() != PictureFilter(); }

protected:
  ~TOpenPictureDialog() override = default;
  TFileDialogForm* CreateForm() override;
};

class TSavePictureDialog : public TSaveDialog {
  QK_CLASS(TSavePictureDialog, TSaveDialog)
  QK_PUBLISHED
public:
  explicit TSavePictureDialog(TComponent* owner);
  bool IsFilterStored() const { return Filter() != PictureFilter(); }

protected:
  ~TSavePictureDialog() override = default;
  TFileDialogForm* CreateForm() override;
};

// The file dialog's form with the preview at the side.
class TPictureDialogForm : public TFileDialogForm {
  QK_CLASS(TPictureDialogForm, TFileDialogForm)
public:
  using TFileDialogForm::TFileDialogForm;

  TImage* Preview() const noexcept { return FPreview; }
  // "(width x height)", or "(None)" when the name is no picture.
  TLabel* SizeLabel() const noexcept { return FSizeLabel; }

protected:
  ~TPictureDialogForm() override = default;
  void CreateControls() override;
  void FileSelected(const std::string& path) override;

private:
  TImage* FPreview = nullptr;
  TLabel* FSizeLabel = nullptr;
};

extern const TUnit ExtDlgsUnit;
