/*
 * Gives the open and save picture dialogs a filter built from the registered graphic formats, and
 * a form that previews the named file. Each constructor sets the filter, and both CreateForm
 * overrides make the same TPictureDialogForm. That form adds its image and label in
 * CreateControls, which must run before FileSelected, since the latter loads into the image,
 * captions the label and fits the image into a square of kPreviewSize.
 */
#include "platform/vcl/ExtDlgs.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "platform/rtl/RTL.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"

namespace {

constexpr std::int32_t kPreviewSize = 150;

TFileDialogForm* MakePictureForm(TOpenDialog& dialog) { return New<TPictureDialogForm>(Application, dialog); }

}  // namespace

std::vector<TPictureFileFormat> PictureFileFormats() { return TPicture::FileFormats(ClassOf<TGraphic>()); }

// Each entry starts with a bar, so the entries can be put straight behind the "All" part, whose
// joined masks serve both as its label and as its mask.
std::string PictureFilter(const std::vector<TPictureFileFormat>& formats) {
  std::string all, entries;
  for (const TPictureFileFormat& format : formats) {
    std::string mask = "*." + format.Extension;
    all += (all.empty() ? "" : ";") + mask;
    entries += "|" + format.Description + " (" + mask + ")|" + mask;
  }
  // One format needs no "All" entry and only loses its leading bar. With no formats the empty case
  // is taken first, as substr(1) throws on an empty string.
  if (formats.size() < 2) return entries.empty() ? std::string() : entries.substr(1);
  return "All (" + all + ")|" + all + entries;
}

std::string PictureFilter() { return PictureFilter(PictureFileFormats()); }

// TOpenPictureDialog, TSavePictureDialog

const TPublished& TOpenPictureDialog::Published() noexcept {
  // IsFilterStored builds the default filter anew at each test, so the formats registered at that
  // moment decide what counts as the default.
  static constexpr TPropInfo properties[] = {
      Prop<&TOpenPictureDialog::Filter, &TOpenPictureDialog::SetFilter>("Filter")
          .Stored<&TOpenPictureDialog::IsFilterStored>(),
  };
  static constexpr TPublished published{properties};
  return published;
}

TOpenPictureDialog::TOpenPictureDialog(TComponent* owner) : TOpenDialog(owner) { SetFilter(PictureFilter()); }

TFileDialogForm* TOpenPictureDialog::CreateForm() { return MakePictureForm(*this); }

const TPublished& TSavePictureDialog::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TSavePictureDialog::Filter, &TSavePictureDialog::SetFilter>("Filter")
          .Stored<&TSavePictureDialog::IsFilterStored>(),
  };
  static constexpr TPublished published{properties};
  return published;
}

TSavePictureDialog::TSavePictureDialog(TComponent* owner) : TSaveDialog(owner) { SetFilter(PictureFilter()); }

TFileDialogForm* TSavePictureDialog::CreateForm() { return MakePictureForm(*this); }

// TPictureDialogForm

void TPictureDialogForm::CreateControls() {
  inherited::CreateControls();
  // The old width must be read before the form is widened: it is where the preview column begins.
  std::int32_t left = ClientWidth();
  SetClientWidth(left + kPreviewSize + 8);
  FPreview = New<TImage>(this);
  FPreview->SetBounds(left, 28, kPreviewSize, kPreviewSize);
  FPreview->SetStretch(true);
  FPreview->SetParent(this);
  FSizeLabel = New<TLabel>(this);
  FSizeLabel->SetAutoSize(false);
  FSizeLabel->SetAlignment(taCenter);
  FSizeLabel->SetBounds(left, 28 + kPreviewSize + 6, kPreviewSize, 13);
  FSizeLabel->SetCaption("(None)");
  FSizeLabel->SetParent(this);
}

void TPictureDialogForm::FileSelected(const std::string& path) {
  TPicture* picture = FPreview->Picture();
  // The old picture goes first, so an empty path ends at the "(None)" caption.
  picture->SetGraphic(nullptr);
  try {
    if (!path.empty()) picture->LoadFromFile(path);
  } catch (const std::exception&) {
    picture->SetGraphic(nullptr);  // no picture of a known format
  }
  std::int32_t width = picture->Width(), height = picture->Height();
  if (width <= 0 || height <= 0) {
    FSizeLabel->SetCaption("(None)");
    return;
  }
  FSizeLabel->SetCaption(Format("(%dx%d)", {width, height}));
  // Small pictures at their size, larger ones scaled down keeping their shape; centred.
  std::int32_t w = width, h = height;
  if (w > kPreviewSize || h > kPreviewSize) {
    // A picture of 600 by 300 is wide and becomes 150 by 300 * 150 / 600 = 75. The products are
    // taken in 64 bits, as a large side times 150 could overflow 32.
    bool wide = std::int64_t(width) >= std::int64_t(height);
    w = wide ? kPreviewSize : std::int32_t(std::int64_t(width) * kPreviewSize / height);
    h = wide ? std::int32_t(std::int64_t(height) * kPreviewSize / width) : kPreviewSize;
  }
  // The image moves with each picture but the label stays, so the label gives the column's left
  // edge. A height of 75 puts the top at 28 + 37 = 65. The least size of 1 matters for extreme
  // shapes: 1000 by 2 scales to a height of 0.
  std::int32_t left = FSizeLabel->Left();
  FPreview->SetBounds(left + (kPreviewSize - w) / 2, 28 + (kPreviewSize - h) / 2, std::max(w, 1), std::max(h, 1));
}

namespace {
// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TOpenPictureDialog::StaticClass, &TSavePictureDialog::StaticClass};
}  // namespace

constinit const TUnit ExtDlgsUnit{.Name = "ExtDlgs", .Classes = kClasses};
