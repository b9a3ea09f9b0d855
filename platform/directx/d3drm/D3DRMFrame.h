/*
 * Declares a scene graph node that offers the second and third frame interfaces from one object.
 * Overloads that differ only in interface version forward to one private helper taking IUnknown,
 * so both versions act on the same tree and the same position. Work on children passes from those
 * helpers to Attach and Detach, which keep the parent and child links in step. The other interface
 * methods overridden here refuse or give a fixed answer and leave the frame's state alone.
 */
#pragma once
// Frames of the retained-mode stand-in (inside D3DRM.dll only).
//
// A frame holds its children and visuals (one reference each) and knows its
// parent without holding it, so a tree has no cycles: freeing a root frees
// every frame that nothing else holds, and a child that something else holds
// becomes a root. Frames place their children by translation alone.

#include <functional>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/d3drm/D3DRMObject.h"

// Where both interfaces declare a method with the same signature, one override fills both slots;
// only differing parameter types need a pair.
class TRMFrame final : public TRMObject<IDirect3DRMFrame2, IDirect3DRMFrame3> {
public:
  // A new frame has no parent, children or visuals, so it is the root of its own tree until Attach
  // moves it.
  TRMFrame();
  // The frame that `face` is an interface of, or nil for anything else.
  static TRMFrame* Of(IUnknown* face) { return ObjectOf<TRMFrame, IDirect3DRMFrame3>(face, IID_IDirect3DRMFrame3); }

  // Makes `child` a child of this frame, moving it from its old parent.
  HRESULT Attach(TRMFrame* child);
  // Calls `visit` with every visual of the frame and of its descendants,
  // the frame's own first, then its children's in the order added.
  void ForEachVisual(const std::function<void(IUnknown*)>& visit);

  // The implemented methods, for both the first and the third version.
  HRESULT AddChild(IDirect3DRMFrame* child) override { return Adopt(child); }
  // Either interface pointer converts to IUnknown, and Adopt asks it for the frame behind it, so
  // versions can be mixed in one tree. A nil child is refused with D3DRMERR_BADOBJECT.
  HRESULT AddChild(IDirect3DRMFrame3* child) override { return Adopt(child); }
  HRESULT DeleteChild(IDirect3DRMFrame* child) override { return Disown(child); }
  HRESULT DeleteChild(IDirect3DRMFrame3* child) override { return Disown(child); }
  HRESULT AddVisual(IDirect3DRMVisual* visual) override { return AddVisualOf(visual); }
  // Takes objects of whatever kind, since only IUnknown is asked for; whether one is drawn is
  // settled when a viewport renders.
  HRESULT AddVisual(IUnknown* visual) override { return AddVisualOf(visual); }
  HRESULT DeleteVisual(IDirect3DRMVisual* visual) override { return DeleteVisualOf(visual); }
  HRESULT DeleteVisual(IUnknown* visual) override { return DeleteVisualOf(visual); }
  // A root has no parent: the slot is set to nil and the call still succeeds, so callers must test
  // the pointer as well as the result.
  HRESULT GetParent(IDirect3DRMFrame** parent) override;
  HRESULT GetParent(IDirect3DRMFrame3** parent) override;
  // The scene is the topmost frame, so a frame without a parent hands out itself.
  HRESULT GetScene(IDirect3DRMFrame** scene) override;
  HRESULT GetScene(IDirect3DRMFrame3** scene) override;
  // The position is given in the reference's space but stored in the parent's; a nil reference
  // means the parent's space.
  HRESULT SetPosition(IDirect3DRMFrame* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) override {
    return Place(reference, x, y, z);
  }
  HRESULT SetPosition(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) override {
    return Place(reference, x, y, z);
  }
  // The position is worked out from the current tree at each call, so it changes when an ancestor
  // of only one of the two frames moves.
  HRESULT GetPosition(IDirect3DRMFrame* reference, D3DVECTOR* position) override {
    return PositionIn(reference, position);
  }
  HRESULT GetPosition(IDirect3DRMFrame3* reference, D3DVECTOR* position) override {
    return PositionIn(reference, position);
  }

  // What both versions share with one signature but the stand-in does not offer.
  HRESULT AddLight(IDirect3DRMLight*) override { return kD3DRMUnsupported; }
  // Transforms are refused because a frame stores a position and nothing else. ScenePosition
  // merely adds offsets, so supporting rotation or scale here would mean changing it, Place and
  // PositionIn too.
  HRESULT AddTransform(D3DRMCOMBINETYPE, D3DRMMATRIX4D) override { return kD3DRMUnsupported; }
  HRESULT AddTranslation(D3DRMCOMBINETYPE, D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT AddScale(D3DRMCOMBINETYPE, D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT AddRotation(D3DRMCOMBINETYPE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override {
    return kD3DRMUnsupported;
  }
  HRESULT GetChildren(IDirect3DRMFrameArray** children) override { return UnsupportedOut(children); }
  // With no HRESULT to carry a refusal, getters like this one return a constant, which the
  // refusing setters keep true.
  D3DCOLOR GetColor() override { return 0; }
  HRESULT GetLights(IDirect3DRMLightArray** lights) override { return UnsupportedOut(lights); }
  D3DRMMATERIALMODE GetMaterialMode() override { return D3DRMMATERIAL_FROMPARENT; }
  D3DRMSORTMODE GetSortMode() override { return D3DRMSORT_FROMPARENT; }
  // The vectors are left unwritten, so a caller must check the result before reading them.
  HRESULT InverseTransform(D3DVECTOR*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  HRESULT Move(D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT DeleteLight(IDirect3DRMLight*) override { return kD3DRMUnsupported; }
  // Agrees with the constant background that the viewport clears to; if frames gain a background,
  // both must change.
  D3DCOLOR GetSceneBackground() override { return 0; }
  HRESULT GetSceneBackgroundDepth(IDirectDrawSurface** surface) override { return UnsupportedOut(surface); }
  D3DCOLOR GetSceneFogColor() override { return 0; }
  // Fog is reported off, so the mode and colour beside it describe nothing in effect.
  BOOL GetSceneFogEnable() override { return FALSE; }
  D3DRMFOGMODE GetSceneFogMode() override { return D3DRMFOG_LINEAR; }
  HRESULT GetSceneFogParams(D3DVALUE*, D3DVALUE*, D3DVALUE*) override { return kD3DRMUnsupported; }
  HRESULT SetSceneBackground(D3DCOLOR) override { return kD3DRMUnsupported; }
  HRESULT SetSceneBackgroundRGB(D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT SetSceneBackgroundDepth(IDirectDrawSurface*) override { return kD3DRMUnsupported; }
  HRESULT SetSceneFogEnable(BOOL) override { return kD3DRMUnsupported; }
  HRESULT SetSceneFogColor(D3DCOLOR) override { return kD3DRMUnsupported; }
  HRESULT SetSceneFogMode(D3DRMFOGMODE) override { return kD3DRMUnsupported; }
  HRESULT SetSceneFogParams(D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT SetColor(D3DCOLOR) override { return kD3DRMUnsupported; }
  HRESULT SetColorRGB(D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  D3DRMZBUFFERMODE GetZbufferMode() override { return D3DRMZBUFFER_FROMPARENT; }
  HRESULT SetMaterialMode(D3DRMMATERIALMODE) override { return kD3DRMUnsupported; }
  HRESULT SetSortMode(D3DRMSORTMODE) override { return kD3DRMUnsupported; }
  HRESULT SetZbufferMode(D3DRMZBUFFERMODE) override { return kD3DRMUnsupported; }
  HRESULT Transform(D3DVECTOR*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  HRESULT GetBox(D3DRMBOX*) override { return kD3DRMUnsupported; }
  BOOL GetBoxEnable() override { return FALSE; }
  HRESULT GetAxes(D3DVECTOR*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  BOOL GetInheritAxes() override { return TRUE; }
  HRESULT GetHierarchyBox(D3DRMBOX*) override { return kD3DRMUnsupported; }
  HRESULT SetBox(D3DRMBOX*) override { return kD3DRMUnsupported; }
  HRESULT SetBoxEnable(BOOL) override { return kD3DRMUnsupported; }
  HRESULT SetAxes(D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT SetInheritAxes(BOOL) override { return kD3DRMUnsupported; }
  HRESULT Save(const char*, D3DRMXOFFORMAT, D3DRMSAVEOPTIONS) override { return kD3DRMUnsupported; }

  // The first and second versions' own methods that the stand-in does not offer.
  HRESULT AddMoveCallback(D3DRMFRAMEMOVECALLBACK, void*) override { return kD3DRMUnsupported; }
  HRESULT GetRotation(IDirect3DRMFrame*, D3DVECTOR*, D3DVALUE*) override { return kD3DRMUnsupported; }
  HRESULT GetTexture(IDirect3DRMTexture** texture) override { return UnsupportedOut(texture); }
  HRESULT GetTransform(D3DRMMATRIX4D) override { return kD3DRMUnsupported; }
  HRESULT GetVelocity(IDirect3DRMFrame*, D3DVECTOR*, BOOL) override { return kD3DRMUnsupported; }
  HRESULT GetOrientation(IDirect3DRMFrame*, D3DVECTOR*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  // This form clears its slot, while the third version's GetVisuals writes neither its count nor
  // its array.
  HRESULT GetVisuals(IDirect3DRMVisualArray** visuals) override { return UnsupportedOut(visuals); }
  HRESULT GetTextureTopology(BOOL*, BOOL*) override { return kD3DRMUnsupported; }
  HRESULT Load(void*, void*, D3DRMLOADOPTIONS, D3DRMLOADTEXTURECALLBACK, void*) override {
    return kD3DRMUnsupported;
  }
  HRESULT LookAt(IDirect3DRMFrame*, IDirect3DRMFrame*, D3DRMFRAMECONSTRAINT) override { return kD3DRMUnsupported; }
  // No callback can have been added, as the adding methods refuse, so there is never one to
  // remove.
  HRESULT DeleteMoveCallback(D3DRMFRAMEMOVECALLBACK, void*) override { return kD3DRMUnsupported; }
  HRESULT SetSceneBackgroundImage(IDirect3DRMTexture*) override { return kD3DRMUnsupported; }
  HRESULT SetOrientation(IDirect3DRMFrame*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override {
    return kD3DRMUnsupported;
  }
  HRESULT SetRotation(IDirect3DRMFrame*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override {
    return kD3DRMUnsupported;
  }
  HRESULT SetTexture(IDirect3DRMTexture*) override { return kD3DRMUnsupported; }
  HRESULT SetTextureTopology(BOOL, BOOL) override { return kD3DRMUnsupported; }
  HRESULT SetVelocity(IDirect3DRMFrame*, D3DVALUE, D3DVALUE, D3DVALUE, BOOL) override { return kD3DRMUnsupported; }
  HRESULT AddMoveCallback2(D3DRMFRAMEMOVECALLBACK, void*, DWORD) override { return kD3DRMUnsupported; }
  HRESULT GetMaterial(IDirect3DRMMaterial** material) override { return UnsupportedOut(material); }
  HRESULT SetMaterial(IDirect3DRMMaterial*) override { return kD3DRMUnsupported; }
  HRESULT SetQuaternion(IDirect3DRMFrame*, D3DRMQUATERNION*) override { return kD3DRMUnsupported; }
  // The result slot is cleared before the refusal, so a caller that releases whatever it finds
  // there meets nil.
  HRESULT RayPick(IDirect3DRMFrame*, D3DRMRAY*, DWORD, IDirect3DRMPicked2Array** visuals) override {
    return UnsupportedOut(visuals);
  }

  // The third version's own methods that the stand-in does not offer.
  HRESULT AddMoveCallback(D3DRMFRAME3MOVECALLBACK, void*, DWORD) override { return kD3DRMUnsupported; }
  HRESULT GetRotation(IDirect3DRMFrame3*, D3DVECTOR*, D3DVALUE*) override { return kD3DRMUnsupported; }
  HRESULT GetTexture(IDirect3DRMTexture3** texture) override { return UnsupportedOut(texture); }
  HRESULT GetTransform(IDirect3DRMFrame3*, D3DRMMATRIX4D) override { return kD3DRMUnsupported; }
  HRESULT GetVelocity(IDirect3DRMFrame3*, D3DVECTOR*, BOOL) override { return kD3DRMUnsupported; }
  HRESULT GetOrientation(IDirect3DRMFrame3*, D3DVECTOR*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  HRESULT GetVisuals(DWORD*, IUnknown**) override { return kD3DRMUnsupported; }
  HRESULT Load(void*, void*, D3DRMLOADOPTIONS, D3DRMLOADTEXTURE3CALLBACK, void*) override {
    return kD3DRMUnsupported;
  }
  HRESULT LookAt(IDirect3DRMFrame3*, IDirect3DRMFrame3*, D3DRMFRAMECONSTRAINT) override { return kD3DRMUnsupported; }
  HRESULT DeleteMoveCallback(D3DRMFRAME3MOVECALLBACK, void*) override { return kD3DRMUnsupported; }
  HRESULT SetSceneBackgroundImage(IDirect3DRMTexture3*) override { return kD3DRMUnsupported; }
  HRESULT SetOrientation(IDirect3DRMFrame3*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override {
    return kD3DRMUnsupported;
  }
  HRESULT SetRotation(IDirect3DRMFrame3*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override {
    return kD3DRMUnsupported;
  }
  HRESULT SetTexture(IDirect3DRMTexture3*) override { return kD3DRMUnsupported; }
  HRESULT SetVelocity(IDirect3DRMFrame3*, D3DVALUE, D3DVALUE, D3DVALUE, BOOL) override { return kD3DRMUnsupported; }
  HRESULT GetMaterial(IDirect3DRMMaterial2** material) override { return UnsupportedOut(material); }
  HRESULT SetMaterial(IDirect3DRMMaterial2*) override { return kD3DRMUnsupported; }
  HRESULT SetQuaternion(IDirect3DRMFrame3*, D3DRMQUATERNION*) override { return kD3DRMUnsupported; }
  HRESULT RayPick(IDirect3DRMFrame3*, D3DRMRAY*, DWORD, IDirect3DRMPicked2Array** visuals) override {
    return UnsupportedOut(visuals);
  }
  // Neither array is touched, so the destination keeps its old contents.
  HRESULT TransformVectors(IDirect3DRMFrame3*, DWORD, D3DVECTOR*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  HRESULT InverseTransformVectors(IDirect3DRMFrame3*, DWORD, D3DVECTOR*, D3DVECTOR*) override {
    return kD3DRMUnsupported;
  }
  HRESULT SetTraversalOptions(DWORD) override { return kD3DRMUnsupported; }
  HRESULT GetTraversalOptions(DWORD*) override { return kD3DRMUnsupported; }
  HRESULT SetSceneFogMethod(DWORD) override { return kD3DRMUnsupported; }
  HRESULT GetSceneFogMethod(DWORD*) override { return kD3DRMUnsupported; }
  HRESULT SetMaterialOverride(D3DRMMATERIALOVERRIDE*) override { return kD3DRMUnsupported; }
  HRESULT GetMaterialOverride(D3DRMMATERIALOVERRIDE*) override { return kD3DRMUnsupported; }

protected:
  // Protected, so that outside code cannot delete a frame or put one on the stack; it goes away
  // when its last reference does.
  ~TRMFrame() override;

private:
  HRESULT Adopt(IUnknown* child);
  HRESULT Disown(IUnknown* child);
  // Needs a child whose FParent is this frame, and drops this frame's reference to it. A caller
  // that uses the child afterwards must hold it, as Attach does.
  void Detach(TRMFrame* child);
  HRESULT AddVisualOf(IUnknown* visual);
  HRESULT DeleteVisualOf(IUnknown* visual);
  // A reference that is not one of these frames gives D3DRMERR_BADOBJECT and leaves the position
  // as it was.
  HRESULT Place(IUnknown* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z);
  HRESULT PositionIn(IUnknown* reference, D3DVECTOR* position);
  // The frame's position in its root's space.
  D3DVECTOR ScenePosition() const;
  // The space that `reference` names: that frame's, or nil for the parent's.
  bool ReferencePosition(IUnknown* reference, D3DVECTOR& origin) const;
  // Starts at the parent, so a frame is not its own ancestor; Attach tests that case separately.
  bool HasAncestor(const TRMFrame* frame) const;
  TRMFrame* Root();

  // Set while that parent's FChildren has its one entry for this frame. The parent's destructor
  // clears it, or a surviving child would climb through freed memory.
  TRMFrame* FParent = nullptr;                      // not held
  // Only Attach adds entries, and it takes a TRMFrame, which is what makes the casts back from
  // IDirect3DRMFrame3 valid.
  std::vector<TComPtr<IDirect3DRMFrame3>> FChildren;  // held
  // Without duplicates, in the order added, which is also the order of drawing.
  std::vector<TComPtr<IUnknown>> FVisuals;          // held, by their identity
  // The root's own offset counts too: a child at x 3 under a root at x 10 has the scene position
  // 13.
  D3DVECTOR FPosition;                              // in the parent's space
};
