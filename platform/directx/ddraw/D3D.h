/*
 * Declares the types through which a program and the Direct3D objects talk: an IDirect3D interface
 * enumerates devices and the later versions make one on a surface; the device takes states,
 * transforms and vertices. Abilities travel as caps bits in description records, settings as
 * numbered states with DWORD values, and vertices as raw memory whose layout a vertex type or
 * format code names. Numeric values, field order and method order are a binary contract with
 * callers, so additions must not shift what exists. Records that have a dwSize start with it set.
 */
#pragma once
// Direct3D immediate mode: result codes, identifiers, records, states, caps
// and interfaces, the methods in the platform's vtable order.
//
// The records keep their native layout; those holding pointers are larger
// than on 32-bit Windows, and every size field is set from sizeof.

#include "platform/directx/ddraw/DDraw.h"

// S_OK is 0, which is what lets callers write `if (HRESULT r = ...) return r;` to pass on anything
// else.
inline constexpr HRESULT D3D_OK = S_OK;
inline constexpr HRESULT D3DERR_BADMAJORVERSION = MakeDDHResult(700);
inline constexpr HRESULT D3DERR_BADMINORVERSION = MakeDDHResult(701);
// CreateDevice gives this when the driver's device list does not hold the GUID asked for, which
// includes a hardware device on a driver without 3D.
inline constexpr HRESULT D3DERR_INVALID_DEVICE = MakeDDHResult(705);
inline constexpr HRESULT D3DERR_INITFAILED = MakeDDHResult(706);
inline constexpr HRESULT D3DERR_DEVICEAGGREGATED = MakeDDHResult(707);
inline constexpr HRESULT D3DERR_EXECUTE_CREATE_FAILED = MakeDDHResult(710);
inline constexpr HRESULT D3DERR_EXECUTE_DESTROY_FAILED = MakeDDHResult(711);
inline constexpr HRESULT D3DERR_EXECUTE_LOCK_FAILED = MakeDDHResult(712);
inline constexpr HRESULT D3DERR_EXECUTE_UNLOCK_FAILED = MakeDDHResult(713);
inline constexpr HRESULT D3DERR_EXECUTE_LOCKED = MakeDDHResult(714);
inline constexpr HRESULT D3DERR_EXECUTE_NOT_LOCKED = MakeDDHResult(715);
inline constexpr HRESULT D3DERR_EXECUTE_FAILED = MakeDDHResult(716);
inline constexpr HRESULT D3DERR_EXECUTE_CLIPPED_FAILED = MakeDDHResult(717);
inline constexpr HRESULT D3DERR_TEXTURE_NO_SUPPORT = MakeDDHResult(720);
inline constexpr HRESULT D3DERR_TEXTURE_CREATE_FAILED = MakeDDHResult(721);
inline constexpr HRESULT D3DERR_TEXTURE_DESTROY_FAILED = MakeDDHResult(722);
inline constexpr HRESULT D3DERR_TEXTURE_LOCK_FAILED = MakeDDHResult(723);
inline constexpr HRESULT D3DERR_TEXTURE_UNLOCK_FAILED = MakeDDHResult(724);
inline constexpr HRESULT D3DERR_TEXTURE_LOAD_FAILED = MakeDDHResult(725);
inline constexpr HRESULT D3DERR_TEXTURE_SWAP_FAILED = MakeDDHResult(726);
inline constexpr HRESULT D3DERR_TEXTURE_LOCKED = MakeDDHResult(727);
inline constexpr HRESULT D3DERR_TEXTURE_NOT_LOCKED = MakeDDHResult(728);
inline constexpr HRESULT D3DERR_TEXTURE_GETSURF_FAILED = MakeDDHResult(729);
inline constexpr HRESULT D3DERR_MATRIX_CREATE_FAILED = MakeDDHResult(730);
inline constexpr HRESULT D3DERR_MATRIX_DESTROY_FAILED = MakeDDHResult(731);
inline constexpr HRESULT D3DERR_MATRIX_SETDATA_FAILED = MakeDDHResult(732);
inline constexpr HRESULT D3DERR_MATRIX_GETDATA_FAILED = MakeDDHResult(733);
inline constexpr HRESULT D3DERR_SETVIEWPORTDATA_FAILED = MakeDDHResult(734);
inline constexpr HRESULT D3DERR_INVALIDCURRENTVIEWPORT = MakeDDHResult(735);
inline constexpr HRESULT D3DERR_INVALIDPRIMITIVETYPE = MakeDDHResult(736);
inline constexpr HRESULT D3DERR_INVALIDVERTEXTYPE = MakeDDHResult(737);
inline constexpr HRESULT D3DERR_TEXTURE_BADSIZE = MakeDDHResult(738);
inline constexpr HRESULT D3DERR_INVALIDRAMPTEXTURE = MakeDDHResult(739);
inline constexpr HRESULT D3DERR_MATERIAL_CREATE_FAILED = MakeDDHResult(740);
inline constexpr HRESULT D3DERR_MATERIAL_DESTROY_FAILED = MakeDDHResult(741);
inline constexpr HRESULT D3DERR_MATERIAL_SETDATA_FAILED = MakeDDHResult(742);
inline constexpr HRESULT D3DERR_MATERIAL_GETDATA_FAILED = MakeDDHResult(743);
inline constexpr HRESULT D3DERR_INVALIDPALETTE = MakeDDHResult(744);
inline constexpr HRESULT D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY = MakeDDHResult(745);
inline constexpr HRESULT D3DERR_ZBUFF_NEEDS_VIDEOMEMORY = MakeDDHResult(746);
// Returned when a hardware device is asked for on a target lacking DDSCAPS_VIDEOMEMORY. Software
// devices skip that test, so the same surface can still serve them.
inline constexpr HRESULT D3DERR_SURFACENOTINVIDMEM = MakeDDHResult(747);
inline constexpr HRESULT D3DERR_LIGHT_SET_FAILED = MakeDDHResult(750);
inline constexpr HRESULT D3DERR_LIGHTHASVIEWPORT = MakeDDHResult(751);
inline constexpr HRESULT D3DERR_LIGHTNOTINTHISVIEWPORT = MakeDDHResult(752);
// This code and the next are the two ways to break the pairing of BeginScene and EndScene: a
// second begin without an end, and an end without a begin.
inline constexpr HRESULT D3DERR_SCENE_IN_SCENE = MakeDDHResult(760);
inline constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = MakeDDHResult(761);
inline constexpr HRESULT D3DERR_SCENE_BEGIN_FAILED = MakeDDHResult(762);
inline constexpr HRESULT D3DERR_SCENE_END_FAILED = MakeDDHResult(763);
inline constexpr HRESULT D3DERR_INBEGIN = MakeDDHResult(770);
inline constexpr HRESULT D3DERR_NOTINBEGIN = MakeDDHResult(771);
inline constexpr HRESULT D3DERR_NOVIEWPORTS = MakeDDHResult(772);
inline constexpr HRESULT D3DERR_VIEWPORTDATANOTSET = MakeDDHResult(773);
inline constexpr HRESULT D3DERR_VIEWPORTHASNODEVICE = MakeDDHResult(774);
inline constexpr HRESULT D3DERR_NOCURRENTVIEWPORT = MakeDDHResult(775);
// The numbering jumps from the 700s to 2048 and up here; the gaps in both ranges belong to the
// numbering and must not be closed up.
inline constexpr HRESULT D3DERR_INVALIDVERTEXFORMAT = MakeDDHResult(2048);
inline constexpr HRESULT D3DERR_COLORKEYATTACHED = MakeDDHResult(2050);
inline constexpr HRESULT D3DERR_ZBUFFER_NOTPRESENT = MakeDDHResult(2070);
inline constexpr HRESULT D3DERR_STENCILBUFFER_NOTPRESENT = MakeDDHResult(2071);
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeDDHResult(2072);

// Enumeration callbacks answer these.
inline constexpr HRESULT D3DENUMRET_CANCEL = DDENUMRET_CANCEL;
// The enumerations in D3D.cpp compare the answer with D3DENUMRET_CANCEL alone, so they go on after
// this value and after any other that is not the cancel code.
inline constexpr HRESULT D3DENUMRET_OK = DDENUMRET_OK;

// ---------------------------------------------------------------------------
// Identifiers.

inline constexpr IID IID_IDirect3D{0x3BBA0080, 0x2421, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
// The four Direct3D interfaces each derive straight from IUnknown, so a pointer to one cannot be
// cast to another; QueryInterface with one of these identifiers is the way across.
inline constexpr IID IID_IDirect3D2{0x6AAE1EC1, 0x662A, 0x11D0, {0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A}};
inline constexpr IID IID_IDirect3D3{0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}};
// TDirectDrawObject refuses this one with E_NOINTERFACE unless its FDirectX7 flag is set.
inline constexpr IID IID_IDirect3D7{0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};

// The devices: what CreateDevice is given and EnumDevices reports.
inline constexpr GUID IID_IDirect3DRampDevice{0xF2086B20, 0x259F, 0x11CF,
                                              {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
// Marked as software in the default list, and the only default device that lists DDBD_8 among its
// render depths.
inline constexpr GUID IID_IDirect3DRGBDevice{0xA4665C60, 0x2673, 0x11CF,
                                             {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
// The default list has this as its one hardware device. It disappears from enumeration, and
// CreateDevice refuses it, when the driver is described without 3D.
inline constexpr GUID IID_IDirect3DHALDevice{0x84E63DE0, 0x46AA, 0x11CF,
                                             {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
// Not in the default list, so CreateDevice answers D3DERR_INVALID_DEVICE for it unless a test hook
// adds a device with this GUID. The same holds for the ramp, TnL and null devices.
inline constexpr GUID IID_IDirect3DMMXDevice{0x881949A1, 0xD6F3, 0x11D0,
                                             {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr GUID IID_IDirect3DRefDevice{0x50936643, 0x13E9, 0x11D1,
                                             {0x89, 0xAA, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr GUID IID_IDirect3DTnLHalDevice{0xF5049E78, 0x4861, 0x11D2,
                                                {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr GUID IID_IDirect3DNullDevice{0x8767DF22, 0xBACC, 0x11D1,
                                              {0x89, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};

// From here on the identifiers name interfaces for QueryInterface. Those above with "Device" in
// their names pick a kind of rasteriser for CreateDevice, so the two groups are not
// interchangeable despite the common prefix.
inline constexpr IID IID_IDirect3DDevice{0x64108800, 0x957D, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DDevice2{0x93281501, 0x8CF8, 0x11D0,
                                          {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DDevice3{0xB0AB3B60, 0x33D7, 0x11D1,
                                          {0xA9, 0x81, 0x00, 0xC0, 0x4F, 0xD7, 0xB1, 0x74}};
inline constexpr IID IID_IDirect3DDevice7{0xF5049E79, 0x4861, 0x11D2,
                                          {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
inline constexpr IID IID_IDirect3DTexture{0x2CDCD9E0, 0x25A0, 0x11CF,
                                          {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr IID IID_IDirect3DTexture2{0x93281502, 0x8CF8, 0x11D0,
                                           {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
// The light, material, execute buffer and vertex buffer identifiers have only forward-declared
// classes behind them in this header.
inline constexpr IID IID_IDirect3DLight{0x4417C142, 0x33AD, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr IID IID_IDirect3DMaterial{0x4417C144, 0x33AD, 0x11CF,
                                           {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr IID IID_IDirect3DMaterial2{0x93281503, 0x8CF8, 0x11D0,
                                            {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DMaterial3{0xCA9C46F4, 0xD3C5, 0x11D1,
                                            {0xB7, 0x5A, 0x00, 0x60, 0x08, 0x52, 0xB3, 0x12}};
inline constexpr IID IID_IDirect3DExecuteBuffer{0x4417C145, 0x33AD, 0x11CF,
                                                {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr IID IID_IDirect3DViewport{0x4417C146, 0x33AD, 0x11CF,
                                           {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
inline constexpr IID IID_IDirect3DViewport2{0x93281500, 0x8CF8, 0x11D0,
                                            {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
inline constexpr IID IID_IDirect3DViewport3{0xB0AB3B61, 0x33D7, 0x11D1,
                                            {0xA9, 0x81, 0x00, 0xC0, 0x4F, 0xD7, 0xB1, 0x74}};
inline constexpr IID IID_IDirect3DVertexBuffer{0x7A503555, 0x4A83, 0x11D1,
                                               {0xA5, 0xDB, 0x00, 0xA0, 0xC9, 0x03, 0x67, 0xF8}};
inline constexpr IID IID_IDirect3DVertexBuffer7{0xF5049E7D, 0x4861, 0x11D2,
                                                {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};

// ---------------------------------------------------------------------------
// Values, colours and vertices.

using D3DVALUE = float;
using D3DCOLOR = DWORD;  // 0xAARRGGBB
using D3DFIXED = LONG;
using D3DMATERIALHANDLE = DWORD;
using D3DTEXTUREHANDLE = DWORD;
using D3DMATRIXHANDLE = DWORD;

// Colour models of a device.
using D3DCOLORMODEL = DWORD;
inline constexpr D3DCOLORMODEL D3DCOLOR_MONO = 1;
// The models are bits, and 0 is kept for "no such part" in a D3DDEVICEDESC. Beware that the
// lighting model constants further down number RGB and mono the other way round.
inline constexpr D3DCOLORMODEL D3DCOLOR_RGB = 2;

// Alpha is the last argument but lands in the top byte: RGBA_MAKE(0x11, 0x22, 0x33, 0x44) is
// 0x44112233. Components must be 0 to 255; nothing is masked, so a green of 0x100 would set the
// lowest bit of red.
constexpr D3DCOLOR RGBA_MAKE(DWORD r, DWORD g, DWORD b, DWORD a) noexcept {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
// The alpha byte stays 0: RGB_MAKE(255, 128, 0) is 0x00FF8000. Where alpha counts, RGBA_MAKE has
// to be used to get an opaque colour.
constexpr D3DCOLOR RGB_MAKE(DWORD r, DWORD g, DWORD b) noexcept { return (r << 16) | (g << 8) | b; }

// Each anonymous union gives one float two names, the short one and the dv one, at the same
// address, so writing x also changes dvX. Only one member of a union may have an initialiser,
// which is why just the first name has one. The record is 12 bytes.
struct D3DVECTOR {
  union {
    D3DVALUE x = 0;
    D3DVALUE dvX;
  };
  union {
    D3DVALUE y = 0;
    D3DVALUE dvY;
  };
  union {
    D3DVALUE z = 0;
    D3DVALUE dvZ;
  };
};

// Four floats in the order red, green, blue, alpha, 16 bytes. A packed D3DCOLOR instead holds
// alpha in its top byte, so converting between them means reordering as well as scaling.
struct D3DCOLORVALUE {
  union {
    D3DVALUE r = 0;
    D3DVALUE dvR;
  };
  union {
    D3DVALUE g = 0;
    D3DVALUE dvG;
  };
  union {
    D3DVALUE b = 0;
    D3DVALUE dvB;
  };
  union {
    D3DVALUE a = 0;
    D3DVALUE dvA;
  };
};

// Corner coordinates, not a position and a size: a rectangle 100 wide from x 20 has x1 = 20 and x2
// = 120.
struct D3DRECT {
  union {
    LONG x1 = 0;
    LONG lX1;
  };
  union {
    LONG y1 = 0;
    LONG lY1;
  };
  union {
    LONG x2 = 0;
    LONG lX2;
  };
  union {
    LONG y2 = 0;
    LONG lY2;
  };
};

// A transformed and lit vertex: screen position, depth 0 (near) to 1 (far),
// reciprocal w, colours, texture coordinates.
struct D3DTLVERTEX {
  // Drawing calls get vertices as void pointers, so the offsets are what counts: position 0 to 11,
  // rhw 12, color 16, specular 20, tu 24, tv 28, in all 32 bytes. That is the layout
  // D3DFVF_TLVERTEX describes, so a field added or moved here would break drawing.
  union {
    D3DVALUE sx = 0;
    D3DVALUE dvSX;
  };
  union {
    D3DVALUE sy = 0;
    D3DVALUE dvSY;
  };
  union {
    D3DVALUE sz = 0;
    D3DVALUE dvSZ;
  };
  // Needed for perspective-correct texturing: tu * rhw, tv * rhw and rhw change linearly across
  // the screen while tu and tv do not. A vertex with w = 4 has rhw = 0.25.
  union {
    D3DVALUE rhw = 0;
    D3DVALUE dvRHW;
  };
  union {
    D3DCOLOR color = 0;
    D3DCOLOR dcColor;
  };
  union {
    D3DCOLOR specular = 0;
    D3DCOLOR dcSpecular;
  };
  union {
    D3DVALUE tu = 0;
    D3DVALUE dvTU;
  };
  union {
    D3DVALUE tv = 0;
    D3DVALUE dvTV;
  };
};

// A lit vertex in model coordinates.
struct D3DLVERTEX {
  // Three floats of position come first, as in D3DVERTEX. The fourth slot is the reserved one here
  // and the start of the normal there.
  union {
    D3DVALUE x = 0;
    D3DVALUE dvX;
  };
  union {
    D3DVALUE y = 0;
    D3DVALUE dvY;
  };
  union {
    D3DVALUE z = 0;
    D3DVALUE dvZ;
  };
  // Keeps color at offset 16 and tu at 24, the same places as in D3DTLVERTEX, and the whole at 32
  // bytes. D3DFVF_LVERTEX accounts for this field with D3DFVF_RESERVED1; without either of the
  // two, the colours would be read four bytes off.
  DWORD dwReserved = 0;
  union {
    D3DCOLOR color = 0;
    D3DCOLOR dcColor;
  };
  union {
    D3DCOLOR specular = 0;
    D3DCOLOR dcSpecular;
  };
  union {
    D3DVALUE tu = 0;
    D3DVALUE dvTU;
  };
  union {
    D3DVALUE tv = 0;
    D3DVALUE dvTV;
  };
};

// A vertex in model coordinates with its normal.
struct D3DVERTEX {
  // Also 32 bytes: position 12, normal 12, texture coordinates 8. So the three vertex types have
  // one stride, and vertex i starts at byte i * 32 for each of them.
  union {
    D3DVALUE x = 0;
    D3DVALUE dvX;
  };
  union {
    D3DVALUE y = 0;
    D3DVALUE dvY;
  };
  union {
    D3DVALUE z = 0;
    D3DVALUE dvZ;
  };
  // The normal fills bytes 12 to 23, where the lit vertex types hold other fields and their
  // colours. Reading a buffer with the wrong vertex type therefore gives nonsense values rather
  // than a wrong stride.
  union {
    D3DVALUE nx = 0;
    D3DVALUE dvNX;
  };
  union {
    D3DVALUE ny = 0;
    D3DVALUE dvNY;
  };
  union {
    D3DVALUE nz = 0;
    D3DVALUE dvNZ;
  };
  union {
    D3DVALUE tu = 0;
    D3DVALUE dvTU;
  };
  union {
    D3DVALUE tv = 0;
    D3DVALUE dvTV;
  };
};

// The first digit is the row and the second the column, stored row by row in 64 bytes. Direct3D
// multiplies row vectors from the left, so a translation sits in _41, _42 and _43, at bytes 48 to
// 59. A new matrix is all zeros, not the identity, and has to be filled before use.
struct D3DMATRIX {
  D3DVALUE _11 = 0, _12 = 0, _13 = 0, _14 = 0;
  D3DVALUE _21 = 0, _22 = 0, _23 = 0, _24 = 0;
  D3DVALUE _31 = 0, _32 = 0, _33 = 0, _34 = 0;
  D3DVALUE _41 = 0, _42 = 0, _43 = 0, _44 = 0;
};

// ---------------------------------------------------------------------------
// Viewports.

struct D3DVIEWPORT {
  // The initialiser may use sizeof of the type being defined because member initialisers are
  // compiled once the class is complete. Eleven 4-byte fields make 44. D3DVIEWPORT2 is 44 bytes
  // too, so the size cannot tell the two apart; the choice of GetViewport or GetViewport2 does.
  DWORD dwSize = sizeof(D3DVIEWPORT);
  DWORD dwX = 0;
  DWORD dwY = 0;
  DWORD dwWidth = 0;
  DWORD dwHeight = 0;
  D3DVALUE dvScaleX = 0;
  D3DVALUE dvScaleY = 0;
  D3DVALUE dvMaxX = 0;
  D3DVALUE dvMaxY = 0;
  D3DVALUE dvMinZ = 0;
  D3DVALUE dvMaxZ = 0;
};

// In place of scale and maximum this version holds a clip rectangle, given by its top left corner
// and its size. dvClipX = -1, dvClipY = 1 with width and height 2 covers x from -1 to 1 and y from
// 1 down to -1.
struct D3DVIEWPORT2 {
  DWORD dwSize = sizeof(D3DVIEWPORT2);
  DWORD dwX = 0;
  DWORD dwY = 0;
  DWORD dwWidth = 0;
  DWORD dwHeight = 0;
  D3DVALUE dvClipX = 0;
  D3DVALUE dvClipY = 0;
  D3DVALUE dvClipWidth = 0;
  D3DVALUE dvClipHeight = 0;
  D3DVALUE dvMinZ = 0;
  D3DVALUE dvMaxZ = 0;
};

// No dwSize here, so the record is 24 bytes and its type alone identifies it. dvMinZ and dvMaxZ
// both start at 0, which is an empty depth range; the usual full range needs dvMaxZ = 1.
struct D3DVIEWPORT7 {
  DWORD dwX = 0;
  DWORD dwY = 0;
  DWORD dwWidth = 0;
  DWORD dwHeight = 0;
  D3DVALUE dvMinZ = 0;
  D3DVALUE dvMaxZ = 0;
};

// Clear and Clear2.
inline constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
// The flags combine: D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER is 3 and clears both in one call.
// IDirect3DViewport::Clear takes just the flags, while Clear2 and the DirectX 7 Clear also take
// the colour, depth and stencil values.
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

// ---------------------------------------------------------------------------
// Device descriptions and their caps bits.

struct D3DTRANSFORMCAPS {
  // Records nested in a description carry their own size, 8 here, and set it themselves. Assigning
  // a fresh D3DDEVICEDESC{} restores these inner sizes too, which clearing the memory to zero
  // would not.
  DWORD dwSize = sizeof(D3DTRANSFORMCAPS);
  DWORD dwCaps = 0;
};
inline constexpr DWORD D3DTRANSFORMCAPS_CLIP = 0x00000001;

// DescribeD3DDevice fills the light kinds and the model and leaves dwNumLights at 0.
struct D3DLIGHTINGCAPS {
  DWORD dwSize = sizeof(D3DLIGHTINGCAPS);
  DWORD dwCaps = 0;
  DWORD dwLightingModel = 0;
  DWORD dwNumLights = 0;
};
// RGB is 1 and mono 2, the opposite of D3DCOLOR_RGB and D3DCOLOR_MONO. Copying a colour model into
// dwLightingModel would swap them.
inline constexpr DWORD D3DLIGHTINGMODEL_RGB = 0x00000001;
inline constexpr DWORD D3DLIGHTINGMODEL_MONO = 0x00000002;
inline constexpr DWORD D3DLIGHTCAPS_POINT = 0x00000001;
inline constexpr DWORD D3DLIGHTCAPS_SPOT = 0x00000002;
inline constexpr DWORD D3DLIGHTCAPS_DIRECTIONAL = 0x00000004;
inline constexpr DWORD D3DLIGHTCAPS_PARALLELPOINT = 0x00000008;

// What a device draws lines or triangles with.
struct D3DPRIMCAPS {
  // Fourteen DWORDs, 56 bytes. A D3DDEVICEDESC holds two of these, for lines and for triangles,
  // which D3D.cpp fills alike.
  DWORD dwSize = sizeof(D3DPRIMCAPS);
  DWORD dwMiscCaps = 0;
  DWORD dwRasterCaps = 0;
  DWORD dwZCmpCaps = 0;
  DWORD dwSrcBlendCaps = 0;
  DWORD dwDestBlendCaps = 0;
  DWORD dwAlphaCmpCaps = 0;
  DWORD dwShadeCaps = 0;
  DWORD dwTextureCaps = 0;
  DWORD dwTextureFilterCaps = 0;
  DWORD dwTextureBlendCaps = 0;
  DWORD dwTextureAddressCaps = 0;
  DWORD dwStippleWidth = 0;
  DWORD dwStippleHeight = 0;
};

// D3DPRIMCAPS.dwMiscCaps.
inline constexpr DWORD D3DPMISCCAPS_MASKPLANES = 0x00000001;
inline constexpr DWORD D3DPMISCCAPS_MASKZ = 0x00000002;
inline constexpr DWORD D3DPMISCCAPS_LINEPATTERNREP = 0x00000004;
inline constexpr DWORD D3DPMISCCAPS_CONFORMANT = 0x00000008;
// The cull caps follow D3DCULL: value v has the bit 8 << v, so D3DCULL_NONE = 1 gives 0x10,
// D3DCULL_CW = 2 gives 0x20 and D3DCULL_CCW = 3 gives 0x40.
inline constexpr DWORD D3DPMISCCAPS_CULLNONE = 0x00000010;
inline constexpr DWORD D3DPMISCCAPS_CULLCW = 0x00000020;
inline constexpr DWORD D3DPMISCCAPS_CULLCCW = 0x00000040;
// dwRasterCaps.
inline constexpr DWORD D3DPRASTERCAPS_DITHER = 0x00000001;
inline constexpr DWORD D3DPRASTERCAPS_ROP2 = 0x00000002;
inline constexpr DWORD D3DPRASTERCAPS_XOR = 0x00000004;
inline constexpr DWORD D3DPRASTERCAPS_PAT = 0x00000008;
// The default devices report this and D3DPRASTERCAPS_SUBPIXEL, 0x30 together, so fog, dithering, z
// bias and antialiasing read as absent.
inline constexpr DWORD D3DPRASTERCAPS_ZTEST = 0x00000010;
inline constexpr DWORD D3DPRASTERCAPS_SUBPIXEL = 0x00000020;
inline constexpr DWORD D3DPRASTERCAPS_SUBPIXELX = 0x00000040;
inline constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x00000080;
inline constexpr DWORD D3DPRASTERCAPS_FOGTABLE = 0x00000100;
inline constexpr DWORD D3DPRASTERCAPS_STIPPLE = 0x00000200;
inline constexpr DWORD D3DPRASTERCAPS_ANTIALIASSORTDEPENDENT = 0x00000400;
inline constexpr DWORD D3DPRASTERCAPS_ANTIALIASSORTINDEPENDENT = 0x00000800;
inline constexpr DWORD D3DPRASTERCAPS_ANTIALIASEDGES = 0x00001000;
inline constexpr DWORD D3DPRASTERCAPS_MIPMAPLODBIAS = 0x00002000;
inline constexpr DWORD D3DPRASTERCAPS_ZBIAS = 0x00004000;
inline constexpr DWORD D3DPRASTERCAPS_ZBUFFERLESSHSR = 0x00008000;
inline constexpr DWORD D3DPRASTERCAPS_FOGRANGE = 0x00010000;
inline constexpr DWORD D3DPRASTERCAPS_ANISOTROPY = 0x00020000;
inline constexpr DWORD D3DPRASTERCAPS_WBUFFER = 0x00040000;
inline constexpr DWORD D3DPRASTERCAPS_TRANSLUCENTSORTINDEPENDENT = 0x00080000;
inline constexpr DWORD D3DPRASTERCAPS_WFOG = 0x00100000;
inline constexpr DWORD D3DPRASTERCAPS_ZFOG = 0x00200000;
// dwZCmpCaps and dwAlphaCmpCaps.
inline constexpr DWORD D3DPCMPCAPS_NEVER = 0x00000001;
// The bit for a D3DCMPFUNC value v is 1 << (v - 1): D3DCMP_LESSEQUAL = 4 gives 0x08 and
// D3DCMP_ALWAYS = 8 gives 0x80. All eight together, as the default devices report for the z test,
// are 0xFF.
inline constexpr DWORD D3DPCMPCAPS_LESS = 0x00000002;
inline constexpr DWORD D3DPCMPCAPS_EQUAL = 0x00000004;
inline constexpr DWORD D3DPCMPCAPS_LESSEQUAL = 0x00000008;
inline constexpr DWORD D3DPCMPCAPS_GREATER = 0x00000010;
inline constexpr DWORD D3DPCMPCAPS_NOTEQUAL = 0x00000020;
inline constexpr DWORD D3DPCMPCAPS_GREATEREQUAL = 0x00000040;
inline constexpr DWORD D3DPCMPCAPS_ALWAYS = 0x00000080;
// dwSrcBlendCaps and dwDestBlendCaps.
inline constexpr DWORD D3DPBLENDCAPS_ZERO = 0x00000001;
// Same rule as for comparisons, with D3DBLEND values: D3DBLEND_ONE = 2 gives 0x02 and
// D3DBLEND_BOTHINVSRCALPHA = 13 gives 0x1000. The numeric values of the enumeration must not be
// tested against these masks directly.
inline constexpr DWORD D3DPBLENDCAPS_ONE = 0x00000002;
inline constexpr DWORD D3DPBLENDCAPS_SRCCOLOR = 0x00000004;
inline constexpr DWORD D3DPBLENDCAPS_INVSRCCOLOR = 0x00000008;
inline constexpr DWORD D3DPBLENDCAPS_SRCALPHA = 0x00000010;
inline constexpr DWORD D3DPBLENDCAPS_INVSRCALPHA = 0x00000020;
inline constexpr DWORD D3DPBLENDCAPS_DESTALPHA = 0x00000040;
inline constexpr DWORD D3DPBLENDCAPS_INVDESTALPHA = 0x00000080;
inline constexpr DWORD D3DPBLENDCAPS_DESTCOLOR = 0x00000100;
inline constexpr DWORD D3DPBLENDCAPS_INVDESTCOLOR = 0x00000200;
inline constexpr DWORD D3DPBLENDCAPS_SRCALPHASAT = 0x00000400;
inline constexpr DWORD D3DPBLENDCAPS_BOTHSRCALPHA = 0x00000800;
inline constexpr DWORD D3DPBLENDCAPS_BOTHINVSRCALPHA = 0x00001000;
// dwShadeCaps.
inline constexpr DWORD D3DPSHADECAPS_COLORFLATMONO = 0x00000001;
// The first twelve bits run in mono and RGB pairs. A device of the RGB colour model reports the
// second of a pair; the default devices have flat and Gouraud colour, 0x0A.
inline constexpr DWORD D3DPSHADECAPS_COLORFLATRGB = 0x00000002;
inline constexpr DWORD D3DPSHADECAPS_COLORGOURAUDMONO = 0x00000004;
inline constexpr DWORD D3DPSHADECAPS_COLORGOURAUDRGB = 0x00000008;
inline constexpr DWORD D3DPSHADECAPS_COLORPHONGMONO = 0x00000010;
inline constexpr DWORD D3DPSHADECAPS_COLORPHONGRGB = 0x00000020;
inline constexpr DWORD D3DPSHADECAPS_SPECULARFLATMONO = 0x00000040;
inline constexpr DWORD D3DPSHADECAPS_SPECULARFLATRGB = 0x00000080;
inline constexpr DWORD D3DPSHADECAPS_SPECULARGOURAUDMONO = 0x00000100;
inline constexpr DWORD D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x00000200;
inline constexpr DWORD D3DPSHADECAPS_SPECULARPHONGMONO = 0x00000400;
inline constexpr DWORD D3DPSHADECAPS_SPECULARPHONGRGB = 0x00000800;
inline constexpr DWORD D3DPSHADECAPS_ALPHAFLATBLEND = 0x00001000;
inline constexpr DWORD D3DPSHADECAPS_ALPHAFLATSTIPPLED = 0x00002000;
inline constexpr DWORD D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x00004000;
inline constexpr DWORD D3DPSHADECAPS_ALPHAGOURAUDSTIPPLED = 0x00008000;
inline constexpr DWORD D3DPSHADECAPS_ALPHAPHONGBLEND = 0x00010000;
inline constexpr DWORD D3DPSHADECAPS_ALPHAPHONGSTIPPLED = 0x00020000;
inline constexpr DWORD D3DPSHADECAPS_FOGFLAT = 0x00040000;
inline constexpr DWORD D3DPSHADECAPS_FOGGOURAUD = 0x00080000;
inline constexpr DWORD D3DPSHADECAPS_FOGPHONG = 0x00100000;
// dwTextureCaps.
inline constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x00000001;
// Some texture caps are restrictions rather than abilities: this bit and
// D3DPTEXTURECAPS_SQUAREONLY narrow the sizes a device takes. Their absence from the default
// devices therefore means more freedom, not less.
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x00000002;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x00000004;
inline constexpr DWORD D3DPTEXTURECAPS_TRANSPARENCY = 0x00000008;
inline constexpr DWORD D3DPTEXTURECAPS_BORDER = 0x00000010;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x00000020;
inline constexpr DWORD D3DPTEXTURECAPS_TEXREPEATNOTSCALEDBYSIZE = 0x00000040;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHAPALETTE = 0x00000080;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x00000100;
inline constexpr DWORD D3DPTEXTURECAPS_PROJECTED = 0x00000400;
inline constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x00000800;
inline constexpr DWORD D3DPTEXTURECAPS_COLORKEYBLEND = 0x00001000;
// dwTextureFilterCaps.
inline constexpr DWORD D3DPTFILTERCAPS_NEAREST = 0x00000001;
// The mask has separate groups: the low six bits answer to D3DTEXTUREFILTER, 0x100 up to the
// minifying filters, 0x10000 up to the mip filters and 0x01000000 up to the magnifying ones. The
// default devices offer the point forms in each group, 0x01010105.
inline constexpr DWORD D3DPTFILTERCAPS_LINEAR = 0x00000002;
inline constexpr DWORD D3DPTFILTERCAPS_MIPNEAREST = 0x00000004;
inline constexpr DWORD D3DPTFILTERCAPS_MIPLINEAR = 0x00000008;
inline constexpr DWORD D3DPTFILTERCAPS_LINEARMIPNEAREST = 0x00000010;
inline constexpr DWORD D3DPTFILTERCAPS_LINEARMIPLINEAR = 0x00000020;
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x00000100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x00000200;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x00000400;
// D3DTFP_NONE has no bit, so the mip caps start with D3DTFP_POINT: value 2 has 0x10000 and value 3
// has 0x20000.
inline constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x00010000;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x00020000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x01000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x02000000;
// From here the bits do not follow the enumeration: anisotropic is 0x04000000 although
// D3DTFG_ANISOTROPIC is 5, and the cubic filters, 3 and 4, come after it. A shift by the enum
// value would pick the wrong bit.
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x04000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFAFLATCUBIC = 0x08000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC = 0x10000000;
// dwTextureBlendCaps.
inline constexpr DWORD D3DPTBLENDCAPS_DECAL = 0x00000001;
// The bit is 1 << (v - 1) for a D3DTEXTUREBLEND value v. The default devices report decal,
// modulate and copy, 0x43, none of the modes that use alpha or a mask.
inline constexpr DWORD D3DPTBLENDCAPS_MODULATE = 0x00000002;
inline constexpr DWORD D3DPTBLENDCAPS_DECALALPHA = 0x00000004;
inline constexpr DWORD D3DPTBLENDCAPS_MODULATEALPHA = 0x00000008;
inline constexpr DWORD D3DPTBLENDCAPS_DECALMASK = 0x00000010;
inline constexpr DWORD D3DPTBLENDCAPS_MODULATEMASK = 0x00000020;
inline constexpr DWORD D3DPTBLENDCAPS_COPY = 0x00000040;
inline constexpr DWORD D3DPTBLENDCAPS_ADD = 0x00000080;
// dwTextureAddressCaps.
inline constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x00000001;
// These follow D3DTEXTUREADDRESS in the same way: clamp = 3 gives 0x04.
// D3DPTADDRESSCAPS_INDEPENDENTUV has no mode of its own; it says that u and v may be given
// different modes.
inline constexpr DWORD D3DPTADDRESSCAPS_MIRROR = 0x00000002;
inline constexpr DWORD D3DPTADDRESSCAPS_CLAMP = 0x00000004;
inline constexpr DWORD D3DPTADDRESSCAPS_BORDER = 0x00000008;
inline constexpr DWORD D3DPTADDRESSCAPS_INDEPENDENTUV = 0x00000010;

// The description of a device (the DirectX 6 form), one for its hardware
// and one for its emulation.
struct D3DDEVICEDESC {
  // 252 bytes with the native 4-byte and 2-byte field sizes. The layout has no padding, so a field
  // inserted anywhere but the end moves the later ones for a caller built against the platform
  // layout.
  DWORD dwSize = sizeof(D3DDEVICEDESC);
  // Holds D3DDD_ bits. They reach from the colour model down to dwMaxVertexCount; texture sizes
  // and the fields after them have no bit, so a reader has to take those as they are.
  DWORD dwFlags = 0;
  D3DCOLORMODEL dcmColorModel = 0;  // 0: the device has no such part
  DWORD dwDevCaps = 0;
  D3DTRANSFORMCAPS dtcTransformCaps;
  BOOL bClipping = 0;
  D3DLIGHTINGCAPS dlcLightingCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth = 0;   // DDBD_ flags
  DWORD dwDeviceZBufferBitDepth = 0;  // DDBD_ flags
  // DescribeD3DDevice marks this field as valid while leaving it 0, which on the platform means
  // that there is no limit.
  DWORD dwMaxBufferSize = 0;
  DWORD dwMaxVertexCount = 0;
  DWORD dwMinTextureWidth = 0, dwMinTextureHeight = 0;
  DWORD dwMaxTextureWidth = 0, dwMaxTextureHeight = 0;
  DWORD dwMinStippleWidth = 0, dwMaxStippleWidth = 0;
  DWORD dwMinStippleHeight = 0, dwMaxStippleHeight = 0;
  DWORD dwMaxTextureRepeat = 0;
  DWORD dwMaxTextureAspectRatio = 0;
  DWORD dwMaxAnisotropy = 0;
  D3DVALUE dvGuardBandLeft = 0;
  D3DVALUE dvGuardBandTop = 0;
  D3DVALUE dvGuardBandRight = 0;
  D3DVALUE dvGuardBandBottom = 0;
  D3DVALUE dvExtentsAdjust = 0;
  DWORD dwStencilCaps = 0;
  DWORD dwFVFCaps = 0;
  DWORD dwTextureOpCaps = 0;
  // Two 2-byte fields side by side fill one DWORD, so nothing after them needs padding.
  // DescribeCommon sets both to 1: one blend stage, one texture at a time.
  WORD wMaxTextureBlendStages = 0;
  WORD wMaxSimultaneousTextures = 0;
};

// The description of a DirectX 7 device.
struct D3DDEVICEDESC7 {
  // No size and no flags here: the type fixes the 236-byte layout, and a field without a value is
  // simply 0. The fields shared with D3DDEVICEDESC keep the same names, which is what lets one
  // template fill both.
  DWORD dwDevCaps = 0;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth = 0;
  DWORD dwDeviceZBufferBitDepth = 0;
  DWORD dwMinTextureWidth = 0, dwMinTextureHeight = 0;
  DWORD dwMaxTextureWidth = 0, dwMaxTextureHeight = 0;
  DWORD dwMaxTextureRepeat = 0;
  DWORD dwMaxTextureAspectRatio = 0;
  DWORD dwMaxAnisotropy = 0;
  D3DVALUE dvGuardBandLeft = 0;
  D3DVALUE dvGuardBandTop = 0;
  D3DVALUE dvGuardBandRight = 0;
  D3DVALUE dvGuardBandBottom = 0;
  D3DVALUE dvExtentsAdjust = 0;
  DWORD dwStencilCaps = 0;
  DWORD dwFVFCaps = 0;
  DWORD dwTextureOpCaps = 0;
  WORD wMaxTextureBlendStages = 0;
  WORD wMaxSimultaneousTextures = 0;
  DWORD dwMaxActiveLights = 0;
  // DescribeD3DDevice7 sets this to 1e10; at the initial 0, no positive w would be within the
  // limit.
  D3DVALUE dvMaxVertexW = 0;
  // The DirectX 7 callback has no GUID argument, so this is where a program finds the identifier
  // to pass to CreateDevice.
  GUID deviceGUID;
  WORD wMaxUserClipPlanes = 0;
  WORD wMaxVertexBlendMatrices = 0;
  DWORD dwVertexProcessingCaps = 0;
  // The reserved fields exist for the size alone; removing them would shorten the record by 16
  // bytes against the platform layout.
  DWORD dwReserved1 = 0;
  DWORD dwReserved2 = 0;
  DWORD dwReserved3 = 0;
  DWORD dwReserved4 = 0;
};

// D3DDEVICEDESC.dwFlags: the fields that are valid.
inline constexpr DWORD D3DDD_COLORMODEL = 0x00000001;
// DescribeD3DDevice sets the eleven bits of this group, 0x7FF, on the description it fills and
// leaves dwFlags 0 on the other one.
inline constexpr DWORD D3DDD_DEVCAPS = 0x00000002;
inline constexpr DWORD D3DDD_TRANSFORMCAPS = 0x00000004;
inline constexpr DWORD D3DDD_LIGHTINGCAPS = 0x00000008;
inline constexpr DWORD D3DDD_BCLIPPING = 0x00000010;
inline constexpr DWORD D3DDD_LINECAPS = 0x00000020;
inline constexpr DWORD D3DDD_TRICAPS = 0x00000040;
inline constexpr DWORD D3DDD_DEVICERENDERBITDEPTH = 0x00000080;
inline constexpr DWORD D3DDD_DEVICEZBUFFERBITDEPTH = 0x00000100;
inline constexpr DWORD D3DDD_MAXBUFFERSIZE = 0x00000200;
inline constexpr DWORD D3DDD_MAXVERTEXCOUNT = 0x00000400;

// dwDevCaps.
inline constexpr DWORD D3DDEVCAPS_FLOATTLVERTEX = 0x00000001;
inline constexpr DWORD D3DDEVCAPS_SORTINCREASINGZ = 0x00000002;
inline constexpr DWORD D3DDEVCAPS_SORTDECREASINGZ = 0x00000004;
inline constexpr DWORD D3DDEVCAPS_SORTEXACT = 0x00000008;
inline constexpr DWORD D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x00000010;
inline constexpr DWORD D3DDEVCAPS_EXECUTEVIDEOMEMORY = 0x00000020;
// Where the vertices may lie. The default devices take transformed vertices from system memory;
// textures may come from system memory too, and hardware adds D3DDEVCAPS_TEXTUREVIDEOMEMORY.
inline constexpr DWORD D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x00000040;
inline constexpr DWORD D3DDEVCAPS_TLVERTEXVIDEOMEMORY = 0x00000080;
inline constexpr DWORD D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x00000100;
inline constexpr DWORD D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x00000200;
inline constexpr DWORD D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x00000400;
inline constexpr DWORD D3DDEVCAPS_CANRENDERAFTERFLIP = 0x00000800;
inline constexpr DWORD D3DDEVCAPS_TEXTURENONLOCALVIDMEM = 0x00001000;
inline constexpr DWORD D3DDEVCAPS_DRAWPRIMITIVES2 = 0x00002000;
inline constexpr DWORD D3DDEVCAPS_SEPARATETEXTUREMEMORIES = 0x00004000;
inline constexpr DWORD D3DDEVCAPS_DRAWPRIMITIVES2EX = 0x00008000;
// Not set on the default devices, so a program that looks for transform and lighting in hardware
// finds none there.
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
inline constexpr DWORD D3DDEVCAPS_CANBLTSYSTONONLOCAL = 0x00020000;
// Seen by programs only in the DirectX 7 description: DescribeD3DDevice masks it out of the older
// one, where a non-zero colour model in the hardware part gives the answer.
inline constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x00080000;

// FindDevice.
struct D3DFINDDEVICESEARCH {
  // dwFlags is meant to say which of the later fields are search criteria, so a zero in bHardware
  // or dcmColorModel does not by itself rule a device out. dpcPrimCaps carries its own dwSize.
  DWORD dwSize = sizeof(D3DFINDDEVICESEARCH);
  DWORD dwFlags = 0;
  BOOL bHardware = 0;
  D3DCOLORMODEL dcmColorModel = 0;
  GUID guid;
  DWORD dwCaps = 0;
  D3DPRIMCAPS dpcPrimCaps;
};
// Holds the same pair of descriptions that the enumeration callback gets, as values and not
// pointers, so the record is 524 bytes and outlives the call that fills it.
struct D3DFINDDEVICERESULT {
  DWORD dwSize = sizeof(D3DFINDDEVICERESULT);
  GUID guid;
  D3DDEVICEDESC ddHwDesc;
  D3DDEVICEDESC ddSwDesc;
};

// ---------------------------------------------------------------------------
// States, primitives and vertex formats.

enum D3DPRIMITIVETYPE : DWORD {
  // Drawing calls take the number of vertices, not of primitives. Six vertices make 6 points, 3
  // separate lines, a strip of 5 lines, 2 separate triangles, or 4 triangles as a strip or fan.
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// The vertex types of the DirectX 5 device.
enum D3DVERTEXTYPE : DWORD {
  // Each value stands for one of the three 32-byte records above and has a format code to match: 1
  // is D3DFVF_VERTEX (0x112), 2 is D3DFVF_LVERTEX (0x1E2), 3 is D3DFVF_TLVERTEX (0x1C4).
  D3DVT_VERTEX = 1,
  D3DVT_LVERTEX = 2,
  D3DVT_TLVERTEX = 3,
};

// Flexible vertex formats of the DirectX 6 and 7 devices.
inline constexpr DWORD D3DFVF_RESERVED0 = 0x001;
// The position is a small number in bits 1 to 3, not a set of flags. Compare (fvf &
// D3DFVF_POSITION_MASK) with D3DFVF_XYZ or D3DFVF_XYZRHW; testing single bits goes wrong as soon
// as a value with two bits set turns up.
inline constexpr DWORD D3DFVF_POSITION_MASK = 0x00E;
inline constexpr DWORD D3DFVF_XYZ = 0x002;
// Marks vertices that are already in screen space, with rhw as a fourth float, so the position
// takes 16 bytes instead of 12 and there is no normal.
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
// One unused DWORD after the position. It is in the code for D3DLVERTEX because that record has
// dwReserved there.
inline constexpr DWORD D3DFVF_RESERVED1 = 0x020;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
// Texture coordinate sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> 8. For D3DFVF_TLVERTEX, 0x1C4 & 0xF00
// is 0x100, which gives 1.
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DFVF_TEX0 = 0x000;
// These are counts and must not be combined: D3DFVF_TEX1 | D3DFVF_TEX2 is 0x300, which means three
// sets.
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
// The parts lie in memory in the fixed order position, normal, reserved, diffuse, specular,
// texture coordinates, whatever the order of the names in the expression. The stride follows from
// the parts: here 12 + 12 + 8 = 32.
inline constexpr DWORD D3DFVF_VERTEX = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// 12 for the position, 4 reserved, 4 + 4 for the colours and 8 for the coordinates: 32 bytes
// again.
inline constexpr DWORD D3DFVF_LVERTEX = D3DFVF_XYZ | D3DFVF_RESERVED1 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
inline constexpr DWORD D3DFVF_TLVERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// DrawPrimitive flags.
inline constexpr DWORD D3DDP_WAIT = 0x00000001;
inline constexpr DWORD D3DDP_OUTOFORDER = 0x00000002;
// A promise by the caller that the vertices need no clipping, so it suits geometry known to lie
// inside the viewport.
inline constexpr DWORD D3DDP_DONOTCLIP = 0x00000004;
inline constexpr DWORD D3DDP_DONOTUPDATEEXTENTS = 0x00000008;
inline constexpr DWORD D3DDP_DONOTLIGHT = 0x00000010;

// NextViewport.
inline constexpr DWORD D3DNEXT_NEXT = 0x00000001;
inline constexpr DWORD D3DNEXT_HEAD = 0x00000002;
inline constexpr DWORD D3DNEXT_TAIL = 0x00000004;

// The numbers are what SetRenderState receives and have gaps, for instance at 42 and from 61 to
// 63. The highest named here is 152, so a table indexed by state needs at least 153 entries. The
// fixed DWORD base lets a variable hold values that have no name, such as D3DRENDERSTATE_WRAP0 +
// 3.
enum D3DRENDERSTATETYPE : DWORD {
  // Takes a D3DTEXTUREHANDLE, as got from a texture's GetHandle. The DirectX 6 and 7 devices also
  // have SetTexture, which takes the interface itself.
  D3DRENDERSTATE_TEXTUREHANDLE = 1,
  D3DRENDERSTATE_ANTIALIAS = 2,
  D3DRENDERSTATE_TEXTUREADDRESS = 3,
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
  D3DRENDERSTATE_WRAPU = 5,
  D3DRENDERSTATE_WRAPV = 6,
  // Takes a D3DZBUFFERTYPE. Because D3DZB_FALSE and D3DZB_TRUE are 0 and 1, a plain boolean works
  // as well.
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_LINEPATTERN = 10,
  D3DRENDERSTATE_MONOENABLE = 11,
  D3DRENDERSTATE_ROP2 = 12,
  D3DRENDERSTATE_PLANEMASK = 13,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_LASTPIXEL = 16,
  D3DRENDERSTATE_TEXTUREMAG = 17,
  D3DRENDERSTATE_TEXTUREMIN = 18,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_TEXTUREMAPBLEND = 21,
  D3DRENDERSTATE_CULLMODE = 22,
  // Takes a D3DCMPFUNC, applied as new depth against stored depth. With 0 as near,
  // D3DCMP_LESSEQUAL lets nearer and equally near pixels through.
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_ZVISIBLE = 30,
  D3DRENDERSTATE_SUBPIXEL = 31,
  D3DRENDERSTATE_SUBPIXELX = 32,
  D3DRENDERSTATE_STIPPLEDALPHA = 33,
  D3DRENDERSTATE_FOGCOLOR = 34,
  D3DRENDERSTATE_FOGTABLEMODE = 35,
  // SetRenderState takes a DWORD, so states that are really floats, such as the fog range and
  // density, are passed as the bits of the float: 1.0f goes in as 0x3F800000. A numeric cast would
  // pass 1, a number near zero once read as a float.
  D3DRENDERSTATE_FOGSTART = 36,
  D3DRENDERSTATE_FOGEND = 37,
  D3DRENDERSTATE_FOGDENSITY = 38,
  D3DRENDERSTATE_STIPPLEENABLE = 39,
  D3DRENDERSTATE_EDGEANTIALIAS = 40,
  D3DRENDERSTATE_COLORKEYENABLE = 41,
  D3DRENDERSTATE_BORDERCOLOR = 43,
  // This and the next state split D3DRENDERSTATE_TEXTUREADDRESS, which covers both directions,
  // into u and v.
  D3DRENDERSTATE_TEXTUREADDRESSU = 44,
  D3DRENDERSTATE_TEXTUREADDRESSV = 45,
  D3DRENDERSTATE_MIPMAPLODBIAS = 46,
  D3DRENDERSTATE_ZBIAS = 47,
  D3DRENDERSTATE_RANGEFOGENABLE = 48,
  D3DRENDERSTATE_ANISOTROPY = 49,
  D3DRENDERSTATE_FLUSHBATCH = 50,
  D3DRENDERSTATE_TRANSLUCENTSORTINDEPENDENT = 51,
  D3DRENDERSTATE_STENCILENABLE = 52,
  D3DRENDERSTATE_STENCILFAIL = 53,
  D3DRENDERSTATE_STENCILZFAIL = 54,
  D3DRENDERSTATE_STENCILPASS = 55,
  D3DRENDERSTATE_STENCILFUNC = 56,
  D3DRENDERSTATE_STENCILREF = 57,
  D3DRENDERSTATE_STENCILMASK = 58,
  D3DRENDERSTATE_STENCILWRITEMASK = 59,
  D3DRENDERSTATE_TEXTUREFACTOR = 60,
  D3DRENDERSTATE_STIPPLEPATTERN00 = 64,  // to 95, one per row of the pattern
  D3DRENDERSTATE_WRAP0 = 128,            // to 135, one per texture coordinate set
  D3DRENDERSTATE_CLIPPING = 136,
  // The DirectX 7 device has no SetLightState, so lighting settings are render states from here
  // on. The ambient light, for example, is D3DLIGHTSTATE_AMBIENT (2) on the older devices and
  // D3DRENDERSTATE_AMBIENT (139) on this one.
  D3DRENDERSTATE_LIGHTING = 137,
  D3DRENDERSTATE_EXTENTS = 138,
  D3DRENDERSTATE_AMBIENT = 139,
  D3DRENDERSTATE_FOGVERTEXMODE = 140,
  D3DRENDERSTATE_COLORVERTEX = 141,
  D3DRENDERSTATE_LOCALVIEWER = 142,
  D3DRENDERSTATE_NORMALIZENORMALS = 143,
  D3DRENDERSTATE_COLORKEYBLENDENABLE = 144,
  D3DRENDERSTATE_DIFFUSEMATERIALSOURCE = 145,
  D3DRENDERSTATE_SPECULARMATERIALSOURCE = 146,
  D3DRENDERSTATE_AMBIENTMATERIALSOURCE = 147,
  D3DRENDERSTATE_EMISSIVEMATERIALSOURCE = 148,
  D3DRENDERSTATE_VERTEXBLEND = 151,
  D3DRENDERSTATE_CLIPPLANEENABLE = 152,
};
// A second name for state 27. It is a constant and not an enumerator, but as a switch label it
// still clashes with D3DRENDERSTATE_ALPHABLENDENABLE.
inline constexpr D3DRENDERSTATETYPE D3DRENDERSTATE_BLENDENABLE = D3DRENDERSTATE_ALPHABLENDENABLE;

// Values of the render states.
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
// One value covers filtering within a mip level and the choice of level, which is why there are
// six. The stage states separate these into the magnifying, minifying and mip filter enumerations.
enum D3DTEXTUREFILTER : DWORD {
  D3DFILTER_NEAREST = 1,
  D3DFILTER_LINEAR = 2,
  D3DFILTER_MIPNEAREST = 3,
  D3DFILTER_MIPLINEAR = 4,
  D3DFILTER_LINEARMIPNEAREST = 5,
  D3DFILTER_LINEARMIPLINEAR = 6,
};
// The pixel written is source * source factor + target * destination factor. ONE with ZERO
// replaces the target; SRCALPHA with INVSRCALPHA at alpha 0.25 gives a quarter of the source and
// three quarters of the target.
enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BOTHSRCALPHA = 12,
  D3DBLEND_BOTHINVSRCALPHA = 13,
};
// Decal takes the texture colour as it is; modulate multiplies it with the vertex colour, so a
// white vertex leaves the texel unchanged and a half-bright one halves it.
enum D3DTEXTUREBLEND : DWORD {
  D3DTBLEND_DECAL = 1,
  D3DTBLEND_MODULATE = 2,
  D3DTBLEND_DECALALPHA = 3,
  D3DTBLEND_MODULATEALPHA = 4,
  D3DTBLEND_DECALMASK = 5,
  D3DTBLEND_MODULATEMASK = 6,
  D3DTBLEND_COPY = 7,
  D3DTBLEND_ADD = 8,
};
// For a coordinate of 1.25, wrap samples at 0.25, mirror at 0.75 and clamp at the edge, 1.0, while
// border uses the border colour.
enum D3DTEXTUREADDRESS : DWORD {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};
// Culling off is 1, not 0, so a zero passed as the cull state is not one of the named modes.
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : DWORD {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// Unlike most of the enumerations around it, this one starts at 0, so a zeroed state means no fog.
enum D3DFOGMODE : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum D3DANTIALIASMODE : DWORD {
  D3DANTIALIAS_NONE = 0,
  D3DANTIALIAS_SORTDEPENDENT = 1,
  D3DANTIALIAS_SORTINDEPENDENT = 2,
};

// World, view and projection are applied in that order to untransformed vertices. Vertices with
// D3DFVF_XYZRHW or of type D3DVT_TLVERTEX are past this step.
enum D3DTRANSFORMSTATETYPE : DWORD {
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
  D3DTRANSFORMSTATE_WORLD1 = 4,
  D3DTRANSFORMSTATE_WORLD2 = 5,
  D3DTRANSFORMSTATE_WORLD3 = 6,
  // The texture matrices start at 16, with 7 to 15 unnamed, so the values are no dense index from
  // the world matrices onwards.
  D3DTRANSFORMSTATE_TEXTURE0 = 16,
};

// Used by the DirectX 5 and 6 devices only. The numbers overlap with the render states, so 2 means
// ambient light here but D3DRENDERSTATE_ANTIALIAS there; the method called is what tells them
// apart.
enum D3DLIGHTSTATETYPE : DWORD {
  D3DLIGHTSTATE_MATERIAL = 1,
  D3DLIGHTSTATE_AMBIENT = 2,
  D3DLIGHTSTATE_COLORMODEL = 3,
  D3DLIGHTSTATE_FOGMODE = 4,
  D3DLIGHTSTATE_FOGSTART = 5,
  D3DLIGHTSTATE_FOGEND = 6,
  D3DLIGHTSTATE_FOGDENSITY = 7,
  D3DLIGHTSTATE_COLORVERTEX = 8,
};

// Each stage has its own set of these, so a value is found by stage and state together. The states
// for colour and alpha are separate, and a stage can combine them by different operations.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  // The four matrix entries and the two luminance values are floats and travel as their bits in
  // the DWORD, as the fog states do.
  D3DTSS_BUMPENVMAT00 = 7,
  D3DTSS_BUMPENVMAT01 = 8,
  D3DTSS_BUMPENVMAT10 = 9,
  D3DTSS_BUMPENVMAT11 = 10,
  D3DTSS_TEXCOORDINDEX = 11,
  // Sets the mode for u and v at once; the next two set them one at a time.
  D3DTSS_ADDRESS = 12,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_BORDERCOLOR = 15,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
  D3DTSS_MIPMAPLODBIAS = 19,
  D3DTSS_MAXMIPLEVEL = 20,
  D3DTSS_MAXANISOTROPY = 21,
  D3DTSS_BUMPENVLSCALE = 22,
  D3DTSS_BUMPENVLOFFSET = 23,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};

// Values of the texture-stage states: the operations, their arguments (the
// argument in the low bits, modifiers above) and the filters.
enum D3DTEXTUREOP : DWORD {
  // Switching a stage off ends the chain: later stages are not applied, whatever their own states
  // say. So a program using one texture disables stage 1 and need not touch the rest.
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  // The product times two, cut off at 1: 0.5 * 0.5 * 2 = 0.5, where a plain modulate gives 0.25.
  // The 4X form works the same way with four.
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  // Adds and subtracts 0.5, so that 0.5 in one argument leaves the other unchanged: 0.75 + 0.5 -
  // 0.5 = 0.75.
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_ADDSIGNED2X = 9,
  D3DTOP_SUBTRACT = 10,
  // First + second - first * second, which cannot exceed 1: 0.5 and 0.5 give 0.75.
  D3DTOP_ADDSMOOTH = 11,
  // The blend operations compute first * a + second * (1 - a) and differ in where a comes from.
  // With a = 0.25, the first argument counts for a quarter.
  D3DTOP_BLENDDIFFUSEALPHA = 12,
  D3DTOP_BLENDTEXTUREALPHA = 13,
  D3DTOP_BLENDFACTORALPHA = 14,
  D3DTOP_BLENDTEXTUREALPHAPM = 15,
  D3DTOP_BLENDCURRENTALPHA = 16,
  D3DTOP_PREMODULATE = 17,
  D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
  D3DTOP_MODULATECOLOR_ADDALPHA = 19,
  D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
  D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
  D3DTOP_BUMPENVMAP = 22,
  D3DTOP_BUMPENVMAPLUMINANCE = 23,
  D3DTOP_DOTPRODUCT3 = 24,
};
// Separates the source from its modifiers: 0x12 & 0x0F is 2, the texture, and the remaining 0x10
// asks for its complement. D3DTA_DIFFUSE is 0, so it cannot be tested for as a bit.
inline constexpr DWORD D3DTA_SELECTMASK = 0x0000000F;
inline constexpr DWORD D3DTA_DIFFUSE = 0x00000000;
inline constexpr DWORD D3DTA_CURRENT = 0x00000001;
inline constexpr DWORD D3DTA_TEXTURE = 0x00000002;
inline constexpr DWORD D3DTA_TFACTOR = 0x00000003;
inline constexpr DWORD D3DTA_SPECULAR = 0x00000004;
inline constexpr DWORD D3DTA_COMPLEMENT = 0x00000010;
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x00000020;
enum D3DTEXTUREMAGFILTER : DWORD {
  D3DTFG_POINT = 1,
  D3DTFG_LINEAR = 2,
  D3DTFG_FLATCUBIC = 3,
  D3DTFG_GAUSSIANCUBIC = 4,
  D3DTFG_ANISOTROPIC = 5,
};
enum D3DTEXTUREMINFILTER : DWORD { D3DTFN_POINT = 1, D3DTFN_LINEAR = 2, D3DTFN_ANISOTROPIC = 3 };
// No mip mapping is 1 here and point is 2, while in the other two filter enumerations point is 1.
// A value taken from one of those would be off by one.
enum D3DTEXTUREMIPFILTER : DWORD { D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3 };

enum D3DSTATEBLOCKTYPE : DWORD { D3DSBT_ALL = 1, D3DSBT_PIXELSTATE = 2, D3DSBT_VERTEXSTATE = 3 };

// ---------------------------------------------------------------------------
// Other records the interfaces take.

struct D3DCLIPSTATUS {
  // The extents below are a bounding range, a minimum and a maximum for each axis, and start out
  // as the single point 0.
  DWORD dwFlags = 0;
  DWORD dwStatus = 0;
  float minx = 0, maxx = 0;
  float miny = 0, maxy = 0;
  float minz = 0, maxz = 0;
};

struct D3DSTATS {
  DWORD dwSize = sizeof(D3DSTATS);
  DWORD dwTrianglesDrawn = 0;
  DWORD dwLinesDrawn = 0;
  DWORD dwPointsDrawn = 0;
  DWORD dwSpansDrawn = 0;
  DWORD dwVerticesProcessed = 0;
};

// Format and count together give the room needed: 100 vertices of D3DFVF_TLVERTEX, 32 bytes each,
// take 3200 bytes.
struct D3DVERTEXBUFFERDESC {
  DWORD dwSize = sizeof(D3DVERTEXBUFFERDESC);
  DWORD dwCaps = 0;
  DWORD dwFVF = 0;
  DWORD dwNumVertices = 0;
};

// With 8-byte pointers the record is 24 bytes, with 4-byte ones 20. dwSize comes from sizeof and
// follows, so a literal size would be wrong on one of them.
struct D3DEXECUTEBUFFERDESC {
  DWORD dwSize = sizeof(D3DEXECUTEBUFFERDESC);
  DWORD dwFlags = 0;
  DWORD dwCaps = 0;
  DWORD dwBufferSize = 0;
  void* lpData = nullptr;
};

// Describes one component of a vertex array: element i starts at lpvData + i * dwStride bytes, so
// with a stride of 32 the fourth one, i = 3, is at byte 96. A stride equal to the component's own
// size means tightly packed.
struct D3DDP_PTRSTRIDE {
  void* lpvData = nullptr;
  DWORD dwStride = 0;
};
inline constexpr int D3DDP_MAXTEXCOORD = 8;
// Lets positions, normals, colours and coordinates lie in separate arrays. The format code given
// with the call says which of the entries apply, so the others may stay null. Since each entry
// holds a pointer, the record grows with the pointer size.
struct D3DDRAWPRIMITIVESTRIDEDDATA {
  D3DDP_PTRSTRIDE position;
  D3DDP_PTRSTRIDE normal;
  D3DDP_PTRSTRIDE diffuse;
  D3DDP_PTRSTRIDE specular;
  D3DDP_PTRSTRIDE textureCoords[D3DDP_MAXTEXCOORD];
};

// Records of methods the stand-in does not implement; only pointers to
// them pass through the interfaces.
struct D3DTRANSFORMDATA;
struct D3DLIGHTDATA;
struct D3DLIGHT;
struct D3DLIGHT7;
struct D3DMATERIAL;
struct D3DMATERIAL7;
struct D3DPICKRECORD;
struct D3DEXECUTEDATA;

// ---------------------------------------------------------------------------
// Callbacks.

// One device: its GUID, texts, and the hardware and emulation descriptions
// (a part the device lacks has colour model 0).
using LPD3DENUMDEVICESCALLBACK = HRESULT (*)(GUID* guid, char* description, char* name, D3DDEVICEDESC* hardware,
                                             D3DDEVICEDESC* emulation, void* context);
using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(char* description, char* name, D3DDEVICEDESC7* desc, void* context);
using LPD3DENUMTEXTUREFORMATSCALLBACK = HRESULT (*)(DDSURFACEDESC* desc, void* context);
// Texture and z-buffer formats of the DirectX 6 and 7 devices.
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);
using LPD3DVALIDATECALLBACK = HRESULT (*)(void* context, DWORD offset);

// ---------------------------------------------------------------------------
// Interfaces, their methods in the platform's order.

class IDirect3D;
class IDirect3D2;
class IDirect3D3;
class IDirect3D7;
class IDirect3DDevice;
class IDirect3DDevice2;
class IDirect3DDevice3;
class IDirect3DDevice7;
class IDirect3DTexture;
class IDirect3DTexture2;
class IDirect3DViewport;
class IDirect3DViewport2;
class IDirect3DViewport3;
// Interfaces the stand-in does not make; only pointers to them pass.
class IDirect3DLight;
class IDirect3DMaterial;
class IDirect3DMaterial2;
class IDirect3DMaterial3;
class IDirect3DExecuteBuffer;
class IDirect3DVertexBuffer;
class IDirect3DVertexBuffer7;

// The methods are in vtable order after the three of IUnknown, so Initialize is the fourth slot.
// Callers reach a method by its slot: inserting, removing or reordering one makes every later call
// land on the wrong method. This version has no CreateDevice.
class IDirect3D : public IUnknown {
public:
  virtual HRESULT Initialize(REFIID iid) = 0;
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
  virtual HRESULT CreateLight(IDirect3DLight** light, IUnknown* outer) = 0;
  virtual HRESULT CreateMaterial(IDirect3DMaterial** material, IUnknown* outer) = 0;
  virtual HRESULT CreateViewport(IDirect3DViewport** viewport, IUnknown* outer) = 0;
  // Answers with one record instead of a callback per device; the two records carry the criteria
  // in and the descriptions out.
  virtual HRESULT FindDevice(D3DFINDDEVICESEARCH* search, D3DFINDDEVICERESULT* result) = 0;
};

// Drops Initialize, so EnumDevices moves up one slot against IDirect3D. That is why the versions
// cannot stand in for each other even where their methods have the same names.
class IDirect3D2 : public IUnknown {
public:
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
  virtual HRESULT CreateLight(IDirect3DLight** light, IUnknown* outer) = 0;
  virtual HRESULT CreateMaterial(IDirect3DMaterial2** material, IUnknown* outer) = 0;
  virtual HRESULT CreateViewport(IDirect3DViewport2** viewport, IUnknown* outer) = 0;
  virtual HRESULT FindDevice(D3DFINDDEVICESEARCH* search, D3DFINDDEVICERESULT* result) = 0;
  // The surface is the render target. D3D.cpp wants it to have DDSCAPS_3DDEVICE, a depth the
  // device supports, and the same DirectDraw object as its owner.
  virtual HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface* surface, IDirect3DDevice2** made) = 0;
};

class IDirect3D3 : public IUnknown {
public:
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
  virtual HRESULT CreateLight(IDirect3DLight** light, IUnknown* outer) = 0;
  virtual HRESULT CreateMaterial(IDirect3DMaterial3** material, IUnknown* outer) = 0;
  virtual HRESULT CreateViewport(IDirect3DViewport3** viewport, IUnknown* outer) = 0;
  virtual HRESULT FindDevice(D3DFINDDEVICESEARCH* search, D3DFINDDEVICERESULT* result) = 0;
  // The only CreateDevice with an outer object; D3D.cpp accepts only null for it and answers
  // CLASS_E_NOAGGREGATION otherwise.
  virtual HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface4* surface, IDirect3DDevice3** made,
                               IUnknown* outer) = 0;
  virtual HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer** buffer, DWORD flags,
                                     IUnknown* outer) = 0;
  // Called once per z-buffer depth of the device, from 16 to 32 bits, and usually before the
  // z-buffer surface is made, as its format has to be one of those reported.
  virtual HRESULT EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT EvictManagedTextures() = 0;
};

// Makes no viewports, lights or materials: in this version they are plain records set on the
// device. EnumDevices takes the other callback type, so an older callback does not compile here.
class IDirect3D7 : public IUnknown {
public:
  virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) = 0;
  virtual HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface7* surface, IDirect3DDevice7** made) = 0;
  virtual HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** buffer, DWORD flags) = 0;
  virtual HRESULT EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT EvictManagedTextures() = 0;
};

class IDirect3DTexture : public IUnknown {
public:
  virtual HRESULT Initialize(IDirect3DDevice* device, IDirectDrawSurface* surface) = 0;
  // The handle belongs to the pairing of texture and device, hence the device argument. It is what
  // D3DRENDERSTATE_TEXTUREHANDLE takes.
  virtual HRESULT GetHandle(IDirect3DDevice* device, D3DTEXTUREHANDLE* handle) = 0;
  virtual HRESULT PaletteChanged(DWORD start, DWORD count) = 0;
  // Called on the destination, with the source as the argument. The DirectX 7 device's Load names
  // both, destination first.
  virtual HRESULT Load(IDirect3DTexture* source) = 0;
  virtual HRESULT Unload() = 0;
};

// Initialize and Unload are gone, and GetHandle wants an IDirect3DDevice2, so GetHandle takes the
// first slot after IUnknown.
class IDirect3DTexture2 : public IUnknown {
public:
  virtual HRESULT GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* handle) = 0;
  virtual HRESULT PaletteChanged(DWORD start, DWORD count) = 0;
  virtual HRESULT Load(IDirect3DTexture2* source) = 0;
};

// Each viewport version extends the one before, as on the platform.
class IDirect3DViewport : public IUnknown {
public:
  // Unlike the device versions, the viewport interfaces form a chain: the thirteen methods here
  // keep their slots in the later ones. A newer pointer can thus be passed where an older one is
  // expected, and a method added here would shift both later versions.
  virtual HRESULT Initialize(IDirect3D* d3d) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT* data) = 0;
  virtual HRESULT SetViewport(D3DVIEWPORT* data) = 0;
  virtual HRESULT TransformVertices(DWORD count, D3DTRANSFORMDATA* data, DWORD flags, DWORD* offscreen) = 0;
  virtual HRESULT LightElements(DWORD count, D3DLIGHTDATA* data) = 0;
  virtual HRESULT SetBackground(D3DMATERIALHANDLE material) = 0;
  virtual HRESULT GetBackground(D3DMATERIALHANDLE* material, BOOL* valid) = 0;
  virtual HRESULT SetBackgroundDepth(IDirectDrawSurface* surface) = 0;
  virtual HRESULT GetBackgroundDepth(IDirectDrawSurface** surface, BOOL* valid) = 0;
  // Has no colour or depth argument; the colour comes from the material set with SetBackground.
  // Clear2 takes the values directly and needs no material.
  virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags) = 0;
  virtual HRESULT AddLight(IDirect3DLight* light) = 0;
  virtual HRESULT DeleteLight(IDirect3DLight* light) = 0;
  virtual HRESULT NextLight(IDirect3DLight* reference, IDirect3DLight** light, DWORD flags) = 0;
};

class IDirect3DViewport2 : public IDirect3DViewport {
public:
  // A method of its own name rather than an overload, because GetViewport is inherited and stays
  // callable. The two records have equal size, so passing one for the other would go unnoticed by
  // a size check.
  virtual HRESULT GetViewport2(D3DVIEWPORT2* data) = 0;
  virtual HRESULT SetViewport2(D3DVIEWPORT2* data) = 0;
};

class IDirect3DViewport3 : public IDirect3DViewport2 {
public:
  virtual HRESULT SetBackgroundDepth2(IDirectDrawSurface4* surface) = 0;
  virtual HRESULT GetBackgroundDepth2(IDirectDrawSurface4** surface, BOOL* valid) = 0;
  // The stencil value is used only with D3DCLEAR_STENCIL, and likewise colour and z with their own
  // flags. Rectangles are given as a count and an array.
  virtual HRESULT Clear2(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD stencil) = 0;
};

// Draws through execute buffers: there is no DrawPrimitive and no SetRenderState, and matrices are
// reached by handle through CreateMatrix and SetMatrix.
class IDirect3DDevice : public IUnknown {
public:
  virtual HRESULT Initialize(IDirect3D* d3d, GUID* guid, D3DDEVICEDESC* desc) = 0;
  virtual HRESULT GetCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation) = 0;
  virtual HRESULT SwapTextureHandles(IDirect3DTexture* first, IDirect3DTexture* second) = 0;
  virtual HRESULT CreateExecuteBuffer(D3DEXECUTEBUFFERDESC* desc, IDirect3DExecuteBuffer** buffer,
                                      IUnknown* outer) = 0;
  virtual HRESULT GetStats(D3DSTATS* stats) = 0;
  virtual HRESULT Execute(IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport, DWORD flags) = 0;
  virtual HRESULT AddViewport(IDirect3DViewport* viewport) = 0;
  virtual HRESULT DeleteViewport(IDirect3DViewport* viewport) = 0;
  virtual HRESULT NextViewport(IDirect3DViewport* reference, IDirect3DViewport** viewport, DWORD flags) = 0;
  virtual HRESULT Pick(IDirect3DExecuteBuffer* buffer, IDirect3DViewport* viewport, DWORD flags, D3DRECT* rect) = 0;
  virtual HRESULT GetPickRecords(DWORD* count, D3DPICKRECORD* records) = 0;
  virtual HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT CreateMatrix(D3DMATRIXHANDLE* matrix) = 0;
  virtual HRESULT SetMatrix(D3DMATRIXHANDLE handle, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetMatrix(D3DMATRIXHANDLE handle, D3DMATRIX* matrix) = 0;
  virtual HRESULT DeleteMatrix(D3DMATRIXHANDLE handle) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D** d3d) = 0;
};

// Replaces execute buffers and matrix handles with direct calls. States, transforms and vertices
// are given to the device, and drawing belongs between BeginScene and EndScene.
class IDirect3DDevice2 : public IUnknown {
public:
  virtual HRESULT GetCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation) = 0;
  virtual HRESULT SwapTextureHandles(IDirect3DTexture2* first, IDirect3DTexture2* second) = 0;
  virtual HRESULT GetStats(D3DSTATS* stats) = 0;
  virtual HRESULT AddViewport(IDirect3DViewport2* viewport) = 0;
  virtual HRESULT DeleteViewport(IDirect3DViewport2* viewport) = 0;
  virtual HRESULT NextViewport(IDirect3DViewport2* reference, IDirect3DViewport2** viewport, DWORD flags) = 0;
  virtual HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D2** d3d) = 0;
  // On the platform a viewport has to be added with AddViewport before it can be made current, and
  // drawing needs a current one.
  virtual HRESULT SetCurrentViewport(IDirect3DViewport2* viewport) = 0;
  virtual HRESULT GetCurrentViewport(IDirect3DViewport2** viewport) = 0;
  virtual HRESULT SetRenderTarget(IDirectDrawSurface* surface, DWORD flags) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface** surface) = 0;
  // Starts a primitive that is then fed by single Vertex calls and finished with End; BeginIndexed
  // does the same with Index calls into an array given at the start.
  virtual HRESULT Begin(D3DPRIMITIVETYPE primitive, D3DVERTEXTYPE vertexType, DWORD flags) = 0;
  virtual HRESULT BeginIndexed(D3DPRIMITIVETYPE primitive, D3DVERTEXTYPE vertexType, void* vertices, DWORD count,
                               DWORD flags) = 0;
  virtual HRESULT Vertex(void* vertex) = 0;
  virtual HRESULT Index(WORD index) = 0;
  virtual HRESULT End(DWORD flags) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetLightState(D3DLIGHTSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetLightState(D3DLIGHTSTATETYPE state, DWORD value) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  // Combines the given matrix with the current one, so repeated calls add up, whereas SetTransform
  // replaces it.
  virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitive, D3DVERTEXTYPE vertexType, void* vertices, DWORD count,
                                DWORD flags) = 0;
  // Two counts: `count` is the size of the vertex array and `indexCount` the number of indices,
  // which decides how much is drawn. Indices are 16 bits wide and so reach vertex 65535 at most.
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitive, D3DVERTEXTYPE vertexType, void* vertices,
                                       DWORD count, WORD* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT SetClipStatus(D3DCLIPSTATUS* status) = 0;
  virtual HRESULT GetClipStatus(D3DCLIPSTATUS* status) = 0;
};

// Takes a vertex format code where IDirect3DDevice2 takes a D3DVERTEXTYPE. Passing one of the old
// values compiles, since they convert to DWORD, but D3DVT_TLVERTEX is then read as format 3 and
// not as D3DFVF_TLVERTEX.
class IDirect3DDevice3 : public IUnknown {
public:
  virtual HRESULT GetCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation) = 0;
  virtual HRESULT GetStats(D3DSTATS* stats) = 0;
  virtual HRESULT AddViewport(IDirect3DViewport3* viewport) = 0;
  virtual HRESULT DeleteViewport(IDirect3DViewport3* viewport) = 0;
  virtual HRESULT NextViewport(IDirect3DViewport3* reference, IDirect3DViewport3** viewport, DWORD flags) = 0;
  // Same name as in IDirect3DDevice2 but another callback, which gets a pixel format instead of a
  // whole surface description.
  virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D3** d3d) = 0;
  virtual HRESULT SetCurrentViewport(IDirect3DViewport3* viewport) = 0;
  virtual HRESULT GetCurrentViewport(IDirect3DViewport3** viewport) = 0;
  virtual HRESULT SetRenderTarget(IDirectDrawSurface4* surface, DWORD flags) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface4** surface) = 0;
  virtual HRESULT Begin(D3DPRIMITIVETYPE primitive, DWORD fvf, DWORD flags) = 0;
  virtual HRESULT BeginIndexed(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count, DWORD flags) = 0;
  virtual HRESULT Vertex(void* vertex) = 0;
  virtual HRESULT Index(WORD index) = 0;
  virtual HRESULT End(DWORD flags) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetLightState(D3DLIGHTSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetLightState(D3DLIGHTSTATETYPE state, DWORD value) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count,
                                       WORD* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT SetClipStatus(D3DCLIPSTATUS* status) = 0;
  virtual HRESULT GetClipStatus(D3DCLIPSTATUS* status) = 0;
  virtual HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE primitive, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                       DWORD count, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE primitive, DWORD fvf,
                                              D3DDRAWPRIMITIVESTRIDEDDATA* data, DWORD count, WORD* indices,
                                              DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE primitive, IDirect3DVertexBuffer* buffer, DWORD start,
                                  DWORD count, DWORD flags) = 0;
  // Takes no vertex range, while the DirectX 7 method of this name has `start` and `count` before
  // the indices.
  virtual HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE primitive, IDirect3DVertexBuffer* buffer, WORD* indices,
                                         DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT ComputeSphereVisibility(D3DVECTOR* centers, D3DVALUE* radii, DWORD count, DWORD flags,
                                          DWORD* results) = 0;
  // By COM custom a returned interface carries a reference that the caller has to release. This
  // goes for the other methods here that hand out an interface as well.
  virtual HRESULT GetTexture(DWORD stage, IDirect3DTexture2** texture) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DTexture2* texture) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
  virtual HRESULT ValidateDevice(DWORD* passes) = 0;
};

// Holds the viewport, material, lights and clip planes itself, so there are no viewport objects to
// add or make current. Begin, Vertex and End are gone, and so are the light states.
class IDirect3DDevice7 : public IUnknown {
public:
  virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
  virtual HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT GetDirect3D(IDirect3D7** d3d) = 0;
  virtual HRESULT SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) = 0;
  virtual HRESULT GetRenderTarget(IDirectDrawSurface7** surface) = 0;
  virtual HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD stencil) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetViewport(D3DVIEWPORT7* data) = 0;
  virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT7* data) = 0;
  virtual HRESULT SetMaterial(D3DMATERIAL7* data) = 0;
  virtual HRESULT GetMaterial(D3DMATERIAL7* data) = 0;
  virtual HRESULT SetLight(DWORD index, D3DLIGHT7* data) = 0;
  virtual HRESULT GetLight(DWORD index, D3DLIGHT7* data) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  // State changes made after this call are recorded until EndStateBlock, which gives a handle for
  // the recording. ApplyStateBlock sets those states again, CaptureStateBlock refreshes the stored
  // values and DeleteStateBlock ends the life of the handle.
  virtual HRESULT BeginStateBlock() = 0;
  virtual HRESULT EndStateBlock(DWORD* block) = 0;
  virtual HRESULT PreLoad(IDirectDrawSurface7* surface) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count,
                                       WORD* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT SetClipStatus(D3DCLIPSTATUS* status) = 0;
  virtual HRESULT GetClipStatus(D3DCLIPSTATUS* status) = 0;
  virtual HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE primitive, DWORD fvf, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                       DWORD count, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE primitive, DWORD fvf,
                                              D3DDRAWPRIMITIVESTRIDEDDATA* data, DWORD count, WORD* indices,
                                              DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE primitive, IDirect3DVertexBuffer7* buffer, DWORD start,
                                  DWORD count, DWORD flags) = 0;
  virtual HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE primitive, IDirect3DVertexBuffer7* buffer, DWORD start,
                                         DWORD count, WORD* indices, DWORD indexCount, DWORD flags) = 0;
  virtual HRESULT ComputeSphereVisibility(D3DVECTOR* centers, D3DVALUE* radii, DWORD count, DWORD flags,
                                          DWORD* results) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** surface) = 0;
  // Takes a surface, not a texture interface: DirectX 7 has no separate texture object and hence
  // no QueryInterface step.
  virtual HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* surface) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
  virtual HRESULT ValidateDevice(DWORD* passes) = 0;
  virtual HRESULT ApplyStateBlock(DWORD block) = 0;
  virtual HRESULT CaptureStateBlock(DWORD block) = 0;
  virtual HRESULT DeleteStateBlock(DWORD block) = 0;
  // Makes a block from a whole group of states at once, without the recording that BeginStateBlock
  // starts.
  virtual HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* block) = 0;
  virtual HRESULT Load(IDirectDrawSurface7* dest, POINT* destPoint, IDirectDrawSurface7* source, RECT* sourceRect,
                       DWORD flags) = 0;
  virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
  virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
  // Points to four floats A, B, C and D, with no count to check them by; points with A*x + B*y +
  // C*z + D*w of at least 0 are kept. The plane takes effect through
  // D3DRENDERSTATE_CLIPPLANEENABLE, one bit per index.
  virtual HRESULT SetClipPlane(DWORD index, D3DVALUE* plane) = 0;
  virtual HRESULT GetClipPlane(DWORD index, D3DVALUE* plane) = 0;
  // The record behind `info` depends on `id`, and `size` tells how much room the caller has
  // provided.
  virtual HRESULT GetInfo(DWORD id, void* info, DWORD size) = 0;
};

using LPDIRECT3D = IDirect3D*;
using LPDIRECT3D2 = IDirect3D2*;
using LPDIRECT3D3 = IDirect3D3*;
using LPDIRECT3D7 = IDirect3D7*;
using LPDIRECT3DDEVICE = IDirect3DDevice*;
using LPDIRECT3DDEVICE2 = IDirect3DDevice2*;
using LPDIRECT3DDEVICE3 = IDirect3DDevice3*;
using LPDIRECT3DDEVICE7 = IDirect3DDevice7*;
using LPDIRECT3DTEXTURE = IDirect3DTexture*;
using LPDIRECT3DTEXTURE2 = IDirect3DTexture2*;
using LPDIRECT3DVIEWPORT = IDirect3DViewport*;
using LPDIRECT3DVIEWPORT2 = IDirect3DViewport2*;
using LPDIRECT3DVIEWPORT3 = IDirect3DViewport3*;
