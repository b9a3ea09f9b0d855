// The component package: every library unit in one shared library, loaded by
// the form designer, which starts the package's units, calls its
// registration routine and stops the units again when it lets the package go.

#include "design/VantrelPack.h"

#include "display/QKDraws.h"
#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "foundation/QKETable.h"
#include "platform/rtl/Units.h"

#include <cstddef>

namespace {
// The package's units in the order they start.
constexpr const TUnit* kPackageUnits[] = {
    &QKConstsUnit,
    &DIBUnit,
    &QKClassUnit,
    &QKDrawsUnit,
    &QKETableUnit,
};

std::size_t PackageMark = 0;
bool PackageStarted = false;
}  // namespace

extern "C" void VantrelPackInitialize() {
  if (PackageStarted) return;
  PackageMark = InitializedUnits().size();
  InitializeUnits(kPackageUnits);
  PackageStarted = true;
}

extern "C" void VantrelPackFinalize() {
  if (!PackageStarted) return;
  FinalizeUnits(PackageMark);
  PackageStarted = false;
}
