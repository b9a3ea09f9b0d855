// The component package: every library unit in one shared library, which
// programs link and the form designer loads.

#include "design/VantrelPack.h"

#include <cstddef>
#include <span>

#include "display/QKDraws.h"
#include "design/QKPictEdit.h"
#include "design/QKWaveEdit.h"
#include "design/QKFFBEdit.h"
#include "design/QKInptEdit.h"
#include "design/QKGUIDEdit.h"
#include "display/QKSprite.h"
#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "foundation/QKETable.h"
#include "input/QKInput.h"
#include "play/QKPlay.h"
#include "play/QKPlayFm.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ExtDlgs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "render/QKRender.h"
#include "sound/QKSounds.h"

namespace {
// The package's units in the order they start: the library's, then the
// framework's, then the library's forms, which stand on both.
constexpr const TUnit* kPackageUnits[] = {
    // the library's
    &QKConstsUnit, &DIBUnit, &QKClassUnit, &QKRenderUnit, &QKDrawsUnit, &QKSpriteUnit, &QKInputUnit, &QKSoundsUnit,
    &QKETableUnit, &QKPlayUnit,
    // the framework's
    &FormsUnit, &StdCtrlsUnit, &ExtCtrlsUnit, &ComCtrlsUnit, &SpinUnit, &ButtonsUnit, &MenusUnit, &DialogsUnit,
    &ExtDlgsUnit,
    // the library's forms: the connection wizard and the editors' dialogs
    &QKPlayFmUnit, &QKPictEditUnit, &QKWaveEditUnit, &QKFFBEditUnit, &QKInptEditUnit, &QKGUIDEditUnit,
};
constexpr std::size_t kLibraryUnitCount = 10;

std::size_t PackageMark = 0;
bool PackageStarted = false;
}  // namespace

constinit const TUnit VantrelUnit{"Vantrel", nullptr, nullptr, kPackageUnits};

extern "C" void VantrelPackInitialize() {
  if (PackageStarted) return;
  PackageMark = InitializedUnits().size();
  InitializeUnits(std::span(kPackageUnits).first(kLibraryUnitCount));
  PackageStarted = true;
}

extern "C" void VantrelPackFinalize() {
  if (!PackageStarted) return;
  FinalizeUnits(PackageMark);
  PackageStarted = false;
}
