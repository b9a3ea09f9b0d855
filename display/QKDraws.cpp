#include "display/QKDraws.h"

#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"

namespace {
void Finalization() { FreeDirectDrawDrivers(); }

// The loader's libraries stay until after this unit has let go of DirectDraw.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &DIBUnit, &QKClassUnit};
}  // namespace

constinit const TUnit QKDrawsUnit{"QKDraws", nullptr, Finalization, kUses};
