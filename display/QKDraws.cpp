#include "display/QKDraws.h"

#include "display/PictureCollection.h"
#include "display/QKDraw.h"

#include "foundation/DIB.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "render/QKRender.h"

namespace {
void Finalization() { FreeDirectDrawDrivers(); }

// The loader's libraries stay until after this unit has let go of DirectDraw;
// the surfaces' blended drawing runs on the renderer.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &DIBUnit, &QKClassUnit, &QKRenderUnit};
// Form files make display controls and image lists by their class name.
constexpr TClassFn kClasses[] = {&TQKDraw::StaticClass, &TQKImageList::StaticClass};
}  // namespace

constinit const TUnit QKDrawsUnit{
    .Name = "QKDraws", .Finalization = Finalization, .Uses = kUses, .Classes = kClasses};
