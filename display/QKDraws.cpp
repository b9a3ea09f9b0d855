#include "display/QKDraws.h"

#include "display/PictureCollection.h"
#include "display/QK3D.h"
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
// Form files make display controls, image lists and 3D components by their class name.
constexpr TClassFn kClasses[] = {&TQKDraw::StaticClass, &TQKImageList::StaticClass, &TQK3D::StaticClass};
}  // namespace

constinit const TUnit QKDrawsUnit{
    .Name = "QKDraws", .Finalization = Finalization, .Uses = kUses, .Classes = kClasses};
