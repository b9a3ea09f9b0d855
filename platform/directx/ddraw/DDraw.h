/*
 * Declares the binary contract between DirectDraw callers and the library: result codes,
 * identifiers, records, flag words and abstract interfaces. A caller finds an entry point by name,
 * receives an interface pointer, fills a record whose size field is already set and passes it to
 * that interface's methods. The flag word in a record or argument says which other fields count,
 * so flags and fields have to be set together. Interfaces of different versions are unrelated
 * types reached through QueryInterface, and versions 4 and 7 draw their common methods from one
 * macro. Numeric values, field order and method order are all part of the contract; changing one
 * breaks callers built against the old form.
 */
#pragma once
// DirectDraw: result codes, identifiers, records, flags and interfaces.
//
// The records keep their native layout: those holding pointers are larger
// than on 32-bit Windows, and every size field is set from sizeof.

#include "platform/directx/com/Unknwn.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinGDI.h"

// DirectDraw, Direct3D and retained mode report codes of one facility.
constexpr HRESULT MakeDDHResult(unsigned code) noexcept { return MakeHResult(1, 0x876, code); }

inline constexpr HRESULT DD_OK = S_OK;
// This and the next three are the general COM codes under a second name, so a comparison cannot
// tell DDERR_GENERIC from E_FAIL, and a switch that lists both names will not compile.
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
// From here on the codes carry the DirectDraw facility. In the usual HRESULT layout 5 becomes
// 0x88760005: the failure bit, 0x876 shifted by 16, and the code in the low word.
inline constexpr HRESULT DDERR_ALREADYINITIALIZED = MakeDDHResult(5);
inline constexpr HRESULT DDERR_CANNOTATTACHSURFACE = MakeDDHResult(10);
inline constexpr HRESULT DDERR_CANNOTDETACHSURFACE = MakeDDHResult(20);
inline constexpr HRESULT DDERR_CURRENTLYNOTAVAIL = MakeDDHResult(40);
inline constexpr HRESULT DDERR_EXCEPTION = MakeDDHResult(55);
inline constexpr HRESULT DDERR_HEIGHTALIGN = MakeDDHResult(90);
inline constexpr HRESULT DDERR_INCOMPATIBLEPRIMARY = MakeDDHResult(95);
inline constexpr HRESULT DDERR_INVALIDCAPS = MakeDDHResult(100);
inline constexpr HRESULT DDERR_INVALIDCLIPLIST = MakeDDHResult(110);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeDDHResult(120);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDDHResult(130);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDDHResult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDDHResult(150);
inline constexpr HRESULT DDERR_LOCKEDSURFACES = MakeDDHResult(160);
inline constexpr HRESULT DDERR_NO3D = MakeDDHResult(170);
inline constexpr HRESULT DDERR_NOALPHAHW = MakeDDHResult(180);
inline constexpr HRESULT DDERR_NOCLIPLIST = MakeDDHResult(205);
inline constexpr HRESULT DDERR_NOCOLORCONVHW = MakeDDHResult(210);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDDHResult(212);
inline constexpr HRESULT DDERR_NOCOLORKEY = MakeDDHResult(215);
inline constexpr HRESULT DDERR_NOCOLORKEYHW = MakeDDHResult(220);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDDHResult(225);
inline constexpr HRESULT DDERR_NOFLIPHW = MakeDDHResult(230);
inline constexpr HRESULT DDERR_NOGDI = MakeDDHResult(240);
inline constexpr HRESULT DDERR_NOMIRRORHW = MakeDDHResult(250);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDDHResult(255);
inline constexpr HRESULT DDERR_NOOVERLAYHW = MakeDDHResult(260);
inline constexpr HRESULT DDERR_NORASTEROPHW = MakeDDHResult(280);
inline constexpr HRESULT DDERR_NOROTATIONHW = MakeDDHResult(290);
inline constexpr HRESULT DDERR_NOSTRETCHHW = MakeDDHResult(310);
inline constexpr HRESULT DDERR_NOT4BITCOLOR = MakeDDHResult(316);
inline constexpr HRESULT DDERR_NOT4BITCOLORINDEX = MakeDDHResult(317);
inline constexpr HRESULT DDERR_NOT8BITCOLOR = MakeDDHResult(320);
inline constexpr HRESULT DDERR_NOTEXTUREHW = MakeDDHResult(330);
inline constexpr HRESULT DDERR_NOVSYNCHW = MakeDDHResult(335);
inline constexpr HRESULT DDERR_NOZBUFFERHW = MakeDDHResult(340);
inline constexpr HRESULT DDERR_NOZOVERLAYHW = MakeDDHResult(350);
inline constexpr HRESULT DDERR_OUTOFCAPS = MakeDDHResult(360);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDDHResult(380);
inline constexpr HRESULT DDERR_OVERLAYCANTCLIP = MakeDDHResult(382);
inline constexpr HRESULT DDERR_OVERLAYCOLORKEYONLYONEACTIVE = MakeDDHResult(384);
inline constexpr HRESULT DDERR_PALETTEBUSY = MakeDDHResult(387);
inline constexpr HRESULT DDERR_COLORKEYNOTSET = MakeDDHResult(400);
inline constexpr HRESULT DDERR_SURFACEALREADYATTACHED = MakeDDHResult(410);
inline constexpr HRESULT DDERR_SURFACEALREADYDEPENDENT = MakeDDHResult(420);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDDHResult(430);
inline constexpr HRESULT DDERR_SURFACEISOBSCURED = MakeDDHResult(440);
// 450 is 0x1C2, so this reads 0x887601C2 in a log. It asks for Restore followed by a redraw,
// unlike most failures, which a retry with the same arguments will not cure.
inline constexpr HRESULT DDERR_SURFACELOST = MakeDDHResult(450);
inline constexpr HRESULT DDERR_SURFACENOTATTACHED = MakeDDHResult(460);
inline constexpr HRESULT DDERR_TOOBIGHEIGHT = MakeDDHResult(470);
inline constexpr HRESULT DDERR_TOOBIGSIZE = MakeDDHResult(480);
inline constexpr HRESULT DDERR_TOOBIGWIDTH = MakeDDHResult(490);
inline constexpr HRESULT DDERR_UNSUPPORTEDFORMAT = MakeDDHResult(510);
inline constexpr HRESULT DDERR_UNSUPPORTEDMASK = MakeDDHResult(520);
inline constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = MakeDDHResult(537);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDDHResult(540);
inline constexpr HRESULT DDERR_XALIGN = MakeDDHResult(560);
// DirectDrawCreate and DirectDrawCreateEx answer this when the GUID names no driver on offer.
inline constexpr HRESULT DDERR_INVALIDDIRECTDRAWGUID = MakeDDHResult(561);
inline constexpr HRESULT DDERR_DIRECTDRAWALREADYCREATED = MakeDDHResult(562);
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = MakeDDHResult(563);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDDHResult(564);
inline constexpr HRESULT DDERR_NOEMULATION = MakeDDHResult(565);
inline constexpr HRESULT DDERR_REGIONTOOSMALL = MakeDDHResult(566);
inline constexpr HRESULT DDERR_CLIPPERISUSINGHWND = MakeDDHResult(567);
inline constexpr HRESULT DDERR_NOCLIPPERATTACHED = MakeDDHResult(568);
inline constexpr HRESULT DDERR_NOHWND = MakeDDHResult(569);
inline constexpr HRESULT DDERR_HWNDSUBCLASSED = MakeDDHResult(570);
inline constexpr HRESULT DDERR_HWNDALREADYSET = MakeDDHResult(571);
inline constexpr HRESULT DDERR_NOPALETTEATTACHED = MakeDDHResult(572);
inline constexpr HRESULT DDERR_NOPALETTEHW = MakeDDHResult(573);
inline constexpr HRESULT DDERR_BLTFASTCANTCLIP = MakeDDHResult(574);
inline constexpr HRESULT DDERR_NOBLTHW = MakeDDHResult(575);
inline constexpr HRESULT DDERR_NODDROPSHW = MakeDDHResult(576);
inline constexpr HRESULT DDERR_OVERLAYNOTVISIBLE = MakeDDHResult(577);
inline constexpr HRESULT DDERR_NOOVERLAYDEST = MakeDDHResult(578);
inline constexpr HRESULT DDERR_INVALIDPOSITION = MakeDDHResult(579);
inline constexpr HRESULT DDERR_NOTAOVERLAYSURFACE = MakeDDHResult(580);
inline constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = MakeDDHResult(581);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDDHResult(582);
inline constexpr HRESULT DDERR_CANTDUPLICATE = MakeDDHResult(583);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDDHResult(584);
inline constexpr HRESULT DDERR_CANTCREATEDC = MakeDDHResult(585);
inline constexpr HRESULT DDERR_NODC = MakeDDHResult(586);
inline constexpr HRESULT DDERR_WRONGMODE = MakeDDHResult(587);
inline constexpr HRESULT DDERR_IMPLICITLYCREATED = MakeDDHResult(588);
inline constexpr HRESULT DDERR_NOTPALETTIZED = MakeDDHResult(589);
inline constexpr HRESULT DDERR_INVALIDSURFACETYPE = MakeDDHResult(592);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDDHResult(620);

// Interface identifiers.
inline constexpr IID IID_IDirectDraw{0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDraw4{0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
// The one identifier DirectDrawCreateEx accepts; the other versions are reached through
// DirectDrawCreate and QueryInterface.
inline constexpr IID IID_IDirectDraw7{0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
// Differs from IID_IDirectDraw in the first field alone (0x6C14DB81 against 0x6C14DB80), and the
// palette and clipper continue the series with 84 and 85, so one wrong digit names another valid
// interface.
inline constexpr IID IID_IDirectDrawSurface{0x6C14DB81, 0xA733, 0x11CE,
                                            {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDrawSurface4{0x0B2B8630, 0xAD35, 0x11D0,
                                             {0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawSurface7{0x06675A80, 0x3B9B, 0x11D2,
                                             {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawPalette{0x6C14DB84, 0xA733, 0x11CE,
                                            {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDrawClipper{0x6C14DB85, 0xA733, 0x11CE,
                                            {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr IID IID_IDirectDrawGammaControl{0x69C11C3E, 0xB46B, 0x11D1,
                                                 {0xAD, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x9B, 0x4E}};

// Enumeration callbacks answer these.
inline constexpr HRESULT DDENUMRET_CANCEL = 0;
// Continuing is 1 and stopping is 0, the reverse of what result codes suggest: a callback that
// returns DD_OK ends the enumeration after its first item.
inline constexpr HRESULT DDENUMRET_OK = 1;

// Special driver "GUIDs" of DirectDrawCreate: pointer values, not records.
inline constexpr std::uintptr_t DDCREATE_HARDWAREONLY = 1;
// Compare the pointer itself with these two before reading through it. DDraw.cpp maps both to the
// primary driver.
inline constexpr std::uintptr_t DDCREATE_EMULATIONONLY = 2;

// Records.
struct DDSCAPS {
  DWORD dwCaps = 0;
};
// Sixteen bytes against the four of DDSCAPS. The first word takes the same DDSCAPS_ flags, while
// dwCaps2 has a numbering of its own.
struct DDSCAPS2 {
  DWORD dwCaps = 0;
  DWORD dwCaps2 = 0;
  DWORD dwCaps3 = 0;
  DWORD dwCaps4 = 0;
};
// A range from low to high, in the pixel format of the surface it applies to. A key for one colour
// puts the same value in both fields.
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue = 0;
  DWORD dwColorSpaceHighValue = 0;
};

// dwFlags decides how the unions below are read. A 5-6-5 format, for example, has DDPF_RGB, a bit
// count of 16 and the masks 0xF800, 0x07E0 and 0x001F. The record is eight DWORDs, 32 bytes, on
// 32-bit and 64-bit builds alike.
struct DDPIXELFORMAT {
  DWORD dwSize = sizeof(DDPIXELFORMAT);
  DWORD dwFlags = 0;
  DWORD dwFourCC = 0;
  // A union may initialise just one member, so the first one carries the zero; the others name the
  // same four bytes.
  union {
    DWORD dwRGBBitCount = 0;
    DWORD dwYUVBitCount;
    DWORD dwZBufferBitDepth;
    DWORD dwAlphaBitDepth;
  };
  union {
    DWORD dwRBitMask = 0;
    DWORD dwYBitMask;
  };
  union {
    DWORD dwGBitMask = 0;
    DWORD dwUBitMask;
  };
  union {
    DWORD dwBBitMask = 0;
    DWORD dwVBitMask;
  };
  // Alpha and Z masks share this slot, so one format cannot describe both; DDPF_ALPHAPIXELS or
  // DDPF_ZPIXELS tells which is meant.
  union {
    DWORD dwRGBAlphaBitMask = 0;
    DWORD dwYUVAlphaBitMask;
    DWORD dwRGBZBitMask;
  };
};

// The DDSD_ bits in dwFlags say which fields hold something. With 8-byte pointers lpSurface is
// aligned to offset 40 and the record takes 120 bytes instead of the 108 of 32-bit Windows, which
// is why dwSize must come from sizeof and not from a literal.
struct DDSURFACEDESC {
  DWORD dwSize = sizeof(DDSURFACEDESC);
  DWORD dwFlags = 0;
  DWORD dwHeight = 0;
  DWORD dwWidth = 0;
  // lPitch counts bytes, not pixels, and is signed. Row y starts at lpSurface + y * lPitch; a
  // 640-pixel row at 16 bits needs at least 1280, and padding may make it more, so do not derive
  // it from the width.
  union {
    LONG lPitch = 0;
    DWORD dwLinearSize;
  };
  DWORD dwBackBufferCount = 0;
  // Three meanings in one slot: DDSD_MIPMAPCOUNT, DDSD_ZBUFFERBITDEPTH and DDSD_REFRESHRATE
  // exclude one another in a single record.
  union {
    DWORD dwMipMapCount = 0;
    DWORD dwZBufferBitDepth;
    DWORD dwRefreshRate;
  };
  DWORD dwAlphaBitDepth = 0;
  DWORD dwReserved = 0;
  void* lpSurface = nullptr;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

// Not an extension of DDSURFACEDESC that can be cast to it: the wider caps and the texture stage
// at the end bring it to 136 bytes with 8-byte pointers (124 on 32-bit Windows). dwSize is what
// tells the two apart.
struct DDSURFACEDESC2 {
  DWORD dwSize = sizeof(DDSURFACEDESC2);
  DWORD dwFlags = 0;
  DWORD dwHeight = 0;
  DWORD dwWidth = 0;
  union {
    LONG lPitch = 0;
    DWORD dwLinearSize;
  };
  union {
    DWORD dwBackBufferCount = 0;
    DWORD dwDepth;
  };
  // The Z depth has no name in this slot, unlike in DDSURFACEDESC; it travels in
  // ddpfPixelFormat.dwZBufferBitDepth instead.
  union {
    DWORD dwMipMapCount = 0;
    DWORD dwRefreshRate;
    DWORD dwSrcVBHandle;
  };
  DWORD dwAlphaBitDepth = 0;
  DWORD dwReserved = 0;
  void* lpSurface = nullptr;
  // The braces are needed. DDCOLORKEY has initialisers of its own, so without a chosen starting
  // member the union, and with it the whole record, could not be default-constructed. The pixel
  // format union below needs them for the same reason.
  union {
    DDCOLORKEY ddckCKDestOverlay{};
    DWORD dwEmptyFaceColor;
  };
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  union {
    DDPIXELFORMAT ddpfPixelFormat{};
    DWORD dwFVF;
  };
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage = 0;
};

// One bit for each of the 256 raster operations, in eight DWORDs. Operation n is bit n % 32 of
// element n / 32: the plain copy, 0xCC or 204, is bit 12 of element 6.
inline constexpr int DD_ROP_SPACE = 256 / 32;

// The capabilities of a driver or of the emulation layer.
struct DDCAPS {
  DWORD dwSize = sizeof(DDCAPS);
  DWORD dwCaps = 0;
  DWORD dwCaps2 = 0;
  DWORD dwCKeyCaps = 0;
  DWORD dwFXCaps = 0;
  DWORD dwFXAlphaCaps = 0;
  DWORD dwPalCaps = 0;
  DWORD dwSVCaps = 0;
  DWORD dwAlphaBltConstBitDepths = 0;
  DWORD dwAlphaBltPixelBitDepths = 0;
  DWORD dwAlphaBltSurfaceBitDepths = 0;
  DWORD dwAlphaOverlayConstBitDepths = 0;
  DWORD dwAlphaOverlayPixelBitDepths = 0;
  DWORD dwAlphaOverlaySurfaceBitDepths = 0;
  DWORD dwZBufferBitDepths = 0;
  // Byte counts in 32 bits, so 4 GB or more cannot be expressed; DDrawVideoMemorySize caps its
  // answer at 0xFFFFFFFF to fit.
  DWORD dwVidMemTotal = 0;
  DWORD dwVidMemFree = 0;
  DWORD dwMaxVisibleOverlays = 0;
  DWORD dwCurrVisibleOverlays = 0;
  DWORD dwNumFourCCCodes = 0;
  DWORD dwAlignBoundarySrc = 0;
  DWORD dwAlignSizeSrc = 0;
  DWORD dwAlignBoundaryDest = 0;
  DWORD dwAlignSizeDest = 0;
  DWORD dwAlignStrideAlign = 0;
  DWORD dwRops[DD_ROP_SPACE] = {};
  // The short form of the surface caps, kept in its old place in the middle; the extended form is
  // the last field. Code that fills the record should keep the two consistent, since a caller may
  // read either.
  DDSCAPS ddsOldCaps;
  DWORD dwMinOverlayStretch = 0;
  DWORD dwMaxOverlayStretch = 0;
  DWORD dwMinLiveVideoStretch = 0;
  DWORD dwMaxLiveVideoStretch = 0;
  DWORD dwMinHwCodecStretch = 0;
  DWORD dwMaxHwCodecStretch = 0;
  DWORD dwReserved1 = 0;
  DWORD dwReserved2 = 0;
  DWORD dwReserved3 = 0;
  // The SVB, VSB, SSB and NLVB groups repeat the blit, colour key, effect and raster operation
  // words for other pairings of source and destination memory. A capability in dwCaps says nothing
  // about these routes.
  DWORD dwSVBCaps = 0;
  DWORD dwSVBCKeyCaps = 0;
  DWORD dwSVBFXCaps = 0;
  DWORD dwSVBRops[DD_ROP_SPACE] = {};
  DWORD dwVSBCaps = 0;
  DWORD dwVSBCKeyCaps = 0;
  DWORD dwVSBFXCaps = 0;
  DWORD dwVSBRops[DD_ROP_SPACE] = {};
  DWORD dwSSBCaps = 0;
  DWORD dwSSBCKeyCaps = 0;
  DWORD dwSSBFXCaps = 0;
  DWORD dwSSBRops[DD_ROP_SPACE] = {};
  DWORD dwMaxVideoPorts = 0;
  DWORD dwCurrVideoPorts = 0;
  // Stands apart from the other dwSVB words. Moving it next to them would look tidier but shift
  // the fields between.
  DWORD dwSVBCaps2 = 0;
  DWORD dwNLVBCaps = 0;
  DWORD dwNLVBCaps2 = 0;
  DWORD dwNLVBCKeyCaps = 0;
  DWORD dwNLVBFXCaps = 0;
  DWORD dwNLVBRops[DD_ROP_SPACE] = {};
  DDSCAPS2 ddsCaps;
};

// An argument block for Blt: the DDBLT_ flags of the call select which of these fields matter, so
// filling a field without its flag has no effect.
struct DDBLTFX {
  DWORD dwSize = sizeof(DDBLTFX);
  DWORD dwDDFX = 0;
  DWORD dwROP = 0;
  DWORD dwDDROP = 0;
  DWORD dwRotationAngle = 0;
  DWORD dwZBufferOpCode = 0;
  DWORD dwZBufferLow = 0;
  DWORD dwZBufferHigh = 0;
  DWORD dwZBufferBaseDest = 0;
  DWORD dwZDestConstBitDepth = 0;
  // Either a constant or a surface, as the blit flags say. The initialiser starts the DWORD
  // member; where pointers take eight bytes that is half the union, so assign the pointer member
  // before using it.
  union {
    DWORD dwZDestConst = 0;
    class IDirectDrawSurface* lpDDSZBufferDest;
  };
  DWORD dwZSrcConstBitDepth = 0;
  union {
    DWORD dwZSrcConst = 0;
    class IDirectDrawSurface* lpDDSZBufferSrc;
  };
  DWORD dwAlphaEdgeBlendBitDepth = 0;
  DWORD dwAlphaEdgeBlend = 0;
  DWORD dwReserved = 0;
  DWORD dwAlphaDestConstBitDepth = 0;
  union {
    DWORD dwAlphaDestConst = 0;
    class IDirectDrawSurface* lpDDSAlphaDest;
  };
  DWORD dwAlphaSrcConstBitDepth = 0;
  union {
    DWORD dwAlphaSrcConst = 0;
    class IDirectDrawSurface* lpDDSAlphaSrc;
  };
  // Colour, depth, raw pixel and pattern share storage, so one call can carry just one of them.
  // The fill colour is a value in the destination's own format: pure red is 0xF800 on a 5-6-5
  // surface but 0x00FF0000 on an 8-8-8 one.
  union {
    DWORD dwFillColor = 0;
    DWORD dwFillDepth;
    DWORD dwFillPixel;
    class IDirectDrawSurface* lpDDSPattern;
  };
  // Used with the DDBLT_ override flags, which take the key from here in place of the one set on
  // the surface.
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

// Similar to DDBLTFX but not a prefix of it: the Z, rotation and fill fields are absent, and
// dwDDFX comes after the keys.
struct DDOVERLAYFX {
  DWORD dwSize = sizeof(DDOVERLAYFX);
  DWORD dwAlphaEdgeBlendBitDepth = 0;
  DWORD dwAlphaEdgeBlend = 0;
  DWORD dwReserved = 0;
  DWORD dwAlphaDestConstBitDepth = 0;
  union {
    DWORD dwAlphaDestConst = 0;
    class IDirectDrawSurface* lpDDSAlphaDest;
  };
  DWORD dwAlphaSrcConstBitDepth = 0;
  union {
    DWORD dwAlphaSrcConst = 0;
    class IDirectDrawSurface* lpDDSAlphaSrc;
  };
  DDCOLORKEY dckDestColorkey;
  DDCOLORKEY dckSrcColorkey;
  DWORD dwDDFX = 0;
  DWORD dwFlags = 0;
};

// One element of a batch, with the fields in the order of Blt's arguments. It holds bare pointers,
// so the rectangles and effects have to stay alive until the call returns.
struct DDBLTBATCH {
  RECT* lprDest = nullptr;
  class IDirectDrawSurface* lpDDSSrc = nullptr;
  RECT* lprSrc = nullptr;
  DWORD dwFlags = 0;
  DDBLTFX* lpDDBltFx = nullptr;
};

// Indexed by the 8-bit channel value, giving a 16-bit intensity. The unchanged ramp has i * 257 at
// entry i, so 0 gives 0 and 255 gives 65535; storing plain i would leave the screen almost black.
struct DDGAMMARAMP {
  WORD red[256] = {};
  WORD green[256] = {};
  WORD blue[256] = {};
};

inline constexpr int MAX_DDDEVICEID_STRING = 512;
// The text fields are fixed arrays of 512 characters including the terminator, so a longer name
// has to be cut when it is copied in.
struct DDDEVICEIDENTIFIER {
  char szDriver[MAX_DDDEVICEID_STRING] = {};
  char szDescription[MAX_DDDEVICEID_STRING] = {};
  std::int64_t liDriverVersion = 0;
  DWORD dwVendorId = 0;
  DWORD dwDeviceId = 0;
  DWORD dwSubSysId = 0;
  DWORD dwRevision = 0;
  GUID guidDeviceIdentifier;
};
// Repeats the fields of DDDEVICEIDENTIFIER in the same order and adds one at the end; a change to
// the common part belongs in both.
struct DDDEVICEIDENTIFIER2 {
  char szDriver[MAX_DDDEVICEID_STRING] = {};
  char szDescription[MAX_DDDEVICEID_STRING] = {};
  std::int64_t liDriverVersion = 0;
  DWORD dwVendorId = 0;
  DWORD dwDeviceId = 0;
  DWORD dwSubSysId = 0;
  DWORD dwRevision = 0;
  GUID guidDeviceIdentifier;
  DWORD dwWHQLLevel = 0;
};

// A region as a list of rectangles: the header, then nCount RECTs in Buffer.
inline constexpr DWORD RDH_RECTANGLES = 1;
// dwSize covers this header alone, while nRgnSize covers the rectangles: three of 16 bytes each
// give nCount 3 and nRgnSize 48.
struct RGNDATAHEADER {
  DWORD dwSize = sizeof(RGNDATAHEADER);
  DWORD iType = RDH_RECTANGLES;
  DWORD nCount = 0;
  DWORD nRgnSize = 0;  // bytes of rectangles in Buffer
  RECT rcBound;
};
// Buffer marks where the rectangles begin; its declared length of 1 is a placeholder. Allocate
// sizeof(RGNDATAHEADER) plus nCount rectangles, which for three is 32 + 48 = 80 bytes;
// sizeof(RGNDATA) has room for none.
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};

// SetCooperativeLevel.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
inline constexpr DWORD DDSCL_ALLOWREBOOT = 0x00000002;
inline constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x00000004;
// A bit of its own, not the absence of DDSCL_EXCLUSIVE, so windowed use has to pass it explicitly.
inline constexpr DWORD DDSCL_NORMAL = 0x00000008;
// Goes together with DDSCL_FULLSCREEN, making 0x11 the usual request of a full-screen program.
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;
inline constexpr DWORD DDSCL_ALLOWMODEX = 0x00000040;
inline constexpr DWORD DDSCL_SETFOCUSWINDOW = 0x00000080;
inline constexpr DWORD DDSCL_SETDEVICEWINDOW = 0x00000100;
inline constexpr DWORD DDSCL_CREATEDEVICEWINDOW = 0x00000200;
inline constexpr DWORD DDSCL_MULTITHREADED = 0x00000400;
inline constexpr DWORD DDSCL_FPUSETUP = 0x00000800;
inline constexpr DWORD DDSCL_FPUPRESERVE = 0x00001000;

// DDSCAPS.dwCaps.
inline constexpr DWORD DDSCAPS_ALPHA = 0x00000002;
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
// A flipping primary chain combines this with DDSCAPS_FLIP and DDSCAPS_PRIMARYSURFACE, 0x218 in
// total, and gives its back buffers in dwBackBufferCount.
inline constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
inline constexpr DWORD DDSCAPS_FLIP = 0x00000010;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_OVERLAY = 0x00000080;
inline constexpr DWORD DDSCAPS_PALETTE = 0x00000100;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
// The opposite choice to DDSCAPS_VIDEOMEMORY; a request names at most one of them and leaves both
// out to let DirectDraw choose.
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr DWORD DDSCAPS_TEXTURE = 0x00001000;
inline constexpr DWORD DDSCAPS_3DDEVICE = 0x00002000;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
inline constexpr DWORD DDSCAPS_VISIBLE = 0x00008000;
inline constexpr DWORD DDSCAPS_WRITEONLY = 0x00010000;
inline constexpr DWORD DDSCAPS_ZBUFFER = 0x00020000;
inline constexpr DWORD DDSCAPS_OWNDC = 0x00040000;
inline constexpr DWORD DDSCAPS_MIPMAP = 0x00400000;
inline constexpr DWORD DDSCAPS_ALLOCONLOAD = 0x04000000;
// This and the next flag refine DDSCAPS_VIDEOMEMORY and are not alternatives to it.
inline constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
inline constexpr DWORD DDSCAPS_NONLOCALVIDMEM = 0x20000000;
// DDSCAPS2.dwCaps2.
inline constexpr DWORD DDSCAPS2_HINTDYNAMIC = 0x00000004;
inline constexpr DWORD DDSCAPS2_HINTSTATIC = 0x00000008;
// Belongs in dwCaps2. Put into dwCaps by mistake, the same 0x10 would mean DDSCAPS_FLIP, and the
// two hints above would mean back buffer and complex.
inline constexpr DWORD DDSCAPS2_TEXTUREMANAGE = 0x00000010;
inline constexpr DWORD DDSCAPS2_OPAQUE = 0x00000080;
inline constexpr DWORD DDSCAPS2_D3DTEXTUREMANAGE = 0x00020000;

// DDSURFACEDESC.dwFlags.
inline constexpr DWORD DDSD_CAPS = 0x00000001;
// Setting a field without its bit leaves it unannounced. A plain off-screen surface needs
// DDSD_CAPS, DDSD_HEIGHT and DDSD_WIDTH, together 7.
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
inline constexpr DWORD DDSD_ZBUFFERBITDEPTH = 0x00000040;
inline constexpr DWORD DDSD_ALPHABITDEPTH = 0x00000080;
inline constexpr DWORD DDSD_LPSURFACE = 0x00000800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
inline constexpr DWORD DDSD_CKDESTOVERLAY = 0x00002000;
inline constexpr DWORD DDSD_CKDESTBLT = 0x00004000;
inline constexpr DWORD DDSD_CKSRCOVERLAY = 0x00008000;
inline constexpr DWORD DDSD_CKSRCBLT = 0x00010000;
inline constexpr DWORD DDSD_MIPMAPCOUNT = 0x00020000;
inline constexpr DWORD DDSD_REFRESHRATE = 0x00040000;
inline constexpr DWORD DDSD_LINEARSIZE = 0x00080000;
inline constexpr DWORD DDSD_TEXTURESTAGE = 0x00100000;
// Does not contain DDSD_CAPS: the last digit, E, is 2 + 4 + 8. Use it as a mask only with that in
// mind; the caps bit has to be added or tested by itself.
inline constexpr DWORD DDSD_ALL = 0x00FFF9EE;

// DDPIXELFORMAT.dwFlags.
inline constexpr DWORD DDPF_ALPHAPIXELS = 0x00000001;
// An alpha-only surface, as opposed to DDPF_ALPHAPIXELS, which adds an alpha channel to a colour
// format.
inline constexpr DWORD DDPF_ALPHA = 0x00000002;
inline constexpr DWORD DDPF_FOURCC = 0x00000004;
inline constexpr DWORD DDPF_PALETTEINDEXED4 = 0x00000008;
inline constexpr DWORD DDPF_PALETTEINDEXEDTO8 = 0x00000010;
// Palette formats set DDPF_RGB as well, so an 8-bit one has the flags 0x60. Code telling formats
// apart has to test the palette bits before it treats DDPF_RGB as a sign of colour masks.
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
inline constexpr DWORD DDPF_RGB = 0x00000040;
inline constexpr DWORD DDPF_ZBUFFER = 0x00000400;
// The palette bits do not run in order of depth (4 bits is 0x8, 8 bits 0x20, 1 bit 0x800, 2 bits
// 0x1000), so a depth has to be looked up, not computed by shifting.
inline constexpr DWORD DDPF_PALETTEINDEXED1 = 0x00000800;
inline constexpr DWORD DDPF_PALETTEINDEXED2 = 0x00001000;
inline constexpr DWORD DDPF_ZPIXELS = 0x00002000;

// Palette capabilities (CreatePalette, IDirectDrawPalette::GetCaps, DDCAPS.dwPalCaps).
inline constexpr DWORD DDPCAPS_4BIT = 0x00000001;
// Says that the entries are one-byte indexes instead of PALETTEENTRY records; it does not mean an
// 8-bit palette, which is the next flag.
inline constexpr DWORD DDPCAPS_8BITENTRIES = 0x00000002;
inline constexpr DWORD DDPCAPS_8BIT = 0x00000004;
inline constexpr DWORD DDPCAPS_INITIALIZE = 0x00000008;
inline constexpr DWORD DDPCAPS_PRIMARYSURFACE = 0x00000010;
inline constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;
inline constexpr DWORD DDPCAPS_VSYNC = 0x00000080;
inline constexpr DWORD DDPCAPS_1BIT = 0x00000100;
inline constexpr DWORD DDPCAPS_2BIT = 0x00000200;
inline constexpr DWORD DDPCAPS_ALPHA = 0x00000400;

// DDCAPS.dwCaps.
inline constexpr DWORD DDCAPS_3D = 0x00000001;
// The four alignment flags announce that the matching dwAlign fields of DDCAPS hold a requirement.
inline constexpr DWORD DDCAPS_ALIGNBOUNDARYDEST = 0x00000002;
inline constexpr DWORD DDCAPS_ALIGNSIZEDEST = 0x00000004;
inline constexpr DWORD DDCAPS_ALIGNBOUNDARYSRC = 0x00000008;
inline constexpr DWORD DDCAPS_ALIGNSIZESRC = 0x00000010;
inline constexpr DWORD DDCAPS_BLT = 0x00000040;
inline constexpr DWORD DDCAPS_BLTQUEUE = 0x00000080;
inline constexpr DWORD DDCAPS_BLTFOURCC = 0x00000100;
inline constexpr DWORD DDCAPS_BLTSTRETCH = 0x00000200;
inline constexpr DWORD DDCAPS_GDI = 0x00000400;
inline constexpr DWORD DDCAPS_OVERLAY = 0x00000800;
inline constexpr DWORD DDCAPS_OVERLAYFOURCC = 0x00002000;
inline constexpr DWORD DDCAPS_OVERLAYSTRETCH = 0x00004000;
inline constexpr DWORD DDCAPS_PALETTE = 0x00008000;
inline constexpr DWORD DDCAPS_PALETTEVSYNC = 0x00010000;
inline constexpr DWORD DDCAPS_ZBLTS = 0x00100000;
inline constexpr DWORD DDCAPS_COLORKEY = 0x00400000;
inline constexpr DWORD DDCAPS_ALPHA = 0x00800000;
inline constexpr DWORD DDCAPS_NOHARDWARE = 0x02000000;
inline constexpr DWORD DDCAPS_BLTCOLORFILL = 0x04000000;
inline constexpr DWORD DDCAPS_BLTDEPTHFILL = 0x10000000;
inline constexpr DWORD DDCAPS_CANCLIP = 0x20000000;
inline constexpr DWORD DDCAPS_CANCLIPSTRETCHED = 0x40000000;
// The top bit: held in a signed 32-bit integer it would turn negative, so keep caps words in
// DWORD.
inline constexpr DWORD DDCAPS_CANBLTSYSMEM = 0x80000000;
// DDCAPS.dwCaps2.
inline constexpr DWORD DDCAPS2_CERTIFIED = 0x00000001;
// These bits go with dwCaps2; several of the same numbers mean something else in dwCaps, such as
// 0x200, which is DDCAPS_BLTSTRETCH there.
inline constexpr DWORD DDCAPS2_NONLOCALVIDMEM = 0x00000200;
inline constexpr DWORD DDCAPS2_WIDESURFACES = 0x00001000;
inline constexpr DWORD DDCAPS2_PRIMARYGAMMA = 0x00020000;
inline constexpr DWORD DDCAPS2_CANRENDERWINDOWED = 0x00080000;
inline constexpr DWORD DDCAPS2_CANCALIBRATEGAMMA = 0x00100000;
inline constexpr DWORD DDCAPS2_FLIPNOVSYNC = 0x00400000;
inline constexpr DWORD DDCAPS2_CANMANAGETEXTURE = 0x00800000;
// DDCAPS.dwCKeyCaps.
inline constexpr DWORD DDCKEYCAPS_DESTBLT = 0x00000001;
// Capability bits are numbered differently from the DDCKEY_ request flags: 0x10 is a destination
// overlay key here but DDCKEY_SRCOVERLAY there, so the two sets cannot be compared directly.
inline constexpr DWORD DDCKEYCAPS_DESTOVERLAY = 0x00000010;
inline constexpr DWORD DDCKEYCAPS_SRCBLT = 0x00000200;
// DDCAPS.dwFXCaps.
inline constexpr DWORD DDFXCAPS_BLTMIRRORLEFTRIGHT = 0x00000040;
inline constexpr DWORD DDFXCAPS_BLTMIRRORUPDOWN = 0x00000080;
inline constexpr DWORD DDFXCAPS_BLTSHRINKX = 0x00000400;
inline constexpr DWORD DDFXCAPS_BLTSHRINKY = 0x00001000;
inline constexpr DWORD DDFXCAPS_BLTSTRETCHX = 0x00004000;
inline constexpr DWORD DDFXCAPS_BLTSTRETCHY = 0x00010000;
// Bit depths (DDCAPS.dwZBufferBitDepths and others).
inline constexpr DWORD DDBD_1 = 0x00004000;
// The bits run backwards, a greater depth having a smaller value. Support for 16 and 24 bits is
// 0x400 + 0x200 = 0x600, and comparing two of these by size gives the wrong order.
inline constexpr DWORD DDBD_2 = 0x00002000;
inline constexpr DWORD DDBD_4 = 0x00001000;
inline constexpr DWORD DDBD_8 = 0x00000800;
inline constexpr DWORD DDBD_16 = 0x00000400;
inline constexpr DWORD DDBD_24 = 0x00000200;
inline constexpr DWORD DDBD_32 = 0x00000100;

// Colour keys (SetColorKey, GetColorKey).
inline constexpr DWORD DDCKEY_COLORSPACE = 0x00000001;
// Names which of a surface's four keys is meant. DDCKEY_COLORSPACE is added to one of these when
// the key is a range and not a single colour.
inline constexpr DWORD DDCKEY_DESTBLT = 0x00000002;
inline constexpr DWORD DDCKEY_DESTOVERLAY = 0x00000004;
inline constexpr DWORD DDCKEY_SRCBLT = 0x00000008;
inline constexpr DWORD DDCKEY_SRCOVERLAY = 0x00000010;

// Lock.
inline constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x00000000;
// The flag before this one is zero, so it cannot be tested with a mask; it merely names the
// default. Waiting and not waiting have separate bits, here and in Blt.
inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDLOCK_EVENT = 0x00000002;
inline constexpr DWORD DDLOCK_READONLY = 0x00000010;
inline constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;
inline constexpr DWORD DDLOCK_NOSYSLOCK = 0x00000800;
inline constexpr DWORD DDLOCK_DISCARDCONTENTS = 0x00002000;
inline constexpr DWORD DDLOCK_DONOTWAIT = 0x00004000;

// Blt.
inline constexpr DWORD DDBLT_ASYNC = 0x00000200;
inline constexpr DWORD DDBLT_COLORFILL = 0x00000400;
inline constexpr DWORD DDBLT_DDFX = 0x00000800;
inline constexpr DWORD DDBLT_DDROPS = 0x00001000;
inline constexpr DWORD DDBLT_KEYDEST = 0x00002000;
// The plain key flags use the key stored on the surface, the override flags the one in DDBLTFX, so
// an override also needs a DDBLTFX argument.
inline constexpr DWORD DDBLT_KEYDESTOVERRIDE = 0x00004000;
inline constexpr DWORD DDBLT_KEYSRC = 0x00008000;
inline constexpr DWORD DDBLT_KEYSRCOVERRIDE = 0x00010000;
inline constexpr DWORD DDBLT_ROP = 0x00020000;
inline constexpr DWORD DDBLT_ROTATIONANGLE = 0x00040000;
inline constexpr DWORD DDBLT_ZBUFFER = 0x00080000;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;
// Reads dwFillDepth, which shares its storage with the dwFillColor of DDBLT_COLORFILL, so colour
// and depth are cleared by two separate calls.
inline constexpr DWORD DDBLT_DEPTHFILL = 0x02000000;
inline constexpr DWORD DDBLT_DONOTWAIT = 0x08000000;
// DDBLTFX.dwDDFX.
inline constexpr DWORD DDBLTFX_ARITHSTRETCHY = 0x00000001;
// The dwDDFX bits count once DDBLT_DDFX is among the flags of the call. Both mirrors together, 6,
// place the pixels as a half turn does.
inline constexpr DWORD DDBLTFX_MIRRORLEFTRIGHT = 0x00000002;
inline constexpr DWORD DDBLTFX_MIRRORUPDOWN = 0x00000004;
inline constexpr DWORD DDBLTFX_NOTEARING = 0x00000008;
inline constexpr DWORD DDBLTFX_ROTATE180 = 0x00000010;
inline constexpr DWORD DDBLTFX_ROTATE270 = 0x00000020;
inline constexpr DWORD DDBLTFX_ROTATE90 = 0x00000040;
// BltFast.
inline constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x00000000;
inline constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x00000001;
inline constexpr DWORD DDBLTFAST_DESTCOLORKEY = 0x00000002;
// BltFast has a numbering of its own: waiting is 0x10 here and 0x01000000 for Blt, so the flags of
// one call must not be passed to the other.
inline constexpr DWORD DDBLTFAST_WAIT = 0x00000010;
inline constexpr DWORD DDBLTFAST_DONOTWAIT = 0x00000020;

// UpdateOverlay.
inline constexpr DWORD DDOVER_HIDE = 0x00000200;
// Overlay flags overlap the blit flags in value: 0x400 is DDBLT_COLORFILL for Blt.
inline constexpr DWORD DDOVER_KEYDEST = 0x00000400;
inline constexpr DWORD DDOVER_KEYDESTOVERRIDE = 0x00000800;
inline constexpr DWORD DDOVER_SHOW = 0x00004000;
inline constexpr DWORD DDOVER_DDFX = 0x00080000;

// Pixel formats named by four characters (DDPF_FOURCC), first character lowest.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) noexcept {
  // The cast through BYTE keeps a negative char from spreading its sign over the higher bytes, and
  // the widening to DWORD comes before the shift so that the top character does not run into a
  // sign bit. 'Y', 'U', 'Y', '2' are 0x59, 0x55, 0x59 and 0x32 and give 0x32595559, which lies in
  // memory as the text on a little-endian machine.
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}
// Packed YUV 4:2:2, two pixels in four bytes: Y0 U Y1 V, and U Y0 V Y1.
inline constexpr DWORD FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');

// Flip and WaitForVerticalBlank.
inline constexpr DWORD DDFLIP_WAIT = 0x00000001;
inline constexpr DWORD DDFLIP_NOVSYNC = 0x00000008;
// A separate set from the flip flags although the numbers overlap: 1 is DDFLIP_WAIT in a Flip
// call.
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;
inline constexpr DWORD DDWAITVB_BLOCKBEGINEVENT = 0x00000002;
inline constexpr DWORD DDWAITVB_BLOCKEND = 0x00000004;

// SetGammaRamp.
inline constexpr DWORD DDSGR_CALIBRATE = 0x00000001;

// EnumDisplayModes and SetDisplayMode.
inline constexpr DWORD DDEDM_REFRESHRATES = 0x00000001;
inline constexpr DWORD DDEDM_STANDARDVGAMODES = 0x00000002;
// The value is 1 for SetDisplayMode but 2 for EnumDisplayModes, where 1 asks for refresh rates.
inline constexpr DWORD DDSDM_STANDARDVGAMODE = 0x00000001;

// DirectDrawEnumerateEx.
inline constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x00000001;
inline constexpr DWORD DDENUM_DETACHEDSECONDARYDEVICES = 0x00000002;
inline constexpr DWORD DDENUM_NONDISPLAYDEVICES = 0x00000004;

// Interfaces, their methods in the platform's order.
class IDirectDraw;
// The callback types and the palette and clipper interfaces mention these classes before they are
// defined, and pointers need no more than the name.
class IDirectDrawSurface;
class IDirectDrawSurface4;
class IDirectDrawSurface7;

using LPDDENUMCALLBACKA = BOOL (*)(GUID* guid, char* description, char* name, void* context);
using LPDDENUMMODESCALLBACK = HRESULT (*)(DDSURFACEDESC* desc, void* context);
using LPDDENUMMODESCALLBACK2 = HRESULT (*)(DDSURFACEDESC2* desc, void* context);
using LPDDENUMSURFACESCALLBACK = HRESULT (*)(IDirectDrawSurface* surface, DDSURFACEDESC* desc, void* context);
using LPDDENUMSURFACESCALLBACK2 = HRESULT (*)(IDirectDrawSurface4* surface, DDSURFACEDESC2* desc, void* context);
using LPDDENUMSURFACESCALLBACK7 = HRESULT (*)(IDirectDrawSurface7* surface, DDSURFACEDESC2* desc, void* context);

// The three IUnknown methods fill the first slots of the table and GetCaps follows at slot 3,
// counting from 0. Inserting or reordering a method in an interface moves the later slots and
// makes existing callers reach the wrong one.
class IDirectDrawPalette : public IUnknown {
public:
  virtual HRESULT GetCaps(DWORD* caps) = 0;
  virtual HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, PALETTEENTRY* entries) = 0;
  virtual HRESULT Initialize(IDirectDraw* ddraw, DWORD flags, PALETTEENTRY* entries) = 0;
  virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) = 0;
};

// A clipper takes its region either from a list or from a window; DDERR_CLIPPERISUSINGHWND is the
// answer kept for setting a list while a window supplies it.
class IDirectDrawClipper : public IUnknown {
public:
  // By the DirectDraw contract, size goes both ways: a call with a nil list reports the bytes
  // needed, and a second call with a buffer of that size fetches the RGNDATA.
  virtual HRESULT GetClipList(RECT* clip, RGNDATA* list, DWORD* size) = 0;
  virtual HRESULT GetHWnd(HWND* window) = 0;
  virtual HRESULT Initialize(IDirectDraw* ddraw, DWORD flags) = 0;
  virtual HRESULT IsClipListChanged(BOOL* changed) = 0;
  virtual HRESULT SetClipList(RGNDATA* list, DWORD flags) = 0;
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
};

// IDirectDraw4 and IDirectDraw7 do not derive from this class, so a pointer may not be cast from
// one to another; QueryInterface is the way across. An object offering several of them has an
// IUnknown within each, which is why DDraw.cpp names one face before calling QueryInterface or
// Release.
class IDirectDraw : public IUnknown {
public:
  virtual HRESULT Compact() = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
  virtual HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown* outer) = 0;
  virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;
  virtual HRESULT DuplicateSurface(IDirectDrawSurface* surface, IDirectDrawSurface** duplicate) = 0;
  virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC* desc, void* context, LPDDENUMMODESCALLBACK callback) = 0;
  virtual HRESULT EnumSurfaces(DWORD flags, DDSURFACEDESC* desc, void* context, LPDDENUMSURFACESCALLBACK callback) = 0;
  virtual HRESULT FlipToGDISurface() = 0;
  virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) = 0;
  virtual HRESULT GetDisplayMode(DDSURFACEDESC* desc) = 0;
  // Usually called twice: once for the count, then with an array of that size for the codes.
  virtual HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) = 0;
  virtual HRESULT GetGDISurface(IDirectDrawSurface** surface) = 0;
  virtual HRESULT GetMonitorFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetScanLine(DWORD* line) = 0;
  virtual HRESULT GetVerticalBlankStatus(BOOL* inBlank) = 0;
  virtual HRESULT Initialize(GUID* guid) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  // Belongs before surface creation and mode changes; DDERR_NOCOOPERATIVELEVELSET exists for calls
  // that come too early.
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // Three arguments here, five in the later interfaces, which add the refresh rate and flags. A
  // class implementing both versions therefore needs two overloads.
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitCount) = 0;
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

// The methods that IDirectDraw4 and IDirectDraw7 share, on their own surface
// and identifier types.
#define QK_DDRAW_METHODS(Surface, EnumCallback, Identifier) \
  virtual HRESULT Compact() = 0; \
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0; \
  virtual HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, \
      IUnknown* outer) = 0; \
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, Surface** surface, IUnknown* outer) = 0; \
  virtual HRESULT DuplicateSurface(Surface* surface, Surface** duplicate) = 0; \
  virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* desc, void* context, \
      LPDDENUMMODESCALLBACK2 callback) = 0; \
  virtual HRESULT EnumSurfaces(DWORD flags, DDSURFACEDESC2* desc, void* context, EnumCallback callback) = 0; \
  virtual HRESULT FlipToGDISurface() = 0; \
  virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) = 0; \
  virtual HRESULT GetDisplayMode(DDSURFACEDESC2* desc) = 0; \
  virtual HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) = 0; \
  virtual HRESULT GetGDISurface(Surface** surface) = 0; \
  virtual HRESULT GetMonitorFrequency(DWORD* frequency) = 0; \
  virtual HRESULT GetScanLine(DWORD* line) = 0; \
  virtual HRESULT GetVerticalBlankStatus(BOOL* inBlank) = 0; \
  virtual HRESULT Initialize(GUID* guid) = 0; \
  virtual HRESULT RestoreDisplayMode() = 0; \
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0; \
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitCount, DWORD refreshRate, DWORD flags) = 0; \
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0; \
  virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) = 0; \
  virtual HRESULT GetSurfaceFromDC(HDC dc, Surface** surface) = 0; \
  virtual HRESULT RestoreAllSurfaces() = 0; \
  virtual HRESULT TestCooperativeLevel() = 0; \
  virtual HRESULT GetDeviceIdentifier(Identifier* identifier, DWORD flags) = 0;

// Keeps the surface descriptions of version 7 but its own surface, callback and identifier types,
// which the macro takes as arguments. The macro ends in a semicolon, so none follows its use.
class IDirectDraw4 : public IUnknown {
public:
  QK_DDRAW_METHODS(IDirectDrawSurface4, LPDDENUMSURFACESCALLBACK2, DDDEVICEIDENTIFIER)
};

class IDirectDraw7 : public IUnknown {
public:
  // Expands to 25 methods after the three of IUnknown, so StartModeTest lands at slot 28. A method
  // added to the macro would push it on and change IDirectDraw4 as well.
  QK_DDRAW_METHODS(IDirectDrawSurface7, LPDDENUMSURFACESCALLBACK7, DDDEVICEIDENTIFIER2)
  virtual HRESULT StartModeTest(SIZE* modes, DWORD count, DWORD flags) = 0;
  virtual HRESULT EvaluateMode(DWORD flags, DWORD* timeout) = 0;
};
#undef QK_DDRAW_METHODS

// Passes DDSURFACEDESC and DDSCAPS in their short forms. The methods up to UpdateOverlayZOrder
// keep the same order in the later interfaces, but their record and surface types differ, so a
// class answering several versions implements the affected methods once for each.
class IDirectDrawSurface : public IUnknown {
public:
  virtual HRESULT AddAttachedSurface(IDirectDrawSurface* attached) = 0;
  virtual HRESULT AddOverlayDirtyRect(RECT* rect) = 0;
  virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) = 0;
  virtual HRESULT BltBatch(DDBLTBATCH* batch, DWORD count, DWORD flags) = 0;
  // Takes a destination point instead of a rectangle, so the size comes from the source and
  // nothing can be stretched. It also works without a clipper; DDERR_BLTFASTCANTCLIP reports one
  // being attached.
  virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface* source, RECT* sourceRect, DWORD trans) = 0;
  virtual HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface* attached) = 0;
  virtual HRESULT EnumAttachedSurfaces(void* context, LPDDENUMSURFACESCALLBACK callback) = 0;
  virtual HRESULT EnumOverlayZOrders(DWORD flags, void* context, LPDDENUMSURFACESCALLBACK callback) = 0;
  // Exchanges the memory behind the surfaces, not the interface pointers: the caller's front
  // buffer pointer remains the front buffer. An address obtained by an earlier Lock must not be
  // kept across it.
  virtual HRESULT Flip(IDirectDrawSurface* target, DWORD flags) = 0;
  // Finds an attached surface by its caps. As with other COM getters, the pointer returned carries
  // a reference that the caller has to release.
  virtual HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** attached) = 0;
  virtual HRESULT GetBltStatus(DWORD flags) = 0;
  virtual HRESULT GetCaps(DDSCAPS* caps) = 0;
  virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
  virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT GetDC(HDC* dc) = 0;
  virtual HRESULT GetFlipStatus(DWORD flags) = 0;
  virtual HRESULT GetOverlayPosition(LONG* x, LONG* y) = 0;
  virtual HRESULT GetPalette(IDirectDrawPalette** palette) = 0;
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
  virtual HRESULT Initialize(IDirectDraw* ddraw, DDSURFACEDESC* desc) = 0;
  virtual HRESULT IsLost() = 0;
  // To be paired with Unlock. The address and pitch in the description are good until then and may
  // differ at the next Lock, so read both anew.
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
  // Gives back a context obtained from GetDC; the pair encloses GDI drawing as Lock and Unlock
  // enclose direct access.
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  // Gives a lost surface its memory back but not its former contents, so the caller has to draw or
  // load them again.
  virtual HRESULT Restore() = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0;
  virtual HRESULT SetOverlayPosition(LONG x, LONG y) = 0;
  virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
  // Takes the address that Lock reported, whereas versions 4 and 7 take the locked rectangle. Both
  // are pointers, so be careful when moving code from one version to another.
  virtual HRESULT Unlock(void* surfaceData) = 0;
  virtual HRESULT UpdateOverlay(RECT* sourceRect, IDirectDrawSurface* dest, RECT* destRect, DWORD flags,
                                DDOVERLAYFX* fx) = 0;
  virtual HRESULT UpdateOverlayDisplay(DWORD flags) = 0;
  virtual HRESULT UpdateOverlayZOrder(DWORD flags, IDirectDrawSurface* reference) = 0;
};

// The methods that IDirectDrawSurface4 and IDirectDrawSurface7 share, on
// their own surface type (a macro keeps the two vtables from drifting apart).
#define QK_DDRAW_SURFACE_METHODS(Surface, EnumCallback) \
  virtual HRESULT AddAttachedSurface(Surface* attached) = 0; \
  virtual HRESULT AddOverlayDirtyRect(RECT* rect) = 0; \
  virtual HRESULT Blt(RECT* destRect, Surface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) = 0; \
  virtual HRESULT BltBatch(DDBLTBATCH* batch, DWORD count, DWORD flags) = 0; \
  virtual HRESULT BltFast(DWORD x, DWORD y, Surface* source, RECT* sourceRect, DWORD trans) = 0; \
  virtual HRESULT DeleteAttachedSurface(DWORD flags, Surface* attached) = 0; \
  virtual HRESULT EnumAttachedSurfaces(void* context, EnumCallback callback) = 0; \
  virtual HRESULT EnumOverlayZOrders(DWORD flags, void* context, EnumCallback callback) = 0; \
  virtual HRESULT Flip(Surface* target, DWORD flags) = 0; \
  virtual HRESULT GetAttachedSurface(DDSCAPS2* caps, Surface** attached) = 0; \
  virtual HRESULT GetBltStatus(DWORD flags) = 0; \
  virtual HRESULT GetCaps(DDSCAPS2* caps) = 0; \
  virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0; \
  virtual HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) = 0; \
  virtual HRESULT GetDC(HDC* dc) = 0; \
  virtual HRESULT GetFlipStatus(DWORD flags) = 0; \
  virtual HRESULT GetOverlayPosition(LONG* x, LONG* y) = 0; \
  virtual HRESULT GetPalette(IDirectDrawPalette** palette) = 0; \
  virtual HRESULT GetPixelFormat(DDPIXELFORMAT* format) = 0; \
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0; \
  virtual HRESULT Initialize(IDirectDraw* ddraw, DDSURFACEDESC2* desc) = 0; \
  virtual HRESULT IsLost() = 0; \
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0; \
  virtual HRESULT ReleaseDC(HDC dc) = 0; \
  virtual HRESULT Restore() = 0; \
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0; \
  virtual HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) = 0; \
  virtual HRESULT SetOverlayPosition(LONG x, LONG y) = 0; \
  virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0; \
  virtual HRESULT Unlock(RECT* rect) = 0; \
  virtual HRESULT UpdateOverlay(RECT* sourceRect, Surface* dest, RECT* destRect, DWORD flags, DDOVERLAYFX* fx) = 0; \
  virtual HRESULT UpdateOverlayDisplay(DWORD flags) = 0; \
  virtual HRESULT UpdateOverlayZOrder(DWORD flags, Surface* reference) = 0; \
  virtual HRESULT GetDDInterface(void** ddraw) = 0; \
  virtual HRESULT PageLock(DWORD flags) = 0; \
  virtual HRESULT PageUnlock(DWORD flags) = 0; \
  virtual HRESULT SetSurfaceDesc(DDSURFACEDESC2* desc, DWORD flags) = 0; \
  virtual HRESULT SetPrivateData(REFGUID tag, void* data, DWORD size, DWORD flags) = 0; \
  virtual HRESULT GetPrivateData(REFGUID tag, void* buffer, DWORD* size) = 0; \
  virtual HRESULT FreePrivateData(REFGUID tag) = 0; \
  virtual HRESULT GetUniquenessValue(DWORD* value) = 0; \
  virtual HRESULT ChangeUniquenessValue() = 0;

// The extended version of the surface, with DDSURFACEDESC2 and DDSCAPS2 throughout. It shares no
// base but IUnknown with IDirectDrawSurface, so the two pointers are not interchangeable.
class IDirectDrawSurface4 : public IUnknown {
public:
  QK_DDRAW_SURFACE_METHODS(IDirectDrawSurface4, LPDDENUMSURFACESCALLBACK2)
};

class IDirectDrawSurface7 : public IUnknown {
public:
  // The 42 common methods follow the three of IUnknown, which puts SetPriority at slot 45.
  // Additions for this version alone belong after the macro so that IDirectDrawSurface4 keeps its
  // table.
  QK_DDRAW_SURFACE_METHODS(IDirectDrawSurface7, LPDDENUMSURFACESCALLBACK7)
  virtual HRESULT SetPriority(DWORD priority) = 0;
  virtual HRESULT GetPriority(DWORD* priority) = 0;
  // Sets the most detailed mip level to be used of a managed texture, counted from 0 for the full
  // size; with 1, a 256-pixel texture starts at its 128-pixel level.
  virtual HRESULT SetLOD(DWORD lod) = 0;
  virtual HRESULT GetLOD(DWORD* lod) = 0;
};
#undef QK_DDRAW_SURFACE_METHODS

// Not made by a creation call: a program asks the primary surface for it through QueryInterface,
// which may refuse, so the result has to be checked before the ramp is touched.
class IDirectDrawGammaControl : public IUnknown {
public:
  virtual HRESULT GetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) = 0;
  // The ramp changes what the display shows and leaves the surface's pixels as they are.
  // DDSGR_CALIBRATE is the flag meant for this call.
  virtual HRESULT SetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) = 0;
};

using LPDIRECTDRAW = IDirectDraw*;
using LPDIRECTDRAW4 = IDirectDraw4*;
using LPDIRECTDRAW7 = IDirectDraw7*;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWSURFACE4 = IDirectDrawSurface4*;
using LPDIRECTDRAWSURFACE7 = IDirectDrawSurface7*;
using LPDIRECTDRAWPALETTE = IDirectDrawPalette*;
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;
using LPDIRECTDRAWGAMMACONTROL = IDirectDrawGammaControl*;

// The library's entry points, looked up by name in "DDraw.dll".
using TDirectDrawCreate = HRESULT (*)(GUID* guid, IDirectDraw** ddraw, IUnknown* outer);
using TDirectDrawCreateEx = HRESULT (*)(GUID* guid, void** ddraw, REFIID iid, IUnknown* outer);
using TDirectDrawEnumerateA = HRESULT (*)(LPDDENUMCALLBACKA callback, void* context);
