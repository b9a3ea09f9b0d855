/*
 * Keeps a tree of frames whose positions are plain offsets from their parents, and lists the
 * visuals hung on each. The public calls of either interface version arrive in a few shared
 * helpers, which resolve the given interface to a frame or an identity before they change
 * anything. Links run both ways, a counted one down and a bare one up, so each change to the tree
 * must update both. Positions in other frames are worked out on demand by summing offsets up to
 * the root.
 */
#include "platform/directx/d3drm/D3DRMFrame.h"

#include <algorithm>

namespace {

// The identity of a COM object: its IUnknown, counted.
TComPtr<IUnknown> IdentityOf(IUnknown* face) {
  // COM promises one IUnknown pointer per object whichever interface is asked, so comparing these
  // pointers compares objects. A nil face leaves the result empty.
  TComPtr<IUnknown> identity;
  if (face) face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put()));
  return identity;
}

D3DVECTOR Vector(D3DVALUE x, D3DVALUE y, D3DVALUE z) {
  D3DVECTOR vector;
  vector.x = x, vector.y = y, vector.z = z;
  return vector;
}
D3DVECTOR operator+(D3DVECTOR a, D3DVECTOR b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
D3DVECTOR operator-(D3DVECTOR a, D3DVECTOR b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }

// A frame's third-version interface, nil for no frame.
IDirect3DRMFrame3* AsFrame3(TRMFrame* frame) { return frame; }

}  // namespace

TRMFrame::TRMFrame() : TRMObject("IDirect3DRMFrame", {IID_IDirect3DRMFrame2, IID_IDirect3DRMFrame3}) {
  // Each base interface has its own path to the older ones, so the cast picks one; the second
  // version's face answers for both.
  AddInterface(IID_IDirect3DRMFrame, static_cast<IDirect3DRMFrame2*>(this));
  AddInterface(IID_IDirect3DRMVisual, static_cast<IDirect3DRMFrame2*>(this));
}

TRMFrame::~TRMFrame() {
  RunDestroyCallbacks();
  // Children that something else still holds become roots.
  for (auto& child : FChildren) static_cast<TRMFrame*>(child.Get())->FParent = nullptr;
}

void TRMFrame::ForEachVisual(const std::function<void(IUnknown*)>& visit) {
  // Copies: a visual may change the tree while it is called.
  auto visuals = FVisuals;
  for (auto& visual : visuals) visit(visual.Get());
  // Taken only now, so children that the visuals above added are visited as well; one removed
  // during the walk stays held by the copy and is still visited.
  auto children = FChildren;
  for (auto& child : children) static_cast<TRMFrame*>(child.Get())->ForEachVisual(visit);
}

HRESULT TRMFrame::GetParent(IDirect3DRMFrame** parent) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::GetParent")) return r;
  return HandOut(AsFrame3(FParent), IID_IDirect3DRMFrame, parent);
}

HRESULT TRMFrame::GetParent(IDirect3DRMFrame3** parent) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::GetParent")) return r;
  return HandOut(AsFrame3(FParent), IID_IDirect3DRMFrame3, parent);
}

HRESULT TRMFrame::GetScene(IDirect3DRMFrame** scene) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::GetScene")) return r;
  return HandOut(AsFrame3(Root()), IID_IDirect3DRMFrame, scene);
}

HRESULT TRMFrame::GetScene(IDirect3DRMFrame3** scene) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::GetScene")) return r;
  return HandOut(AsFrame3(Root()), IID_IDirect3DRMFrame3, scene);
}

TRMFrame* TRMFrame::Root() {
  TRMFrame* frame = this;
  while (frame->FParent) frame = frame->FParent;
  return frame;
}

bool TRMFrame::HasAncestor(const TRMFrame* frame) const {
  for (const TRMFrame* above = FParent; above; above = above->FParent) {
    if (above == frame) return true;
  }
  return false;
}

HRESULT TRMFrame::Adopt(IUnknown* face) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::AddChild")) return r;
  TRMFrame* child = Of(face);
  return child ? Attach(child) : D3DRMERR_BADOBJECT;
}

HRESULT TRMFrame::Attach(TRMFrame* child) {
  if (child == this || HasAncestor(child)) return D3DRMERR_BADVALUE;  // a tree never holds itself
  // Adding a child again succeeds without a second entry and keeps its place in the order.
  if (child->FParent == this) return D3DRM_OK;
  TComPtr<IDirect3DRMFrame3> held(child);  // alive while it moves from its old parent
  if (child->FParent) child->FParent->Detach(child);
  // Set after the old parent's Detach, which clears this link. FPosition is kept, so a child at x
  // 1 moving from a parent at 10 to one at 20 goes from 11 to 21 in the scene.
  child->FParent = this;
  FChildren.push_back(held);
  return D3DRM_OK;
}

HRESULT TRMFrame::Disown(IUnknown* face) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::DeleteChild")) return r;
  TRMFrame* child = Of(face);
  if (!child) return D3DRMERR_BADOBJECT;
  if (child->FParent != this) return D3DRMERR_NOTFOUND;
  Detach(child);
  return D3DRM_OK;
}

void TRMFrame::Detach(TRMFrame* child) {
  auto entry = std::find_if(FChildren.begin(), FChildren.end(),
                            [child](const auto& held) { return held.Get() == child; });
  // Cleared before the erase, since the child may not exist after it. The entry must be present:
  // callers check FParent first.
  child->FParent = nullptr;
  FChildren.erase(entry);  // may free the child
}

HRESULT TRMFrame::AddVisualOf(IUnknown* face) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::AddVisual")) return r;
  TComPtr<IUnknown> visual = IdentityOf(face);
  if (!visual) return D3DRMERR_BADOBJECT;
  // Matching by identity, an object added through two of its interfaces is listed, and later
  // visited, once.
  if (std::find(FVisuals.begin(), FVisuals.end(), visual) == FVisuals.end()) FVisuals.push_back(visual);
  return D3DRM_OK;
}

HRESULT TRMFrame::DeleteVisualOf(IUnknown* face) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::DeleteVisual")) return r;
  TComPtr<IUnknown> visual = IdentityOf(face);
  if (!visual) return D3DRMERR_BADOBJECT;
  auto entry = std::find(FVisuals.begin(), FVisuals.end(), visual);
  if (entry == FVisuals.end()) return D3DRMERR_NOTFOUND;
  FVisuals.erase(entry);
  return D3DRM_OK;
}

D3DVECTOR TRMFrame::ScenePosition() const {
  D3DVECTOR position = FPosition;
  for (const TRMFrame* above = FParent; above; above = above->FParent) position = position + above->FPosition;
  return position;
}

bool TRMFrame::ReferencePosition(IUnknown* reference, D3DVECTOR& origin) const {
  if (!reference) {
    origin = FParent ? FParent->ScenePosition() : D3DVECTOR();
    return true;
  }
  TRMFrame* frame = Of(reference);
  if (frame) origin = frame->ScenePosition();
  return frame != nullptr;
}

HRESULT TRMFrame::Place(IUnknown* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) {
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::SetPosition")) return r;
  D3DVECTOR origin;
  if (!ReferencePosition(reference, origin)) return D3DRMERR_BADOBJECT;
  D3DVECTOR parentOrigin = FParent ? FParent->ScenePosition() : D3DVECTOR();
  // The target goes through scene space: with the reference at x 10, an offset of 1 and the parent
  // at 4, the stored x is 10 + 1 - 4 = 7. The reference is not remembered; later only moves of
  // ancestors carry this frame along.
  FPosition = origin + Vector(x, y, z) - parentOrigin;
  return D3DRM_OK;
}

HRESULT TRMFrame::PositionIn(IUnknown* reference, D3DVECTOR* position) {
  if (!position) return D3DRMERR_BADVALUE;
  if (HRESULT r = InjectedFailure("IDirect3DRMFrame::GetPosition")) return r;
  D3DVECTOR origin;
  if (!ReferencePosition(reference, origin)) return D3DRMERR_BADOBJECT;
  *position = ScenePosition() - origin;
  return D3DRM_OK;
}
