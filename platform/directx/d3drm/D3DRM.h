/*
 * Gives the vocabulary shared by the retained-mode library and its callers: result codes,
 * interface identifiers, plain data types, callback types and the abstract interfaces. A caller
 * starts from a function of type TDirect3DRMCreate, gets an IDirect3DRM, and from it makes frames,
 * devices, viewports and user visuals or asks for a newer version with QueryInterface. Method
 * lists that recur between versions are written once as macros and expanded with each version's
 * own types, so a macro's line order is the vtable order in every class that uses it. Each macro
 * is undefined after its last use.
 */
#pragma once
// Direct3D retained mode: result codes, identifiers, types and interfaces.
//
// The interfaces keep the platform's vtable order; the immediate-mode types
// and interfaces they take come from D3D.h.

#include "platform/directx/ddraw/D3D.h"
#include "platform/directx/ddraw/DDraw.h"

inline constexpr HRESULT D3DRM_OK = S_OK;
// The codes run without a gap from 781 to 793. D3DRM.cpp answers BADOBJECT when an interface it
// needs is nil, or when it finds none of its own objects behind the one passed.
inline constexpr HRESULT D3DRMERR_BADOBJECT = MakeDDHResult(781);
inline constexpr HRESULT D3DRMERR_BADTYPE = MakeDDHResult(782);
inline constexpr HRESULT D3DRMERR_BADALLOC = MakeDDHResult(783);
inline constexpr HRESULT D3DRMERR_FACEUSED = MakeDDHResult(784);
inline constexpr HRESULT D3DRMERR_NOTFOUND = MakeDDHResult(785);
inline constexpr HRESULT D3DRMERR_NOTDONEYET = MakeDDHResult(786);
inline constexpr HRESULT D3DRMERR_FILENOTFOUND = MakeDDHResult(787);
inline constexpr HRESULT D3DRMERR_BADFILE = MakeDDHResult(788);
inline constexpr HRESULT D3DRMERR_BADDEVICE = MakeDDHResult(789);
// Used for wrong plain arguments: a nil result slot, a viewport area outside its device, a missing
// user-visual callback or a texture default of 0. QueryInterface is different and answers a nil
// slot with E_POINTER.
inline constexpr HRESULT D3DRMERR_BADVALUE = MakeDDHResult(790);
inline constexpr HRESULT D3DRMERR_BADMAJORVERSION = MakeDDHResult(791);
inline constexpr HRESULT D3DRMERR_BADMINORVERSION = MakeDDHResult(792);
inline constexpr HRESULT D3DRMERR_UNABLETOEXECUTE = MakeDDHResult(793);

// Interface identifiers.
inline constexpr IID IID_IDirect3DRM{0x2BC49361, 0x8327, 0x11CF, {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
// This identifier and those of IDirect3DRM3 and IDirect3DRMDevice2 differ in one byte alone: the
// first word ends in C8 here, in 83 and 78 there. QueryInterface compares whole identifiers, so
// one wrong digit is enough to make a request miss its interface.
inline constexpr IID IID_IDirect3DRM2{0x4516ECC8, 0x8F20, 0x11D0, {0x9B, 0x6D, 0x00, 0x00, 0xC0, 0x78, 0x1B, 0xC3}};
inline constexpr IID IID_IDirect3DRM3{0x4516EC83, 0x8F20, 0x11D0, {0x9B, 0x6D, 0x00, 0x00, 0xC0, 0x78, 0x1B, 0xC3}};
// Four identifiers share everything but the last digit of the first word: 0 for the object, 2 for
// the viewport, 3 for the frame and 4 for the visual.
inline constexpr IID IID_IDirect3DRMObject{0xEB16CB00, 0xD271, 0x11CE,
                                           {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
inline constexpr IID IID_IDirect3DRMVisual{0xEB16CB04, 0xD271, 0x11CE,
                                           {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
inline constexpr IID IID_IDirect3DRMDevice{0xE9E19280, 0x6E05, 0x11CF,
                                           {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
inline constexpr IID IID_IDirect3DRMDevice2{0x4516EC78, 0x8F20, 0x11D0,
                                            {0x9B, 0x6D, 0x00, 0x00, 0xC0, 0x78, 0x1B, 0xC3}};
inline constexpr IID IID_IDirect3DRMDevice3{0x549F498B, 0xBFEB, 0x11D1,
                                            {0x8E, 0xD8, 0x00, 0xA0, 0xC9, 0x67, 0xA4, 0x82}};
inline constexpr IID IID_IDirect3DRMViewport{0xEB16CB02, 0xD271, 0x11CE,
                                             {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
inline constexpr IID IID_IDirect3DRMViewport2{0x4A1B1BE6, 0xBFED, 0x11D1,
                                              {0x8E, 0xD8, 0x00, 0xA0, 0xC9, 0x67, 0xA4, 0x82}};
inline constexpr IID IID_IDirect3DRMFrame{0xEB16CB03, 0xD271, 0x11CE,
                                          {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
inline constexpr IID IID_IDirect3DRMFrame2{0xC3DFBD60, 0x3988, 0x11D0,
                                           {0x9E, 0xC2, 0x00, 0x00, 0xC0, 0x29, 0x1A, 0xC3}};
inline constexpr IID IID_IDirect3DRMFrame3{0xFF6B7F70, 0xA40E, 0x11D1,
                                           {0x91, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0x8E, 0x66}};
inline constexpr IID IID_IDirect3DRMUserVisual{0x59163DE0, 0x6D43, 0x11CF,
                                               {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};

// Types.
struct D3DRMVECTOR4D {
  // A viewport's Transform gives one of these for a three-component D3DVECTOR, and
  // InverseTransform takes one back. All four parts start at 0, w too, so code that builds a point
  // by hand has to set w itself, usually to 1.
  D3DVALUE x = 0, y = 0, z = 0, w = 0;
};
using D3DRMMATRIX4D = D3DVALUE[4][4];
// The scalar part s comes before the vector part v. With s left at its default of 0 the value is
// not the identity rotation, which needs s = 1 and v = (0, 0, 0).
struct D3DRMQUATERNION {
  D3DVALUE s = 0;
  D3DVECTOR v;
};
// The direction comes before the position, so a braced initialiser has to list them in that order;
// both have the same type, and a swap compiles.
struct D3DRMRAY {
  D3DVECTOR dvDir;
  D3DVECTOR dvPos;
};
struct D3DRMBOX {
  D3DVECTOR min;
  D3DVECTOR max;
};
struct D3DRMPALETTEENTRY {
  unsigned char red = 0, green = 0, blue = 0, flags = 0;
};
// Describes pixels that live elsewhere: buffer1, buffer2 and palette are plain pointers, nothing
// here frees them, and a copy of the struct shares them. Every field starts at 0 or nil.
// CreateTexture takes one by pointer, though the retained-mode object in D3DRM.cpp does not offer
// that call.
struct D3DRMIMAGE {
  int width = 0, height = 0;
  int aspectx = 0, aspecty = 0;
  int depth = 0;
  int rgb = 0;
  int bytes_per_line = 0;
  void* buffer1 = nullptr;
  void* buffer2 = nullptr;
  ULONG red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
  int palette_size = 0;
  D3DRMPALETTEENTRY* palette = nullptr;
};
struct D3DRMMATERIALOVERRIDE {
  // Set to the struct's own size, the DirectX way for a callee to tell which layout the caller was
  // built with. sizeof works here although the struct is still open, because default member
  // initialisers are compiled as if it were complete.
  DWORD dwSize = sizeof(D3DRMMATERIALOVERRIDE);
  DWORD dwFlags = 0;
  D3DCOLORVALUE dcDiffuse;
  D3DCOLORVALUE dcAmbient;
  D3DCOLORVALUE dcEmissive;
  D3DCOLORVALUE dcSpecular;
  D3DVALUE dvPower = 0;
  // Held without a count: copying or dropping the struct neither adds nor releases a reference.
  IUnknown* lpD3DRMTex = nullptr;
};

// No values are written in these enumerations, so position decides: AMBIENT is 0 and PARALLELPOINT
// is 4. The numbers cross the library boundary, so inserting or reordering names would change what
// existing callers mean. The int base fixes the size.
enum D3DRMLIGHTTYPE : int {
  D3DRMLIGHT_AMBIENT,
  D3DRMLIGHT_POINT,
  D3DRMLIGHT_SPOT,
  D3DRMLIGHT_DIRECTIONAL,
  D3DRMLIGHT_PARALLELPOINT
};
enum D3DRMTEXTUREQUALITY : int {
  D3DRMTEXTURE_NEAREST,
  D3DRMTEXTURE_LINEAR,
  D3DRMTEXTURE_MIPNEAREST,
  D3DRMTEXTURE_MIPLINEAR,
  D3DRMTEXTURE_LINEARMIPNEAREST,
  D3DRMTEXTURE_LINEARMIPLINEAR
};
enum D3DRMCOMBINETYPE : int { D3DRMCOMBINE_REPLACE, D3DRMCOMBINE_BEFORE, D3DRMCOMBINE_AFTER };
enum D3DRMWRAPTYPE : int {
  D3DRMWRAP_FLAT,
  D3DRMWRAP_CYLINDER,
  D3DRMWRAP_SPHERE,
  D3DRMWRAP_CHROME,
  D3DRMWRAP_SHEET,
  D3DRMWRAP_BOX
};
// The names pair up by number: 0 and 1 are perspective and orthographic, 2 and 3 the same two for
// right-handed coordinates. Bit 0 thus tells orthographic and bit 1 right-handed.
enum D3DRMPROJECTIONTYPE : int {
  D3DRMPROJECT_PERSPECTIVE,
  D3DRMPROJECT_ORTHOGRAPHIC,
  D3DRMPROJECT_RIGHTHANDPERSPECTIVE,
  D3DRMPROJECT_RIGHTHANDORTHOGRAPHIC
};
enum D3DRMXOFFORMAT : int { D3DRMXOF_BINARY, D3DRMXOF_COMPRESSED, D3DRMXOF_TEXT };
// The axes count down: Z is 0, Y is 1 and X is 2, so the number is not an index into x, y, z.
enum D3DRMFRAMECONSTRAINT : int { D3DRMCONSTRAIN_Z, D3DRMCONSTRAIN_Y, D3DRMCONSTRAIN_X };
// FROMMESH is the zero value here, while the z-buffer and sort modes below have FROMPARENT at 0; a
// zeroed mode therefore does not mean the same in all three.
enum D3DRMMATERIALMODE : int { D3DRMMATERIAL_FROMMESH, D3DRMMATERIAL_FROMPARENT, D3DRMMATERIAL_FROMFRAME };
enum D3DRMFOGMODE : int { D3DRMFOG_LINEAR, D3DRMFOG_EXPONENTIAL, D3DRMFOG_EXPONENTIALSQUARED };
enum D3DRMZBUFFERMODE : int { D3DRMZBUFFER_FROMPARENT, D3DRMZBUFFER_ENABLE, D3DRMZBUFFER_DISABLE };
enum D3DRMSORTMODE : int { D3DRMSORT_FROMPARENT, D3DRMSORT_NONE, D3DRMSORT_FRONTTOBACK, D3DRMSORT_BACKTOFRONT };
// Why a user visual's callback is called: may it be seen in the viewport
// (answer non-zero to be rendered), then render it.
enum D3DRMUSERVISUALREASON : int { D3DRMUSERVISUAL_CANSEE, D3DRMUSERVISUAL_RENDER };

// Render quality: shade mode + light mode + fill mode.
using D3DRMRENDERQUALITY = DWORD;
// A quality packs three fields into one word: shading in the low bits (0 to 2), light in bit 3 and
// fill in bits 6 and 7. The fields do not overlap, which is why adding them works like OR. Flat
// shading, light off and point fill are all 0, so they cannot be found by testing for a set bit;
// mask out the whole field and compare it with 0.
inline constexpr DWORD D3DRMSHADE_FLAT = 0;
inline constexpr DWORD D3DRMSHADE_GOURAUD = 1;
inline constexpr DWORD D3DRMSHADE_PHONG = 2;
inline constexpr DWORD D3DRMLIGHT_OFF = 0;
inline constexpr DWORD D3DRMLIGHT_ON = 8;
inline constexpr DWORD D3DRMFILL_POINTS = 0;
inline constexpr DWORD D3DRMFILL_WIREFRAME = 64;
inline constexpr DWORD D3DRMFILL_SOLID = 128;
// 0 + 0 + 64 = 64. In the same way UNLITFLAT is 128, FLAT is 0 + 8 + 128 = 136, GOURAUD 137 and
// PHONG 138.
inline constexpr D3DRMRENDERQUALITY D3DRMRENDER_WIREFRAME = D3DRMSHADE_FLAT + D3DRMLIGHT_OFF + D3DRMFILL_WIREFRAME;
inline constexpr D3DRMRENDERQUALITY D3DRMRENDER_UNLITFLAT = D3DRMSHADE_FLAT + D3DRMLIGHT_OFF + D3DRMFILL_SOLID;
inline constexpr D3DRMRENDERQUALITY D3DRMRENDER_FLAT = D3DRMSHADE_FLAT + D3DRMLIGHT_ON + D3DRMFILL_SOLID;
inline constexpr D3DRMRENDERQUALITY D3DRMRENDER_GOURAUD = D3DRMSHADE_GOURAUD + D3DRMLIGHT_ON + D3DRMFILL_SOLID;
inline constexpr D3DRMRENDERQUALITY D3DRMRENDER_PHONG = D3DRMSHADE_PHONG + D3DRMLIGHT_ON + D3DRMFILL_SOLID;

using D3DRMLOADOPTIONS = DWORD;
using D3DRMSAVEOPTIONS = DWORD;

// IDirect3DRMViewport2::Clear.
inline constexpr DWORD D3DRMCLEAR_TARGET = 0x00000001;
inline constexpr DWORD D3DRMCLEAR_ZBUFFER = 0x00000002;
inline constexpr DWORD D3DRMCLEAR_DIRTYRECTS = 0x00000004;
// 1 | 2 | 4 = 7. The first viewport version has no use for these flags, as its Clear takes no
// arguments.
inline constexpr DWORD D3DRMCLEAR_ALL = D3DRMCLEAR_TARGET | D3DRMCLEAR_ZBUFFER | D3DRMCLEAR_DIRTYRECTS;
// IDirect3DRM3::CreateDeviceFromSurface.
inline constexpr DWORD D3DRMDEVICE_NOZBUFFER = 0x00000001;

// Interfaces, their methods in the platform's order.
class IDirect3DRMObject;
// Callback types and interfaces name each other in a circle, so the classes are declared ahead.
// Pointers to them need no definition; converting one to a base pointer or calling through it
// does.
class IDirect3DRMDevice;
class IDirect3DRMDevice2;
class IDirect3DRMDevice3;
class IDirect3DRMViewport;
class IDirect3DRMViewport2;
class IDirect3DRMFrame;
class IDirect3DRMFrame2;
class IDirect3DRMFrame3;
class IDirect3DRMVisual;
class IDirect3DRMUserVisual;
// Interfaces that the stand-in names in its vtables but never makes.
class IDirect3DRMMesh;
// No class body follows for this group in the header, so with it alone their pointers can be
// passed and stored, but not called through or converted to IUnknown*.
class IDirect3DRMMeshBuilder;
class IDirect3DRMMeshBuilder2;
class IDirect3DRMMeshBuilder3;
class IDirect3DRMFace;
class IDirect3DRMFace2;
class IDirect3DRMAnimation;
class IDirect3DRMAnimation2;
class IDirect3DRMAnimationSet;
class IDirect3DRMAnimationSet2;
class IDirect3DRMTexture;
class IDirect3DRMTexture2;
class IDirect3DRMTexture3;
class IDirect3DRMLight;
class IDirect3DRMMaterial;
class IDirect3DRMMaterial2;
class IDirect3DRMWrap;
class IDirect3DRMShadow2;
class IDirect3DRMProgressiveMesh;
class IDirect3DRMClippedVisual;
class IDirect3DRMDeviceArray;
class IDirect3DRMViewportArray;
class IDirect3DRMFrameArray;
class IDirect3DRMVisualArray;
class IDirect3DRMLightArray;
class IDirect3DRMPickedArray;
class IDirect3DRMPicked2Array;

using D3DRMOBJECTCALLBACK = void (*)(IDirect3DRMObject* object, void* argument);
using D3DRMFRAMEMOVECALLBACK = void (*)(IDirect3DRMFrame* frame, void* argument, D3DVALUE delta);
using D3DRMFRAME3MOVECALLBACK = void (*)(IDirect3DRMFrame3* frame, void* argument, D3DVALUE delta);
using D3DRMUPDATECALLBACK = void (*)(IDirect3DRMDevice* device, void* argument, int count, D3DRECT* rects);
using D3DRMUSERVISUALCALLBACK = int (*)(IDirect3DRMUserVisual* visual, void* argument, D3DRMUSERVISUALREASON reason,
                                        IDirect3DRMDevice* device, IDirect3DRMViewport* viewport);
using D3DRMLOADCALLBACK = void (*)(IDirect3DRMObject* object, REFIID iid, void* argument);
using D3DRMLOADTEXTURECALLBACK = HRESULT (*)(char* name, void* argument, IDirect3DRMTexture** texture);
using D3DRMLOADTEXTURE3CALLBACK = HRESULT (*)(char* name, void* argument, IDirect3DRMTexture3** texture);

// What every retained-mode object answers: destroy callbacks (run when the
// object dies), a 32-bit word of the application's and a name.
class IDirect3DRMObject : public IUnknown {
public:
  virtual HRESULT Clone(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT AddDestroyCallback(D3DRMOBJECTCALLBACK callback, void* argument) = 0;
  virtual HRESULT DeleteDestroyCallback(D3DRMOBJECTCALLBACK callback, void* argument) = 0;
  virtual HRESULT SetAppData(DWORD data) = 0;
  // Gives the word itself and not an HRESULT, so there is no separate way to report an error; the
  // getters for widths, colours and modes below do the same.
  virtual DWORD GetAppData() = 0;
  virtual HRESULT SetName(const char* name) = 0;
  virtual HRESULT GetName(DWORD* size, char* name) = 0;
  virtual HRESULT GetClassName(DWORD* size, char* name) = 0;
};

// Adds no method, so its table is that of IDirect3DRMObject: 3 slots of IUnknown and 8 of the
// object, numbered 0 to 10. The type is what AddVisual of the first two frame versions accepts;
// the frame interfaces derive from it too, so a frame can be passed there as well.
class IDirect3DRMVisual : public IDirect3DRMObject {};

class IDirect3DRMUserVisual : public IDirect3DRMVisual {
public:
  virtual HRESULT Init(D3DRMUSERVISUALCALLBACK callback, void* argument) = 0;
};

// The methods of the first device version, which every version starts with,
// and the second version's additions, which the third repeats.
#define QK_D3DRM_DEVICE_METHODS \
  virtual HRESULT Init(ULONG width, ULONG height) = 0; \
  virtual HRESULT InitFromD3D(IDirect3D* d3d, IDirect3DDevice* d3dDevice) = 0; \
  virtual HRESULT InitFromClipper(IDirectDrawClipper* clipper, GUID* guid, int width, int height) = 0; \
  virtual HRESULT Update() = 0; \
  virtual HRESULT AddUpdateCallback(D3DRMUPDATECALLBACK callback, void* argument) = 0; \
  virtual HRESULT DeleteUpdateCallback(D3DRMUPDATECALLBACK callback, void* argument) = 0; \
  virtual HRESULT SetBufferCount(DWORD count) = 0; \
  virtual DWORD GetBufferCount() = 0; \
  virtual HRESULT SetDither(BOOL dither) = 0; \
  virtual HRESULT SetShades(DWORD shades) = 0; \
  virtual HRESULT SetQuality(D3DRMRENDERQUALITY quality) = 0; \
  virtual HRESULT SetTextureQuality(D3DRMTEXTUREQUALITY quality) = 0; \
  virtual HRESULT GetViewports(IDirect3DRMViewportArray** viewports) = 0; \
  virtual BOOL GetDither() = 0; \
  virtual DWORD GetShades() = 0; \
  virtual DWORD GetHeight() = 0; \
  virtual DWORD GetWidth() = 0; \
  virtual DWORD GetTrianglesDrawn() = 0; \
  virtual DWORD GetWireframeOptions() = 0; \
  virtual D3DRMRENDERQUALITY GetQuality() = 0; \
  virtual D3DCOLORMODEL GetColorModel() = 0; \
  virtual D3DRMTEXTUREQUALITY GetTextureQuality() = 0; \
  virtual HRESULT GetDirect3DDevice(IDirect3DDevice** d3dDevice) = 0;
// A macro and not a base class, because the third version needs the same slots without deriving
// from the second. The backslashes join the list into one line, so a // comment between the
// methods would swallow all that follows it.
#define QK_D3DRM_DEVICE2_METHODS \
  virtual HRESULT InitFromD3D2(IDirect3D2* d3d, IDirect3DDevice2* d3dDevice) = 0; \
  virtual HRESULT InitFromSurface(GUID* guid, IDirectDraw* ddraw, IDirectDrawSurface* surface) = 0; \
  virtual HRESULT SetRenderMode(DWORD flags) = 0; \
  virtual DWORD GetRenderMode() = 0; \
  virtual HRESULT GetDirect3DDevice2(IDirect3DDevice2** d3dDevice) = 0;

// After the 11 shared slots come 23 device methods, so Init is slot 11 and GetDirect3DDevice slot
// 33. GetHeight stands before GetWidth, the reverse of the viewport's table.
class IDirect3DRMDevice : public IDirect3DRMObject {
public:
  QK_D3DRM_DEVICE_METHODS
};

// Derives from the first version, so its pointer converts to IDirect3DRMDevice* without a query,
// and its own methods start at slot 34.
class IDirect3DRMDevice2 : public IDirect3DRMDevice {
public:
  QK_D3DRM_DEVICE2_METHODS
};

// Has the same methods in slots 0 to 38 as the second version but does not derive from it, so
// going from one to the other takes QueryInterface. A class that implements both still writes each
// shared method once: one override with the same signature fills the slots of all its bases.
class IDirect3DRMDevice3 : public IDirect3DRMObject {
public:
  QK_D3DRM_DEVICE_METHODS
  QK_D3DRM_DEVICE2_METHODS
  virtual HRESULT FindPreferredTextureFormat(DWORD bitDepths, DWORD flags, DDPIXELFORMAT* format) = 0;
  virtual HRESULT RenderStateChange(D3DRENDERSTATETYPE state, DWORD value, DWORD flags) = 0;
  virtual HRESULT LightStateChange(D3DLIGHTSTATETYPE state, DWORD value, DWORD flags) = 0;
  // The state class and the state are plain DWORDs here, unlike the typed enumerations of the two
  // methods above, so the compiler does not catch a swapped pair.
  virtual HRESULT GetStateChangeOptions(DWORD stateClass, DWORD state, DWORD* flags) = 0;
  virtual HRESULT SetStateChangeOptions(DWORD stateClass, DWORD state, DWORD flags) = 0;
};
#undef QK_D3DRM_DEVICE_METHODS
#undef QK_D3DRM_DEVICE2_METHODS

// The viewport methods of both versions, on their own device and frame types.
#define QK_D3DRM_VIEWPORT_METHODS(Device, Frame, ClearParameters) \
  virtual HRESULT Init(Device* device, Frame* camera, DWORD x, DWORD y, DWORD width, DWORD height) = 0; \
  virtual HRESULT Clear ClearParameters = 0; \
  virtual HRESULT Render(Frame* frame) = 0; \
  virtual HRESULT SetFront(D3DVALUE front) = 0; \
  virtual HRESULT SetBack(D3DVALUE back) = 0; \
  virtual HRESULT SetField(D3DVALUE field) = 0; \
  virtual HRESULT SetUniformScaling(BOOL uniform) = 0; \
  virtual HRESULT SetCamera(Frame* camera) = 0; \
  virtual HRESULT SetProjection(D3DRMPROJECTIONTYPE projection) = 0; \
  virtual HRESULT Transform(D3DRMVECTOR4D* destination, D3DVECTOR* source) = 0; \
  virtual HRESULT InverseTransform(D3DVECTOR* destination, D3DRMVECTOR4D* source) = 0; \
  virtual HRESULT Configure(LONG x, LONG y, DWORD width, DWORD height) = 0; \
  virtual HRESULT ForceUpdate(DWORD x1, DWORD y1, DWORD x2, DWORD y2) = 0; \
  virtual HRESULT SetPlane(D3DVALUE left, D3DVALUE right, D3DVALUE bottom, D3DVALUE top) = 0; \
  virtual HRESULT GetCamera(Frame** camera) = 0; \
  virtual HRESULT GetDevice(Device** device) = 0; \
  virtual HRESULT GetPlane(D3DVALUE* left, D3DVALUE* right, D3DVALUE* bottom, D3DVALUE* top) = 0; \
  virtual HRESULT Pick(LONG x, LONG y, IDirect3DRMPickedArray** visuals) = 0; \
  virtual BOOL GetUniformScaling() = 0; \
  virtual LONG GetX() = 0; \
  virtual LONG GetY() = 0; \
  virtual DWORD GetWidth() = 0; \
  virtual DWORD GetHeight() = 0; \
  virtual D3DVALUE GetField() = 0; \
  virtual D3DVALUE GetBack() = 0; \
  virtual D3DVALUE GetFront() = 0; \
  virtual D3DRMPROJECTIONTYPE GetProjection() = 0; \
  virtual HRESULT GetDirect3DViewport(IDirect3DViewport** viewport) = 0;

// The empty pair of parentheses is Clear's parameter list, which the macro sets straight after the
// name. The 28 methods of the macro take slots 11 to 38; the setters run front, back, field and
// the getters field, back, front.
class IDirect3DRMViewport : public IDirect3DRMObject {
public:
  QK_D3DRM_VIEWPORT_METHODS(IDirect3DRMDevice, IDirect3DRMFrame, ())
};

// A class that implements both versions has to write two overloads for methods that name a device
// or frame, such as Render and SetCamera, while SetFront and others with equal signatures need
// one.
class IDirect3DRMViewport2 : public IDirect3DRMObject {
public:
  QK_D3DRM_VIEWPORT_METHODS(IDirect3DRMDevice3, IDirect3DRMFrame3, (DWORD flags))
  virtual HRESULT TransformVectors(DWORD count, D3DRMVECTOR4D* destination, D3DVECTOR* source) = 0;
  // Destination comes before source, as in memcpy, and one count serves both arrays. The types
  // change sides against TransformVectors: four components in, three out.
  virtual HRESULT InverseTransformVectors(DWORD count, D3DVECTOR* destination, D3DRMVECTOR4D* source) = 0;
};
#undef QK_D3DRM_VIEWPORT_METHODS

// The frame methods that the first and third versions share, on their own
// frame, visual, texture, material and callback types; `Between` stands
// where the two differ in the middle of the table.
#define QK_D3DRM_FRAME_METHODS_START(Frame, Visual, Texture, MoveCallbackParameters, GetTransformParameters, \
                                     GetVisualsParameters) \
  virtual HRESULT AddChild(Frame* child) = 0; \
  virtual HRESULT AddLight(IDirect3DRMLight* light) = 0; \
  virtual HRESULT AddMoveCallback MoveCallbackParameters = 0; \
  virtual HRESULT AddTransform(D3DRMCOMBINETYPE combine, D3DRMMATRIX4D matrix) = 0; \
  virtual HRESULT AddTranslation(D3DRMCOMBINETYPE combine, D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0; \
  virtual HRESULT AddScale(D3DRMCOMBINETYPE combine, D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) = 0; \
  virtual HRESULT AddRotation(D3DRMCOMBINETYPE combine, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) = 0; \
  virtual HRESULT AddVisual(Visual* visual) = 0; \
  virtual HRESULT GetChildren(IDirect3DRMFrameArray** children) = 0; \
  virtual D3DCOLOR GetColor() = 0; \
  virtual HRESULT GetLights(IDirect3DRMLightArray** lights) = 0; \
  virtual D3DRMMATERIALMODE GetMaterialMode() = 0; \
  virtual HRESULT GetParent(Frame** parent) = 0; \
  virtual HRESULT GetPosition(Frame* reference, D3DVECTOR* position) = 0; \
  virtual HRESULT GetRotation(Frame* reference, D3DVECTOR* axis, D3DVALUE* theta) = 0; \
  virtual HRESULT GetScene(Frame** scene) = 0; \
  virtual D3DRMSORTMODE GetSortMode() = 0; \
  virtual HRESULT GetTexture(Texture** texture) = 0; \
  virtual HRESULT GetTransform GetTransformParameters = 0; \
  virtual HRESULT GetVelocity(Frame* reference, D3DVECTOR* velocity, BOOL withRotation) = 0; \
  virtual HRESULT GetOrientation(Frame* reference, D3DVECTOR* direction, D3DVECTOR* up) = 0; \
  virtual HRESULT GetVisuals GetVisualsParameters = 0;

// The list is cut in three because the first version has GetTextureTopology before this part and
// SetTextureTopology after it, and the third has neither. InverseTransform is therefore slot 34 in
// IDirect3DRMFrame and 33 in IDirect3DRMFrame3. The callback types of Load and DeleteMoveCallback
// are macro arguments, since the two versions use different ones.
#define QK_D3DRM_FRAME_METHODS_MIDDLE(Frame, Visual, Texture, LoadCallback, MoveCallback) \
  virtual HRESULT InverseTransform(D3DVECTOR* destination, D3DVECTOR* source) = 0; \
  virtual HRESULT Load(void* source, void* name, D3DRMLOADOPTIONS flags, LoadCallback callback, void* argument) = 0; \
  virtual HRESULT LookAt(Frame* target, Frame* reference, D3DRMFRAMECONSTRAINT constraint) = 0; \
  virtual HRESULT Move(D3DVALUE delta) = 0; \
  virtual HRESULT DeleteChild(Frame* child) = 0; \
  virtual HRESULT DeleteLight(IDirect3DRMLight* light) = 0; \
  virtual HRESULT DeleteMoveCallback(MoveCallback callback, void* argument) = 0; \
  virtual HRESULT DeleteVisual(Visual* visual) = 0; \
  virtual D3DCOLOR GetSceneBackground() = 0; \
  virtual HRESULT GetSceneBackgroundDepth(IDirectDrawSurface** surface) = 0; \
  virtual D3DCOLOR GetSceneFogColor() = 0; \
  virtual BOOL GetSceneFogEnable() = 0; \
  virtual D3DRMFOGMODE GetSceneFogMode() = 0; \
  virtual HRESULT GetSceneFogParams(D3DVALUE* start, D3DVALUE* end, D3DVALUE* density) = 0; \
  virtual HRESULT SetSceneBackground(D3DCOLOR color) = 0; \
  virtual HRESULT SetSceneBackgroundRGB(D3DVALUE red, D3DVALUE green, D3DVALUE blue) = 0; \
  virtual HRESULT SetSceneBackgroundDepth(IDirectDrawSurface* surface) = 0; \
  virtual HRESULT SetSceneBackgroundImage(Texture* texture) = 0; \
  virtual HRESULT SetSceneFogEnable(BOOL enable) = 0; \
  virtual HRESULT SetSceneFogColor(D3DCOLOR color) = 0; \
  virtual HRESULT SetSceneFogMode(D3DRMFOGMODE mode) = 0; \
  virtual HRESULT SetSceneFogParams(D3DVALUE start, D3DVALUE end, D3DVALUE density) = 0; \
  virtual HRESULT SetColor(D3DCOLOR color) = 0; \
  virtual HRESULT SetColorRGB(D3DVALUE red, D3DVALUE green, D3DVALUE blue) = 0; \
  virtual D3DRMZBUFFERMODE GetZbufferMode() = 0; \
  virtual HRESULT SetMaterialMode(D3DRMMATERIALMODE mode) = 0; \
  virtual HRESULT SetOrientation(Frame* reference, D3DVALUE dx, D3DVALUE dy, D3DVALUE dz, D3DVALUE ux, D3DVALUE uy, \
                                 D3DVALUE uz) = 0; \
  virtual HRESULT SetPosition(Frame* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0; \
  virtual HRESULT SetRotation(Frame* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) = 0; \
  virtual HRESULT SetSortMode(D3DRMSORTMODE mode) = 0; \
  virtual HRESULT SetTexture(Texture* texture) = 0;

// The last three shared methods, kept apart so that the first version can put SetTextureTopology
// in front of them.
#define QK_D3DRM_FRAME_METHODS_END(Frame) \
  virtual HRESULT SetVelocity(Frame* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, BOOL withRotation) = 0; \
  virtual HRESULT SetZbufferMode(D3DRMZBUFFERMODE mode) = 0; \
  virtual HRESULT Transform(D3DVECTOR* destination, D3DVECTOR* source) = 0;

// The second and third versions' additions, on their own frame and material types.
#define QK_D3DRM_FRAME_METHODS_BOX(Frame, Material) \
  virtual HRESULT GetBox(D3DRMBOX* box) = 0; \
  virtual BOOL GetBoxEnable() = 0; \
  virtual HRESULT GetAxes(D3DVECTOR* direction, D3DVECTOR* up) = 0; \
  virtual HRESULT GetMaterial(Material** material) = 0; \
  virtual BOOL GetInheritAxes() = 0; \
  virtual HRESULT GetHierarchyBox(D3DRMBOX* box) = 0; \
  virtual HRESULT SetBox(D3DRMBOX* box) = 0; \
  virtual HRESULT SetBoxEnable(BOOL enable) = 0; \
  virtual HRESULT SetAxes(D3DVALUE dx, D3DVALUE dy, D3DVALUE dz, D3DVALUE ux, D3DVALUE uy, D3DVALUE uz) = 0; \
  virtual HRESULT SetInheritAxes(BOOL inheritFromParent) = 0; \
  virtual HRESULT SetMaterial(Material* material) = 0; \
  virtual HRESULT SetQuaternion(Frame* reference, D3DRMQUATERNION* quaternion) = 0; \
  virtual HRESULT RayPick(Frame* reference, D3DRMRAY* ray, DWORD flags, IDirect3DRMPicked2Array** visuals) = 0; \
  virtual HRESULT Save(const char* fileName, D3DRMXOFFORMAT format, D3DRMSAVEOPTIONS flags) = 0;

// D3DRMMATRIX4D is an array type, so as a parameter it decays to a pointer: AddTransform is given
// the caller's own matrix, not a copy, and GetTransform can write into it.
class IDirect3DRMFrame : public IDirect3DRMVisual {
public:
  QK_D3DRM_FRAME_METHODS_START(IDirect3DRMFrame, IDirect3DRMVisual, IDirect3DRMTexture,
                               (D3DRMFRAMEMOVECALLBACK callback, void* argument), (D3DRMMATRIX4D matrix),
                               (IDirect3DRMVisualArray * *visuals))
  virtual HRESULT GetTextureTopology(BOOL* wrapU, BOOL* wrapV) = 0;
  QK_D3DRM_FRAME_METHODS_MIDDLE(IDirect3DRMFrame, IDirect3DRMVisual, IDirect3DRMTexture, D3DRMLOADTEXTURECALLBACK,
                                D3DRMFRAMEMOVECALLBACK)
  virtual HRESULT SetTextureTopology(BOOL wrapU, BOOL wrapV) = 0;
  QK_D3DRM_FRAME_METHODS_END(IDirect3DRMFrame)
};

class IDirect3DRMFrame2 : public IDirect3DRMFrame {
public:
  // The first version's AddMoveCallback has no flags, and its slot has to stay as it is, so the
  // flags come in a method of their own. The third version puts them into AddMoveCallback itself.
  virtual HRESULT AddMoveCallback2(D3DRMFRAMEMOVECALLBACK callback, void* argument, DWORD flags) = 0;
  // Reference frames stay of type IDirect3DRMFrame here, to which an IDirect3DRMFrame2* converts.
  // GetBox is slot 70 in this class and 67 in the third version, which lacks the two texture
  // topology methods and AddMoveCallback2.
  QK_D3DRM_FRAME_METHODS_BOX(IDirect3DRMFrame, IDirect3DRMMaterial)
};

// Does not derive from the earlier versions: move callbacks, textures and reference frames have
// types of their own, visuals are plain IUnknown, GetTransform takes a reference frame, and
// GetVisuals has a count and an array of pointers instead of giving an array object.
class IDirect3DRMFrame3 : public IDirect3DRMVisual {
public:
  QK_D3DRM_FRAME_METHODS_START(IDirect3DRMFrame3, IUnknown, IDirect3DRMTexture3,
                               (D3DRMFRAME3MOVECALLBACK callback, void* argument, DWORD flags),
                               (IDirect3DRMFrame3 * reference, D3DRMMATRIX4D matrix),
                               (DWORD * count, IUnknown** visuals))
  QK_D3DRM_FRAME_METHODS_MIDDLE(IDirect3DRMFrame3, IUnknown, IDirect3DRMTexture3, D3DRMLOADTEXTURE3CALLBACK,
                                D3DRMFRAME3MOVECALLBACK)
  QK_D3DRM_FRAME_METHODS_END(IDirect3DRMFrame3)
  QK_D3DRM_FRAME_METHODS_BOX(IDirect3DRMFrame3, IDirect3DRMMaterial2)
  virtual HRESULT TransformVectors(IDirect3DRMFrame3* reference, DWORD count, D3DVECTOR* destination,
                                   D3DVECTOR* source) = 0;
  virtual HRESULT InverseTransformVectors(IDirect3DRMFrame3* reference, DWORD count, D3DVECTOR* destination,
                                          D3DVECTOR* source) = 0;
  virtual HRESULT SetTraversalOptions(DWORD flags) = 0;
  virtual HRESULT GetTraversalOptions(DWORD* flags) = 0;
  virtual HRESULT SetSceneFogMethod(DWORD flags) = 0;
  virtual HRESULT GetSceneFogMethod(DWORD* flags) = 0;
  // `override` is an ordinary parameter name here: C++ gives the word its special meaning only
  // after a member function's declarator.
  virtual HRESULT SetMaterialOverride(D3DRMMATERIALOVERRIDE* override) = 0;
  virtual HRESULT GetMaterialOverride(D3DRMMATERIALOVERRIDE* override) = 0;
};
#undef QK_D3DRM_FRAME_METHODS_START
#undef QK_D3DRM_FRAME_METHODS_MIDDLE
#undef QK_D3DRM_FRAME_METHODS_END
#undef QK_D3DRM_FRAME_METHODS_BOX

// The methods of the three retained-mode object versions, on their own
// types; each parenthesised argument is a parameter list.
#define QK_D3DRM_METHODS(Frame, NewFrame, MeshBuilder, Face, Animation, AnimationSet, Texture, Material, Device, D3D, \
                         D3DDevice, FromSurfaceParameters, ShadowParameters, ViewportDevice, Viewport, \
                         FromResourceParameters) \
  virtual HRESULT CreateObject(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out) = 0; \
  virtual HRESULT CreateFrame(Frame* parent, NewFrame** frame) = 0; \
  virtual HRESULT CreateMesh(IDirect3DRMMesh** mesh) = 0; \
  virtual HRESULT CreateMeshBuilder(MeshBuilder** builder) = 0; \
  virtual HRESULT CreateFace(Face** face) = 0; \
  virtual HRESULT CreateAnimation(Animation** animation) = 0; \
  virtual HRESULT CreateAnimationSet(AnimationSet** set) = 0; \
  virtual HRESULT CreateTexture(D3DRMIMAGE* image, Texture** texture) = 0; \
  virtual HRESULT CreateLight(D3DRMLIGHTTYPE type, D3DCOLOR color, IDirect3DRMLight** light) = 0; \
  virtual HRESULT CreateLightRGB(D3DRMLIGHTTYPE type, D3DVALUE red, D3DVALUE green, D3DVALUE blue, \
                                 IDirect3DRMLight** light) = 0; \
  virtual HRESULT CreateMaterial(D3DVALUE power, Material** material) = 0; \
  virtual HRESULT CreateDevice(DWORD width, DWORD height, Device** device) = 0; \
  virtual HRESULT CreateDeviceFromSurface FromSurfaceParameters = 0; \
  virtual HRESULT CreateDeviceFromD3D(D3D* d3d, D3DDevice* d3dDevice, Device** device) = 0; \
  virtual HRESULT CreateDeviceFromClipper(IDirectDrawClipper* clipper, GUID* guid, int width, int height, \
                                          Device** device) = 0; \
  virtual HRESULT CreateTextureFromSurface(IDirectDrawSurface* surface, Texture** texture) = 0; \
  virtual HRESULT CreateShadow ShadowParameters = 0; \
  virtual HRESULT CreateViewport(ViewportDevice* device, Frame* camera, DWORD x, DWORD y, DWORD width, DWORD height, \
                                 Viewport** viewport) = 0; \
  virtual HRESULT CreateWrap(D3DRMWRAPTYPE type, Frame* reference, D3DVALUE ox, D3DVALUE oy, D3DVALUE oz, \
                             D3DVALUE dx, D3DVALUE dy, D3DVALUE dz, D3DVALUE ux, D3DVALUE uy, D3DVALUE uz, \
                             D3DVALUE ou, D3DVALUE ov, D3DVALUE su, D3DVALUE sv, IDirect3DRMWrap** wrap) = 0; \
  virtual HRESULT CreateUserVisual(D3DRMUSERVISUALCALLBACK callback, void* argument, \
                                   IDirect3DRMUserVisual** visual) = 0; \
  virtual HRESULT LoadTexture(const char* fileName, Texture** texture) = 0; \
  virtual HRESULT LoadTextureFromResource FromResourceParameters = 0; \
  virtual HRESULT SetSearchPath(const char* path) = 0; \
  virtual HRESULT AddSearchPath(const char* path) = 0; \
  virtual HRESULT GetSearchPath(DWORD* size, char* path) = 0; \
  virtual HRESULT SetDefaultTextureColors(DWORD colors) = 0; \
  virtual HRESULT SetDefaultTextureShades(DWORD shades) = 0; \
  virtual HRESULT GetDevices(IDirect3DRMDeviceArray** devices) = 0; \
  virtual HRESULT GetNamedObject(const char* name, IDirect3DRMObject** object) = 0; \
  virtual HRESULT EnumerateObjects(D3DRMOBJECTCALLBACK callback, void* argument) = 0; \
  virtual HRESULT Load(void* source, void* objectId, IID** iids, DWORD iidCount, D3DRMLOADOPTIONS flags, \
                       D3DRMLOADCALLBACK loadCallback, void* loadArgument, \
                       D3DRMLOADTEXTURECALLBACK loadTextureCallback, void* loadTextureArgument, Frame* parent) = 0; \
  virtual HRESULT Tick(D3DVALUE delta) = 0;

// The retained-mode object, the library's way into everything else.
class IDirect3DRM : public IUnknown {
public:
  // Frame and NewFrame are the same type in this version; they are separate macro parameters
  // because the second version needs them to differ. The lists in parentheses are pasted whole
  // behind the method names, and the parentheses keep their commas from splitting the macro's
  // arguments.
  QK_D3DRM_METHODS(IDirect3DRMFrame, IDirect3DRMFrame, IDirect3DRMMeshBuilder, IDirect3DRMFace, IDirect3DRMAnimation,
                   IDirect3DRMAnimationSet, IDirect3DRMTexture, IDirect3DRMMaterial, IDirect3DRMDevice, IDirect3D,
                   IDirect3DDevice,
                   (GUID * guid, IDirectDraw* ddraw, IDirectDrawSurface* surface, IDirect3DRMDevice** device),
                   (IDirect3DRMVisual * visual, IDirect3DRMLight* light, D3DVALUE px, D3DVALUE py, D3DVALUE pz,
                    D3DVALUE nx, D3DVALUE ny, D3DVALUE nz, IDirect3DRMVisual** shadow),
                   IDirect3DRMDevice, IDirect3DRMViewport, (HRSRC resource, IDirect3DRMTexture** texture))
};

class IDirect3DRM2 : public IUnknown {
public:
  // Takes first-version frames as parents but gives IDirect3DRMFrame2. CreateViewport has the same
  // types as in the first version, and a second-version device can be passed to it, because
  // IDirect3DRMDevice2 derives from IDirect3DRMDevice.
  QK_D3DRM_METHODS(IDirect3DRMFrame, IDirect3DRMFrame2, IDirect3DRMMeshBuilder2, IDirect3DRMFace,
                   IDirect3DRMAnimation, IDirect3DRMAnimationSet, IDirect3DRMTexture2, IDirect3DRMMaterial,
                   IDirect3DRMDevice2, IDirect3D2, IDirect3DDevice2,
                   (GUID * guid, IDirectDraw* ddraw, IDirectDrawSurface* surface, IDirect3DRMDevice2** device),
                   (IDirect3DRMVisual * visual, IDirect3DRMLight* light, D3DVALUE px, D3DVALUE py, D3DVALUE pz,
                    D3DVALUE nx, D3DVALUE ny, D3DVALUE nz, IDirect3DRMVisual** shadow),
                   IDirect3DRMDevice, IDirect3DRMViewport,
                   (HMODULE module, const char* name, const char* type, IDirect3DRMTexture2** texture))
  virtual HRESULT CreateProgressiveMesh(IDirect3DRMProgressiveMesh** mesh) = 0;
};

// The three versions each derive from IUnknown directly, so moving between them takes
// QueryInterface. The shared list fills slots 3 to 34, CreateProgressiveMesh is slot 35 here and
// in IDirect3DRM2, and the five methods after it are found in this version alone.
class IDirect3DRM3 : public IUnknown {
public:
  // Here the parent frame, the camera, and the device given to CreateViewport must all be
  // third-version interfaces, and CreateDeviceFromSurface gains a flags word before the result
  // slot.
  QK_D3DRM_METHODS(IDirect3DRMFrame3, IDirect3DRMFrame3, IDirect3DRMMeshBuilder3, IDirect3DRMFace2,
                   IDirect3DRMAnimation2, IDirect3DRMAnimationSet2, IDirect3DRMTexture3, IDirect3DRMMaterial2,
                   IDirect3DRMDevice3, IDirect3D2, IDirect3DDevice2,
                   (GUID * guid, IDirectDraw* ddraw, IDirectDrawSurface* surface, DWORD flags,
                    IDirect3DRMDevice3** device),
                   (IUnknown * object, IDirect3DRMLight* light, D3DVALUE px, D3DVALUE py, D3DVALUE pz, D3DVALUE nx,
                    D3DVALUE ny, D3DVALUE nz, IDirect3DRMShadow2** shadow),
                   IDirect3DRMDevice3, IDirect3DRMViewport2,
                   (HMODULE module, const char* name, const char* type, IDirect3DRMTexture3** texture))
  virtual HRESULT CreateProgressiveMesh(IDirect3DRMProgressiveMesh** mesh) = 0;
  virtual HRESULT RegisterClient(REFGUID guid, DWORD* id) = 0;
  virtual HRESULT UnregisterClient(REFGUID guid) = 0;
  virtual HRESULT CreateClippedVisual(IDirect3DRMVisual* visual, IDirect3DRMClippedVisual** clipped) = 0;
  virtual HRESULT SetOptions(DWORD flags) = 0;
  virtual HRESULT GetOptions(DWORD* flags) = 0;
};
#undef QK_D3DRM_METHODS

using LPDIRECT3DRM = IDirect3DRM*;
using LPDIRECT3DRM2 = IDirect3DRM2*;
using LPDIRECT3DRM3 = IDirect3DRM3*;
using LPDIRECT3DRMDEVICE = IDirect3DRMDevice*;
using LPDIRECT3DRMDEVICE2 = IDirect3DRMDevice2*;
using LPDIRECT3DRMDEVICE3 = IDirect3DRMDevice3*;
using LPDIRECT3DRMFRAME = IDirect3DRMFrame*;
using LPDIRECT3DRMFRAME2 = IDirect3DRMFrame2*;
using LPDIRECT3DRMFRAME3 = IDirect3DRMFrame3*;
using LPDIRECT3DRMVIEWPORT = IDirect3DRMViewport*;
using LPDIRECT3DRMVIEWPORT2 = IDirect3DRMViewport2*;
using LPDIRECT3DRMUSERVISUAL = IDirect3DRMUserVisual*;

// The library's entry point, looked up by name in "D3DRM.dll".
using TDirect3DRMCreate = HRESULT (*)(IDirect3DRM** d3drm);
