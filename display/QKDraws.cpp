#include "display/QKDraws.h"

#include "display/QKDraw.h"

#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "render/QKRender.h"

namespace {
// Form files make display controls by their class name.
void Initialization() { RegisterClass(ClassOf<TQKDraw>()); }

void Finalization() { FreeDirectDrawDrivers(); }

// The loader's libraries stay until after this unit has let go of DirectDraw;
// the surfaces' blended drawing runs on the renderer.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &DIBUnit, &QKClassUnit, &QKRenderUnit};
}  // namespace

constinit const TUnit QKDrawsUnit{"QKDraws", Initialization, Finalization, kUses};
