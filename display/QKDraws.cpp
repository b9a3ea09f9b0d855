#include "display/QKDraws.h"

#include "display/QKDraw.h"

#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"

namespace {
// Form files make display controls by their class name.
void Initialization() { RegisterClass(ClassOf<TQKDraw>()); }

void Finalization() { FreeDirectDrawDrivers(); }

// The loader's libraries stay until after this unit has let go of DirectDraw.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &DIBUnit, &QKClassUnit};
}  // namespace

constinit const TUnit QKDrawsUnit{"QKDraws", Initialization, Finalization, kUses};
