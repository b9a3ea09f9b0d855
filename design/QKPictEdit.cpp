/*
 * Runs a modal picture dialog around one piece of state, the graphic held by ViewBox's picture.
 * EditPicture in QKReg.cpp fills the view before the form shows. Loading, pasting, clearing and
 * the menu commands then replace or alter that graphic, and UpdateView rebuilds the labels,
 * buttons and menu from it. The image commands go through ChangeDIB, which turns the picture into
 * a TDIB before the change runs. Changed records an alteration, and OKButtonClick passes it on
 * through Tag, which RunDialog reads once the dialog has closed.
 */
#include "design/QKPictEdit.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/Clipbrd.h"

namespace {
// The view's largest size, and its margin inside the panel.
constexpr std::int32_t kViewSize = 228;
// Added to both offsets in PlaceView, so a view of full size spans 6 to 234 on each axis.
constexpr std::int32_t kViewMargin = 6;
// Image sizes above this are shown in kilobytes.
constexpr DWORD kBytesShownUpTo = 102400;
// The text before the bar is what the user reads; the patterns after it select the files.
constexpr std::string_view kDIBFilter = "Bitmap file(*.bmp;*.dib)|*.bmp;*.dib";
constexpr std::string_view kDIBExtension = "bmp";
}  // namespace

// Pairs handlers and controls with the names the form file uses, so a renamed member needs its
// string and the form file kept in step. The tables are static because the caller gets a reference
// that must outlive the call.
const TPublished& TVantrelPictureEditForm::Published() noexcept {
  using F = TVantrelPictureEditForm;
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormShow>("FormShow"),
      PublishedMethod<&F::OKButtonClick>("OKButtonClick"),
      PublishedMethod<&F::CancelButtonClick>("CancelButtonClick"),
      PublishedMethod<&F::LoadButtonClick>("LoadButtonClick"),
      PublishedMethod<&F::SaveButtonClick>("SaveButtonClick"),
      PublishedMethod<&F::ClearButtonClick>("ClearButtonClick"),
      PublishedMethod<&F::ConvertToDIBClick>("ConvertToDIBClick"),
      PublishedMethod<&F::geConvertColorClick>("geConvertColorClick"),
      PublishedMethod<&F::geGreyscaleClick>("geGreyscaleClick"),
      PublishedMethod<&F::geNegativeClick>("geNegativeClick"),
      PublishedMethod<&F::geCompressClick>("geCompressClick"),
      PublishedMethod<&F::geDecompressClick>("geDecompressClick"),
      PublishedMethod<&F::geCopyClick>("geCopyClick"),
      PublishedMethod<&F::gePasteClick>("gePasteClick"),
      PublishedMethod<&F::PopupMenu1Popup>("PopupMenu1Popup"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::Panel1>("Panel1"),
      PublishedField<&F::Shape>("Shape"),
      PublishedField<&F::NoneLabel>("NoneLabel"),
      PublishedField<&F::ViewBox>("ViewBox"),
      PublishedField<&F::Bevel2>("Bevel2"),
      PublishedField<&F::ClassNameLabel>("ClassNameLabel"),
      PublishedField<&F::SizeLabel>("SizeLabel"),
      PublishedField<&F::BitCountLabel>("BitCountLabel"),
      PublishedField<&F::BitSizeLabel>("BitSizeLabel"),
      PublishedField<&F::LoadButton>("LoadButton"),
      PublishedField<&F::SaveButton>("SaveButton"),
      PublishedField<&F::ClearButton>("ClearButton"),
      PublishedField<&F::ConvertToDIB>("ConvertToDIB"),
      PublishedField<&F::OKButton>("OKButton"),
      PublishedField<&F::CancelButton>("CancelButton"),
      PublishedField<&F::OpenDialog>("OpenDialog"),
      PublishedField<&F::SaveDialog>("SaveDialog"),
      PublishedField<&F::PopupMenu1>("PopupMenu1"),
      PublishedField<&F::geConvertColor>("geConvertColor"),
      PublishedField<&F::N15>("N15"),
      PublishedField<&F::N41>("N41"),
      PublishedField<&F::N21>("N21"),
      PublishedField<&F::N22>("N22"),
      PublishedField<&F::geGreyscale>("geGreyscale"),
      PublishedField<&F::N11>("N11"),
      PublishedField<&F::N12>("N12"),
      PublishedField<&F::N13>("N13"),
      PublishedField<&F::N14>("N14"),
      PublishedField<&F::geNegative>("geNegative"),
      PublishedField<&F::N1>("N1"),
      PublishedField<&F::geCompress>("geCompress"),
      PublishedField<&F::geDecompress>("geDecompress"),
      PublishedField<&F::N3>("N3"),
      PublishedField<&F::geCopy>("geCopy"),
      PublishedField<&F::gePaste>("gePaste"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

void TVantrelPictureEditForm::FormShow(TObject*) {
  // With DIBClassOnly set, loading and pasting already end in a TDIB, which leaves this button no
  // work.
  ConvertToDIB->SetVisible(!DIBClassOnly);
  UpdateView();
  // With the focus on Cancel, a stray Enter closes the dialog without a result.
  SetActiveControl(CancelButton);
}

// The view

void TVantrelPictureEditForm::UpdateView() {
  TPicture* picture = ViewBox->Picture();
  TGraphic* graphic = picture->Graphic();
  // A graphic with no area counts as no picture, which also keeps PlaceView from dividing by zero.
  const bool shown = graphic && !graphic->Empty() && picture->Width() > 0 && picture->Height() > 0;
  if (shown) {
    SizeLabel->SetCaption(Format("(%dx%d)", {picture->Width(), picture->Height()}));
    ClassNameLabel->SetCaption(graphic->ClassName());
    auto* dib = dynamic_cast<TDIB*>(graphic);
    if (dib) {
      // 64 bits: 2 to the power of 32 colours does not fit 32.
      BitCountLabel->SetCaption(Format("%d color", {std::int64_t(1) << dib->BitCount()}));
      // The size of the pixel data alone, without header or colour table.
      const DWORD bytes = dib->BitmapInfo()->bmiHeader.biSizeImage;
      // Exactly 102400 still reads "102400 bytes"; 102401 becomes "100 Kbytes", as the division
      // drops the remainder.
      BitSizeLabel->SetCaption(bytes > kBytesShownUpTo ? Format("%d Kbytes", {bytes / 1024})
                                                       : Format("%d bytes", {bytes}));
    } else {
      BitCountLabel->SetCaption("");
      BitSizeLabel->SetCaption("");
    }
    ConvertToDIB->SetEnabled(!dib);
    NoneLabel->SetVisible(false);
    PlaceView(picture->Width(), picture->Height());
  } else {
    // PlaceView is not called here, so the view keeps its last bounds while there is nothing to
    // draw.
    for (TLabel* label : {ClassNameLabel, SizeLabel, BitCountLabel, BitSizeLabel}) label->SetCaption("");
    NoneLabel->SetVisible(true);
    ConvertToDIB->SetEnabled(false);
  }
  ClearButton->SetEnabled(shown);
  SaveButton->SetEnabled(shown);
  TMenuItem* items = PopupMenu1->Items();
  // Only the top level is walked, because in the colour submenus a nonzero Tag is a bit count, not
  // a mark that a picture is needed.
  for (std::int32_t i = 0; i < items->Count(); ++i) {
    if (items->Items(i)->Tag() != 0) items->Items(i)->SetEnabled(shown);
  }
  // ChangeDIB alters the TDIB in place, so the view is told to repaint even when its bounds stay
  // the same.
  ViewBox->Invalidate();
}

void TVantrelPictureEditForm::PlaceView(std::int32_t width, std::int32_t height) {
  // A 100x50 picture keeps its size and lands at left 64 + 6 = 70, top 89 + 6 = 95.
  std::int32_t shownWidth = width, shownHeight = height;
  // Small pictures are never enlarged.
  if (width > kViewSize || height > kViewSize) {
    // The smaller ratio fits both sides and keeps the proportions: 456x300 gives min(0.5, 0.76) =
    // 0.5, so 228x150 at left 6, top 39 + 6 = 45.
    const double scale = std::min(double(kViewSize) / width, double(kViewSize) / height);
    shownWidth = std::int32_t(Round(width * scale));
    shownHeight = std::int32_t(Round(height * scale));
  }
  // Stretching fills the bounds set next; for an unscaled picture these equal its own size, so it
  // is drawn one to one.
  ViewBox->SetStretch(true);
  ViewBox->SetBounds((kViewSize - shownWidth) / 2 + kViewMargin, (kViewSize - shownHeight) / 2 + kViewMargin,
                     shownWidth, shownHeight);
}

// The buttons

void TVantrelPictureEditForm::OKButtonClick(TObject*) {
  // When nothing was altered Tag stays 0, so OK ends like Cancel: RunDialog returns false and the
  // edited value is not written.
  if (Changed) SetTag(1);
  Close();
}

void TVantrelPictureEditForm::CancelButtonClick(TObject*) { Close(); }

// The file is read into a fresh TDIB first, so a failed read leaves the view's picture in place
// for LoadButtonClick to try another class.
bool TVantrelPictureEditForm::LoadAsDIB(const std::string& fileName) {
  try {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    dib->LoadFromFile(fileName);
    ViewBox->Picture()->SetGraphic(dib.get());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TVantrelPictureEditForm::LoadButtonClick(TObject*) {
  OpenDialog->SetFilter(PictureFilter());
  // Leaving here keeps Changed as it was, so a cancelled file dialog does not count as an edit.
  if (!OpenDialog->Execute()) return;
  Changed = true;
  const std::string fileName = OpenDialog->FileName();
  // What the bitmap class cannot read, the graphic class of the file's
  // extension may; its errors go to the caller.
  if (!LoadAsDIB(fileName)) {
    ViewBox->Picture()->LoadFromFile(fileName);
    // TQKDIBEditor casts the view's graphic to TDIB after OK, so one of another class must not
    // remain.
    if (DIBClassOnly) ConvertToDIBClick(this);
  }
  UpdateView();
}

void TVantrelPictureEditForm::SaveButtonClick(TObject*) {
  TGraphic* graphic = ViewBox->Picture()->Graphic();
  if (!graphic) return;
  if (Is<TDIB>(graphic)) {
    SaveDialog->SetFilter(kDIBFilter);
    SaveDialog->SetDefaultExt(kDIBExtension);
  } else {
    // The picture is saved in its own class, without conversion, so only the formats of that class
    // are offered.
    const std::vector<TPictureFileFormat> formats = TPicture::FileFormats(TGraphicClass::Cast(graphic->ClassType()));
    SaveDialog->SetFilter(PictureFilter(formats));
    // The list can be empty, so front() is reached only after the check.
    SaveDialog->SetDefaultExt(formats.empty() ? std::string() : formats.front().Extension);
  }
  if (SaveDialog->Execute()) ViewBox->Picture()->SaveToFile(SaveDialog->FileName());
}

void TVantrelPictureEditForm::ClearButtonClick(TObject*) {
  Changed = true;
  // A null graphic is a valid result: accept then receives a picture without one.
  ViewBox->Picture()->SetGraphic(nullptr);
  UpdateView();
}

void TVantrelPictureEditForm::ConvertToDIBClick(TObject*) {
  TGraphic* graphic = ViewBox->Picture()->Graphic();
  // Does nothing without a graphic or when it is a TDIB already, so other methods call this
  // without checking first.
  if (!graphic || Is<TDIB>(graphic)) return;
  TOwned<TDIB> dib = NewOwned<TDIB>();
  // The copy is finished before the view is touched, so a failing conversion leaves the old
  // graphic showing.
  dib->Assign(graphic);
  ViewBox->Picture()->SetGraphic(dib.get());
  UpdateView();
}

// The picture commands

void TVantrelPictureEditForm::ChangeDIB(const std::function<void(TDIB& dib)>& change) {
  ConvertToDIBClick(this);
  // Fetched after the conversion, which may have put a new graphic into the view. It is null here
  // when the view holds no graphic, and then Changed stays as it was.
  auto* dib = dynamic_cast<TDIB*>(ViewBox->Picture()->Graphic());
  if (!dib) return;
  Changed = true;
  change(*dib);
  UpdateView();
}

void TVantrelPictureEditForm::geConvertColorClick(TObject* sender) {
  // One handler serves several menu items and tells them apart by Tag. The cast is unchecked, so
  // the sender must be a TComponent, never null.
  const std::int32_t bitCount = static_cast<TComponent*>(sender)->Tag();
  ChangeDIB([bitCount](TDIB& dib) {
    // The layout of 1-, 4-, 8- and 24-bit images; it does not redraw.
    dib.SetPixelFormat(MakeDIBPixelFormat(8, 8, 8));
    dib.SetBitCount(bitCount);
  });
}

void TVantrelPictureEditForm::geGreyscaleClick(TObject* sender) {
  const std::int32_t bitCount = static_cast<TComponent*>(sender)->Tag();
  ChangeDIB([bitCount](TDIB& dib) {
    dib.SetPixelFormat(MakeDIBPixelFormat(8, 8, 8));
    dib.Greyscale(bitCount);
  });
}

void TVantrelPictureEditForm::geNegativeClick(TObject*) {
  ChangeDIB([](TDIB& dib) { dib.Negative(); });
}

// UpdateView reads the header again afterwards, so BitSizeLabel follows the new data size.
void TVantrelPictureEditForm::geCompressClick(TObject*) {
  ChangeDIB([](TDIB& dib) { dib.Compress(); });
}

void TVantrelPictureEditForm::geDecompressClick(TObject*) {
  ChangeDIB([](TDIB& dib) { dib.Decompress(); });
}

// The clipboard

void TVantrelPictureEditForm::geCopyClick(TObject*) {
  // The graphic's clipboard block, and its palette as CF_PALETTE when it
  // gives one: the clipboard owns both.
  if (TGraphic* graphic = ViewBox->Picture()->Graphic()) Clipboard()->Assign(graphic);
}

// A false result sends gePasteClick on to the clipboard's other picture formats.
bool TVantrelPictureEditForm::PasteAsDIB() {
  try {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    {
      Clipboard()->Open();
      // Made only after Open succeeds, and closes the clipboard on an exception too. The handle
      // belongs to the clipboard, so the block must be read before this scope ends.
      TFinally close([] { Clipboard()->Close(); });
      // Without a block the bitmap would read nothing and come out empty.
      HANDLE data = Clipboard()->GetAsHandle(CF_DIB);
      // Caught below, so it becomes a false result and not a message to the user.
      if (!data) throw EInvalidGraphic(Consts::SUnknownClipboardFormat);
      dib->LoadFromClipboardFormat(CF_DIB, data, nullptr);
    }
    ViewBox->Picture()->SetGraphic(dib.get());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TVantrelPictureEditForm::gePasteClick(TObject*) {
  Changed = true;
  if (!DIBClassOnly) {
    // Without DIBClassOnly the pasted picture may keep a class other than TDIB.
    ViewBox->Picture()->Assign(Clipboard());
  } else if (!PasteAsDIB()) {
    // Whatever picture the clipboard holds, made a TDIB; a clipboard
    // without one raises.
    ViewBox->Picture()->Assign(Clipboard());
    ConvertToDIBClick(this);
  }
  UpdateView();
}

void TVantrelPictureEditForm::PopupMenu1Popup(TObject*) {
  // Checked at each opening of the menu, since other programs can change the clipboard meanwhile.
  // Paste starts disabled and the first usable format enables it.
  gePaste->SetEnabled(false);
  TClipboard* clipboard = Clipboard();
  for (std::int32_t i = 0; i < clipboard->FormatCount(); ++i) {
    const WORD format = clipboard->Formats(i);
    // When the result must be a TDIB only CF_DIB counts; otherwise a format that TPicture supports
    // is enough.
    if (DIBClassOnly ? format == CF_DIB : TPicture::SupportsClipboardFormat(format)) {
      gePaste->SetEnabled(true);
      break;
    }
  }
}

// The unit

namespace {
constexpr const TUnit* kUses[] = {&DIBUnit, &FormsUnit, &StdCtrlsUnit, &ExtCtrlsUnit, &MenusUnit, &ExtDlgsUnit};
}  // namespace

// Built at compile time, so QKRegUnit can refer to it whatever order the source files are
// initialised in.
constinit const TUnit QKPictEditUnit{.Name = "QKPictEdit", .Uses = kUses};
