// DirectDraw surfaces: pixel memory of 1 to 32 bits with a pitch, in video
// or system memory, primary surfaces and flipping chains, locks, device
// contexts of the graphics interface, colour keys, palettes, clippers,
// memory that is lost and restored, and for Direct3D: z-buffers attached to
// render targets, mipmap chains and the texture interfaces.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <set>

#include "platform/directx/ddraw/DDrawBlit.h"
#include "platform/directx/ddraw/DDrawObjects.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/GdiSurface.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

// Larger surfaces are refused as out of memory; a side past this as invalid.
constexpr std::uint64_t kMaxSurfaceBytes = std::uint64_t(1) << 28;
// The limit itself is allowed. A square of 16384 at 8 bits takes exactly the 2^28 bytes permitted
// above; at 16 bits it passes this check but is out of memory.
constexpr DWORD kMaxSide = 16384;

// A caller may ask for either bit or both; MemberCaps reports both for video memory whichever was
// asked.
constexpr DWORD kVideoCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
// What a caller may ask for; the rest the surface says of itself.
constexpr DWORD kRequestCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX |
                               DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER |
                               DDSCAPS_MIPMAP | DDSCAPS_ALLOCONLOAD | DDSCAPS_OVERLAY | kVideoCaps;
constexpr DWORD kMipmapCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;

// Every pixel block alive, so that a test hook can lose those in video memory.
struct TPixelsRegistry {
  // Guards the set below, and is held while a test hook marks blocks lost.
  std::mutex Lock;
  // Plain pointers that own nothing: a block enters in its constructor and leaves in its
  // destructor.
  std::set<TSurfacePixels*> Live;
};
TPixelsRegistry& Registry() {
  static TPixelsRegistry registry;
  return registry;
}
std::atomic<int> gFailingRestores{0};

// The textures that have a handle, by handle (main thread, as the devices that draw with them).
std::map<D3DTEXTUREHANDLE, TDirectDrawSurface*>& Textures() {
  // Holds no references to the surfaces; the destructor of a surface with a handle takes its entry
  // out.
  static std::map<D3DTEXTUREHANDLE, TDirectDrawSurface*> textures;
  return textures;
}
// Counted up before use, so the first handle is 1 and 0 can mean that a surface has none.
D3DTEXTUREHANDLE gLastHandle = 0;

// Takes one failure off the count, if there is one. A failed exchange reloads left, so the loop
// tries again with the current number; a successful one leaves the old, positive number in it.
// After a count of 2, two calls return true and the third false.
bool TakeFailingRestore() {
  int left = gFailingRestores;
  while (left > 0 && !gFailingRestores.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

DDPIXELFORMAT RgbFormat(DWORD bits, DWORD red, DWORD green, DWORD blue) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = bits;
  format.dwRBitMask = red, format.dwGBitMask = green, format.dwBBitMask = blue;
  return format;
}

// One of the alpha formats of textures, as asked.
HRESULT AlphaFormat(const DDPIXELFORMAT& asked, DDPIXELFORMAT& format) {
  // Bit count and all four masks must match one layout exactly; without a match the format stays
  // unwritten.
  for (const TRgbLayout& layout : kAlphaTextureLayouts) {
    if (asked.dwRGBBitCount == layout.Bits && asked.dwRBitMask == layout.Red && asked.dwGBitMask == layout.Green &&
        asked.dwBBitMask == layout.Blue && asked.dwRGBAlphaBitMask == layout.Alpha) {
      format = layout.Format();
      return DD_OK;
    }
  }
  return DDERR_INVALIDPIXELFORMAT;
}

// The format a surface gets for an asked one: palette indexes of 1, 2, 4 or
// 8 bits, 16 bits as 5-6-5 (unless 5-5-5 is asked), 24 and 32 bits as
// 8-8-8, or one of the alpha formats.
HRESULT SurfaceFormat(const DDPIXELFORMAT& asked, DDPIXELFORMAT& format) {
  if (asked.dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  if (asked.dwFlags == DDPF_FOURCC) {
    // the packed YUV layouts of the overlay unit, two bytes a pixel
    const DWORD code = asked.dwFourCC;
    if (std::find(std::begin(kOverlayFourCCs), std::end(kOverlayFourCCs), code) == std::end(kOverlayFourCCs)) {
      return DDERR_INVALIDPIXELFORMAT;
    }
    format = DDPIXELFORMAT{};
    format.dwFlags = DDPF_FOURCC;
    format.dwFourCC = code;
    // In this structure the YUV bit count shares its storage with dwRGBBitCount, which the pitch
    // and offset calculations read.
    format.dwYUVBitCount = 16;
    return DD_OK;
  }
  const DWORD bits = asked.dwRGBBitCount;
  // With the RGB bit taken away, a palette flag is accepted with or without DDPF_RGB beside it;
  // the format given back carries both.
  const DWORD kind = asked.dwFlags & ~DDPF_RGB;
  struct TIndexed {
    DWORD Flag, Bits;
  } constexpr indexed[] = {{DDPF_PALETTEINDEXED1, 1}, {DDPF_PALETTEINDEXED2, 2}, {DDPF_PALETTEINDEXED4, 4},
                           {DDPF_PALETTEINDEXED8, 8}};
  for (const TIndexed& i : indexed) {
    if (kind != i.Flag) continue;
    // The flag and the bit count must agree: an 8-bit palette flag with 4 bits is refused, not
    // corrected.
    if (bits != i.Bits) return DDERR_INVALIDPIXELFORMAT;
    format = DDPIXELFORMAT{};
    format.dwFlags = DDPF_RGB | i.Flag;
    format.dwRGBBitCount = bits;
    return DD_OK;
  }
  if (asked.dwFlags == (DDPF_RGB | DDPF_ALPHAPIXELS)) return AlphaFormat(asked, format);
  // An alpha mask without the alpha flag is refused, so a caller is not silently given a format
  // without alpha.
  if (asked.dwFlags != DDPF_RGB || asked.dwRGBAlphaBitMask) return DDERR_INVALIDPIXELFORMAT;
  const DWORD masks[3] = {asked.dwRBitMask, asked.dwGBitMask, asked.dwBBitMask};
  auto masksAre = [&](DWORD red, DWORD green, DWORD blue) {
    return masks[0] == red && masks[1] == green && masks[2] == blue;
  };
  // All masks zero means the caller leaves the layout open: 16 bits then become 5-6-5, while 24
  // and 32 bits become 8-8-8. A partly filled set of masks has to match a layout like any other.
  const bool none = masksAre(0, 0, 0);
  if (bits == 16 && (none || masksAre(0xF800, 0x07E0, 0x001F))) format = RgbFormat(16, 0xF800, 0x07E0, 0x001F);
  else if (bits == 16 && masksAre(0x7C00, 0x03E0, 0x001F)) format = RgbFormat(16, 0x7C00, 0x03E0, 0x001F);
  else if ((bits == 24 || bits == 32) && (none || masksAre(0xFF0000, 0xFF00, 0xFF)))
    format = RgbFormat(bits, 0xFF0000, 0xFF00, 0xFF);
  else return DDERR_INVALIDPIXELFORMAT;
  return DD_OK;
}

// A z-buffer's format: `bits` of depth, all of them the z mask.
DDPIXELFORMAT ZBufferFormat(DWORD bits) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_ZBUFFER;
  format.dwZBufferBitDepth = bits;
  // 32 bits are a case of their own because shifting a 32-bit value by 32 is undefined. For 24
  // bits the mask is 0xFFFFFF.
  format.dwRGBZBitMask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return format;
}

// The caps checks of the platform: known bits, one kind of memory, complex
// surfaces flipping chains (primary or overlay) or mipmaps (textures),
// primaries neither off-screen nor textures, overlays in video memory and
// nothing else, z-buffers nothing else.
HRESULT CheckCaps(const TSurfaceRequest& r) {
  // Only combinations are judged here; sizes, formats and free memory follow in Create. The first
  // failing rule decides the error code.
  const DWORD caps = r.Caps;
  const bool flip = caps & DDSCAPS_FLIP, primary = caps & DDSCAPS_PRIMARYSURFACE;
  const bool mipmap = caps & DDSCAPS_MIPMAP, overlay = caps & DDSCAPS_OVERLAY;
  constexpr DWORD kNotOverlay = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE |
                                DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP | DDSCAPS_SYSTEMMEMORY;
  if (caps & ~kRequestCaps) return DDERR_INVALIDCAPS;
  if (overlay && (caps & kNotOverlay)) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_SYSTEMMEMORY) && (caps & kVideoCaps)) return DDERR_INVALIDCAPS;
  if (primary && (caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER))) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_ZBUFFER) && (caps & (kMipmapCaps | DDSCAPS_3DDEVICE))) return DDERR_INVALIDCAPS;
  // A mipmap request must name the texture bit as well.
  if (mipmap && (caps & kMipmapCaps) != kMipmapCaps) return DDERR_INVALIDCAPS;
  // DDSCAPS_COMPLEX has to be present exactly when a chain or mipmap is asked, neither missing nor
  // superfluous.
  if (bool(caps & DDSCAPS_COMPLEX) != (flip || mipmap) || (flip && !primary && !overlay)) return DDERR_INVALIDCAPS;
  if (bool(r.Flags & DDSD_MIPMAPCOUNT) && (!mipmap || r.MipMapCount == 0)) return DDERR_INVALIDPARAMS;
  const bool counted = r.Flags & DDSD_BACKBUFFERCOUNT;
  // A flipping chain needs a back buffer count above 0. Without a chain the flag itself is
  // refused, even with a count of 0.
  if (flip ? !counted || r.BackBufferCount == 0 : counted) return DDERR_INVALIDPARAMS;
  return DD_OK;
}

// The primary's conditions: its size and format are the display's.
HRESULT CheckPrimary(const TDirectDrawObject& owner, const TSurfaceRequest& r) {
  if (r.Flags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
  if (!owner.CooperativeLevel()) return DDERR_NOCOOPERATIVELEVELSET;
  // Only a flipping primary needs the exclusive level; a single primary works at whatever level is
  // set.
  if ((r.Caps & DDSCAPS_FLIP) && !(owner.CooperativeLevel() & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  if (owner.Primary()) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  return DD_OK;
}

// The caps each member of a chain of `count` surfaces reports.
DWORD MemberCaps(DWORD asked, bool video, std::size_t index) {
  // The memory bits asked for are replaced by those of the memory really used, so a caller who
  // named none still learns which it got.
  DWORD caps = asked & ~kVideoCaps & ~DDSCAPS_SYSTEMMEMORY;
  caps |= video ? kVideoCaps : DDSCAPS_SYSTEMMEMORY;
  if (!(asked & DDSCAPS_FLIP)) return caps | (asked & DDSCAPS_PRIMARYSURFACE ? DDSCAPS_VISIBLE : 0);
  if (index == 0) return caps | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE;
  caps &= ~DDSCAPS_PRIMARYSURFACE;
  // For a primary with two back buffers, index 0 is front and visible, index 1 has the back buffer
  // bit and index 2 has neither. Only the front keeps the primary bit.
  return index == 1 ? caps | DDSCAPS_BACKBUFFER : caps;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory.

TSurfacePixels::TSurfacePixels(std::size_t bytes, TDirectDrawObject* videoOwner)
    : Bytes(bytes, 0), VideoOwner(videoOwner) {
  // The destructor gives back Bytes.size(), so the vector must keep the size charged here. A null
  // owner means system memory, which is not charged.
  if (VideoOwner) VideoOwner->TakeVideoMemory(DWORD(bytes));
  std::lock_guard guard(Registry().Lock);
  Registry().Live.insert(this);
}

TSurfacePixels::~TSurfacePixels() {
  if (VideoOwner) VideoOwner->ReturnVideoMemory(DWORD(Bytes.size()));
  std::lock_guard guard(Registry().Lock);
  Registry().Live.erase(this);
}

// ---------------------------------------------------------------------------
// Making surfaces.

namespace {

// The size and format of a surface that is not primary.
HRESULT PlainShape(const TSurfaceRequest& r, TSurfaceShape& shape) {
  if ((r.Flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  if (r.Width == 0 || r.Height == 0 || r.Width > kMaxSide || r.Height > kMaxSide) return DDERR_INVALIDPARAMS;
  shape.Width = r.Width, shape.Height = r.Height;
  // A z-buffer takes its format from the depth alone and returns before the pixel format of the
  // request is read.
  if (r.Caps & DDSCAPS_ZBUFFER) {
    const DWORD bits = r.ZBufferBitDepth;
    if (bits != 16 && bits != 24 && bits != 32) return DDERR_INVALIDPARAMS;
    shape.Format = ZBufferFormat(bits);
    return DD_OK;
  }
  if (r.ZBufferBitDepth) return DDERR_INVALIDPIXELFORMAT;
  // Without a pixel format in the request, the surface takes the display's.
  shape.Format = DisplayPixelFormat();
  if (!(r.Flags & DDSD_PIXELFORMAT)) return DD_OK;
  if (HRESULT result = SurfaceFormat(r.Format, shape.Format)) return result;
  // alpha belongs to textures
  if ((shape.Format.dwFlags & DDPF_ALPHAPIXELS) && !(r.Caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDPIXELFORMAT;
  // YUV belongs to overlays, in whole pairs of pixels
  if (!(shape.Format.dwFlags & DDPF_FOURCC)) return DD_OK;
  if (!(r.Caps & DDSCAPS_OVERLAY)) return DDERR_INVALIDPIXELFORMAT;
  // A packed 4:2:2 pair shares its colour between two pixels, so an odd width is refused.
  return r.Width % 2 ? DDERR_INVALIDPARAMS : DD_OK;
}

// The shapes of the surfaces one request makes: a flipping chain's members
// alike, a mipmap's levels each half the one before (at least one pixel)
// down to one pixel or the count asked.
HRESULT MemberShapes(const TSurfaceRequest& r, const TSurfaceShape& first, std::vector<TSurfaceShape>& shapes) {
  shapes.assign(1, first);
  // The count names the back buffers only, so 2 of them make three shapes with the front.
  if (r.Caps & DDSCAPS_FLIP) shapes.resize(std::size_t(r.BackBufferCount) + 1, first);
  if (!(r.Caps & DDSCAPS_MIPMAP)) return DD_OK;
  // From 8x2 the levels run 4x1, 2x1, 1x1, four with the first. A count of 3 stops at 2x1, while a
  // count of 9 runs out of levels and is refused after the loop.
  for (TSurfaceShape level = first; level.Width > 1 || level.Height > 1;) {
    if (r.MipMapCount && shapes.size() == r.MipMapCount) break;
    level.Width = std::max<DWORD>(level.Width / 2, 1);
    level.Height = std::max<DWORD>(level.Height / 2, 1);
    shapes.push_back(level);
  }
  return r.MipMapCount && shapes.size() != r.MipMapCount ? DDERR_INVALIDPARAMS : DD_OK;
}

}  // namespace

HRESULT TDirectDrawSurface::Create(TDirectDrawObject& owner, const TSurfaceRequest& r, TDirectDrawSurface*& made) {
  // Cleared first, so the caller holds null after a failure.
  made = nullptr;
  if (!(r.Flags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
  if (HRESULT result = CheckCaps(r)) return result;
  if ((r.Caps & DDSCAPS_OVERLAY) && !OverlayUnit().Unit) return DDERR_NOOVERLAYHW;
  const bool primary = r.Caps & DDSCAPS_PRIMARYSURFACE;
  TSurfaceShape shape;
  if (primary) {
    if (HRESULT result = CheckPrimary(owner, r)) return result;
    const TDisplayMode mode = DisplayMode();
    shape.Width = mode.Width, shape.Height = mode.Height;
    shape.Format = ModePixelFormat(mode.BitCount);
  } else if (HRESULT result = PlainShape(r, shape)) {
    return result;
  }
  std::vector<TSurfaceShape> shapes;
  if (HRESULT result = MemberShapes(r, shape, shapes)) return result;
  // Rows start on 8-byte boundaries.
  std::vector<std::uint64_t> sizes;
  for (TSurfaceShape& s : shapes) {
    // Rounds up to a multiple of 8: 9 bytes of pixels get a pitch of 16. Both the size computed
    // below and the row addresses of locks rest on this pitch.
    s.Pitch = LONG((qk_bitmap::RowBytes(s.Width, s.Format.dwRGBBitCount) + 7) / 8 * 8);
    sizes.push_back(std::uint64_t(s.Pitch) * s.Height);
  }
  const std::uint64_t bytes = std::accumulate(sizes.begin(), sizes.end(), std::uint64_t(0));
  // Judged on the sum of the members, not on each one. These checks come before the first
  // allocation, so a refusal leaves nothing to undo.
  if (bytes > kMaxSurfaceBytes) return DDERR_OUTOFMEMORY;
  const bool video = !(r.Caps & DDSCAPS_SYSTEMMEMORY);
  if (video && bytes > owner.VideoMemoryFree()) return DDERR_OUTOFVIDEOMEMORY;

  std::vector<TDirectDrawSurface*> members;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    shapes[i].Caps = MemberCaps(r.Caps, video, i);
    // Each member gets a block of its own, charged to the owner's video memory unless the request
    // is for system memory.
    auto pixels = std::make_shared<TSurfacePixels>(std::size_t(sizes[i]), video ? &owner : nullptr);
    members.push_back(new TDirectDrawSurface(owner, shapes[i], std::move(pixels)));
  }
  made = members.front();
  // The caller receives only the first level; the others hang below it as implicit attachments,
  // released along the chain by the destructor.
  if (r.Caps & DDSCAPS_MIPMAP) {
    // Each level holds the next smaller one.
    for (std::size_t i = 0; i + 1 < members.size(); ++i) members[i]->FAttached.push_back({members[i + 1], true});
  } else {
    made->FBackBuffers.assign(members.begin() + 1, members.end());
    for (TDirectDrawSurface* back : made->FBackBuffers) back->FFront = made;
    // Remembers the block that started in front, since flips move blocks between the surfaces.
    // ShowGDISurface looks for it again.
    made->FGDIPixels = made->FPixels.get();
  }
  // Keys from the request go to the first surface only; back buffers and lower levels start
  // without.
  if (r.Flags & DDSD_CKSRCBLT) made->FSourceKey = r.SourceKey;
  if (r.Flags & DDSD_CKDESTBLT) made->FDestKey = r.DestKey;
  if (primary) owner.SetPrimary(made);
  return DD_OK;
}

TDirectDrawSurface::TDirectDrawSurface(TDirectDrawObject& owner, const TSurfaceShape& shape,
                                       std::shared_ptr<TSurfacePixels> pixels)
    : TComObject("IDirectDrawSurface", {IID_IDirectDrawSurface, IID_IDirectDrawSurface4, IID_IDirectDrawSurface7,
                                        IID_IDirectDrawGammaControl}),
      FOwner(owner),
      FShape(shape),
      FPixels(std::move(pixels)) {
  // Only surfaces with the texture bit answer to the Direct3D texture interfaces.
  if (FShape.Caps & DDSCAPS_TEXTURE) {
    AddInterface(IID_IDirect3DTexture, static_cast<IDirect3DTexture*>(this));
    AddInterface(IID_IDirect3DTexture2, static_cast<IDirect3DTexture2*>(this));
  }
  // Each surface keeps its DirectDraw object alive; the destructor's last statement gives this
  // reference back.
  static_cast<IDirectDraw&>(FOwner).AddRef();
}

TDirectDrawSurface::~TDirectDrawSurface() {
  // Unlinks overlays in both directions first, so that no primary goes on pointing at this surface
  // and no overlay has it as its destination.
  DropOverlays();
  DropDC();
  if (FInWindow) UnwatchWindowPicture(this);
  if (FHandle) Textures().erase(FHandle);
  // Gives back the reference Attach took, or the one the chain has held on the next mipmap level
  // since Create.
  for (const TAttached& attached : FAttached) attached.Surface->ReleaseObject();
  for (TDirectDrawSurface* back : FBackBuffers) {
    // A back buffer may outlive its front if a caller still holds it, so its pointer to the front
    // is cut before the release.
    back->FFront = nullptr;
    back->ReleaseObject();
  }
  if (FOwner.Primary() == this) FOwner.SetPrimary(nullptr);
  if (IsPrimary() && FGamma && FOwner.FullScreen()) SetWindowGamma(FOwner.Window(), nullptr);
  if (FPalette) static_cast<IDirectDrawPalette*>(FPalette)->Release();
  if (FClipper) FClipper->Release();
  FPixels.reset();  // gives its video memory back while the owner is sure to live
  // Has to stay last, because the owner may be destroyed by it and the steps above still use it.
  static_cast<IDirectDraw&>(FOwner).Release();
}

// The copy shares the pixel block, so writing through either changes both, and they are lost and
// restored together. Keys are copied as they are now; palette, clipper and attachments are not
// taken over.
HRESULT TDirectDrawSurface::Duplicate(TDirectDrawSurface*& made) {
  made = nullptr;
  if (FShape.Caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_MIPMAP | DDSCAPS_OVERLAY)) return DDERR_CANTDUPLICATE;
  made = new TDirectDrawSurface(FOwner, FShape, FPixels);
  made->FSourceKey = FSourceKey;
  made->FDestKey = FDestKey;
  return DD_OK;
}

// Front first, then the back buffers in flipping order. Rotate relies on this order; on a back
// buffer the result is that surface alone.
std::vector<TDirectDrawSurface*> TDirectDrawSurface::Chain() {
  std::vector<TDirectDrawSurface*> chain{this};
  chain.insert(chain.end(), FBackBuffers.begin(), FBackBuffers.end());
  return chain;
}

std::vector<TDirectDrawSurface*> TDirectDrawSurface::Family() {
  std::vector<TDirectDrawSurface*> family = Chain();
  // The list grows while it is walked, so mipmap levels of levels are found too. An index is used
  // because adding to the vector may move its elements.
  for (std::size_t i = 0; i < family.size(); ++i) {
    for (const TAttached& attached : family[i]->FAttached) {
      // Surfaces joined by AddAttachedSurface, such as z-buffers, are left out: they are restored
      // on their own.
      if (attached.Implicit) family.push_back(attached.Surface);
    }
  }
  return family;
}

TDirectDrawSurface* TDirectDrawSurface::NextLevel() const noexcept {
  for (const TAttached& attached : FAttached) {
    if (attached.Implicit) return attached.Surface;
  }
  return nullptr;
}

TDirectDrawSurface* TDirectDrawSurface::ZBuffer() const noexcept {
  for (const TAttached& attached : FAttached) {
    if (attached.Surface->FShape.Caps & DDSCAPS_ZBUFFER) return attached.Surface;
  }
  return nullptr;
}

qk_pixel::TSurface TDirectDrawSurface::View() {
  // Pixels the window holds are fetched back before the memory is shown to anyone; PixelView
  // leaves this step out.
  if (FInWindow) TakeBackFromWindow();
  return PixelView();
}

qk_pixel::TSurface TDirectDrawSurface::PixelView() {
  qk_pixel::TSurface view;
  view.TopRow = FPixels->Bytes.data();
  view.Width = std::int32_t(FShape.Width);
  view.Height = std::int32_t(FShape.Height);
  view.Pitch = FShape.Pitch;
  view.BitCount = int(FShape.Format.dwRGBBitCount);
  if (Palettized()) {
    // Sized by the bit count, so 8 bits give 256 colours. Without a palette, or beyond the end of
    // a short one, the colours stay black.
    FColors.assign(std::size_t(1) << view.BitCount, RGBQUAD{});
    if (FPalette) {
      const std::vector<PALETTEENTRY>& entries = FPalette->Entries();
      for (std::size_t i = 0; i < std::min(entries.size(), FColors.size()); ++i) {
        FColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
      }
    }
    // The view points into this surface's FColors, which the next PixelView fills anew, so a view
    // should not be kept across calls.
    view.Colors = FColors.data();
    view.ColorCount = int(FColors.size());
  } else if (view.BitCount != 24) {
    // 24-bit views and palette views are passed on without masks.
    view.RedMask = FShape.Format.dwRBitMask;
    view.GreenMask = FShape.Format.dwGBitMask;
    view.BlueMask = FShape.Format.dwBBitMask;
  }
  return view;
}

qk_pixel::TSurface TDirectDrawSurface::WriteView() {
  Written();
  return View();
}

// ---------------------------------------------------------------------------
// Descriptions.

template <class Desc>
void TDirectDrawSurface::Describe(Desc& desc) const {
  // Copied from a constant: a blank made on the stack field by field and
  // read back whole stalls every lock on store forwarding.
  static const Desc blank{};
  // Overwrites the whole structure, the caller's dwSize with it, so callers have to check that
  // size beforehand.
  desc = blank;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc.dwWidth = FShape.Width;
  desc.dwHeight = FShape.Height;
  desc.lPitch = FShape.Pitch;
  desc.ddpfPixelFormat = FShape.Format;
  desc.ddsCaps.dwCaps = FShape.Caps;
  // Only the front of a chain knows its back buffers, so a back buffer reports no count.
  if (!FBackBuffers.empty()) {
    desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = DWORD(FBackBuffers.size());
  }
  if (FSourceKey) {
    desc.dwFlags |= DDSD_CKSRCBLT;
    desc.ddckCKSrcBlt = *FSourceKey;
  }
  if (FDestKey) {
    desc.dwFlags |= DDSD_CKDESTBLT;
    desc.ddckCKDestBlt = *FDestKey;
  }
}

template <class Desc>
HRESULT TDirectDrawSurface::DescribeAs(Desc* desc) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetSurfaceDesc")) return r;
  if (!desc || desc->dwSize != sizeof(Desc)) return DDERR_INVALIDPARAMS;
  Describe(*desc);
  return DD_OK;
}
// The overloads choose the template by structure type, so each caller's dwSize is compared with
// the size of its own version.
HRESULT TDirectDrawSurface::DescribeInto(DDSURFACEDESC* desc) { return DescribeAs(desc); }
HRESULT TDirectDrawSurface::DescribeInto(DDSURFACEDESC2* desc) { return DescribeAs(desc); }

HRESULT TDirectDrawSurface::CapsInto(DDSCAPS* caps) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetCaps")) return r;
  if (!caps) return DDERR_INVALIDPARAMS;
  caps->dwCaps = FShape.Caps;
  return DD_OK;
}

HRESULT TDirectDrawSurface::CapsInto(DDSCAPS2* caps) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetCaps")) return r;
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = DDSCAPS2{};
  caps->dwCaps = FShape.Caps;
  return DD_OK;
}

HRESULT TDirectDrawSurface::GetPixelFormat(DDPIXELFORMAT* format) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetPixelFormat")) return r;
  if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  *format = FShape.Format;
  return DD_OK;
}

// ---------------------------------------------------------------------------
// Locks and device contexts: one at a time.

template <class Desc>
HRESULT TDirectDrawSurface::LockAs(RECT* rect, Desc* desc) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::Lock")) return r;
  FOwner.NoteActivation();
  if (!desc || desc->dwSize != sizeof(Desc)) return DDERR_INVALIDPARAMS;
  if (FPixels->Lost) return DDERR_SURFACELOST;
  // A duplicate has lock state of its own: this does not notice a lock taken through another
  // surface on the same block.
  if (!Idle()) return DDERR_SURFACEBUSY;
  const LONG width = LONG(FShape.Width), height = LONG(FShape.Height);
  RECT area{0, 0, width, height};
  if (rect) {
    // The area has to lie wholly inside and hold at least one pixel; it is refused, not cut to
    // fit.
    if (rect->Left < 0 || rect->Top < 0 || rect->Right > width || rect->Bottom > height || rect->Left >= rect->Right ||
        rect->Top >= rect->Bottom) {
      return DDERR_INVALIDRECT;
    }
    area = *rect;
  }
  // Comes before the address is handed out, so that the caller finds the current pixels there.
  if (FInWindow) TakeBackFromWindow();
  Describe(*desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // At 16 bits and a pitch of 1280, left 10 and top 2 give 2 * 1280 + 10 * 16 / 8 = 2580. Below 8
  // bits the division rounds down to the byte that holds the pixel: left 3 at 4 bits gives byte 1.
  const std::size_t offset =
      std::size_t(area.Top) * FShape.Pitch + std::size_t(area.Left) * FShape.Format.dwRGBBitCount / 8;
  desc->lpSurface = FPixels->Bytes.data() + offset;
  FLocked = true;
  Written();
  return DD_OK;
}
// The lock flags are dropped here, so no flag changes how a lock behaves.
HRESULT TDirectDrawSurface::LockInto(RECT* rect, DDSURFACEDESC* desc, DWORD) { return LockAs(rect, desc); }
HRESULT TDirectDrawSurface::LockInto(RECT* rect, DDSURFACEDESC2* desc, DWORD) { return LockAs(rect, desc); }

HRESULT TDirectDrawSurface::UnlockNow() {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::Unlock")) return r;
  if (!FLocked) return DDERR_NOTLOCKED;
  // Cleared before the present, so the surface is no longer locked when it is shown.
  FLocked = false;
  Written();  // a duplicate, not locked itself, may have been drawn from while the memory changed
  Present();
  return DD_OK;
}

HRESULT TDirectDrawSurface::GetDC(HDC* dc) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetDC")) return r;
  if (!dc) return DDERR_INVALIDPARAMS;
  *dc = nullptr;
  FOwner.NoteActivation();
  if (FPixels->Lost) return DDERR_SURFACELOST;
  if (FDC) return DDERR_DCALREADYCREATED;
  if (FLocked) return DDERR_SURFACEBUSY;
  if (IsFourCC()) return DDERR_CANTCREATEDC;  // the graphics interface draws in RGB
  // The bitmap lies over the surface's own memory, so drawing lands there directly and ReleaseDC
  // has nothing to copy back.
  HBITMAP bitmap = qk_detail::CreateBitmapOver(WriteView());
  HDC made = bitmap ? ::CreateCompatibleDC(nullptr) : nullptr;
  if (!made) {
    // The bitmap may exist although the device context could not be made, and would otherwise
    // leak.
    if (bitmap) ::DeleteObject(bitmap);
    return DDERR_CANTCREATEDC;
  }
  ::SelectObject(made, bitmap);
  FDC = *dc = made;
  FDCBitmap = bitmap;
  return DD_OK;
}

HRESULT TDirectDrawSurface::ReleaseDC(HDC dc) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::ReleaseDC")) return r;
  if (!FDC) return DDERR_NODC;
  // Only the context handed out by GetDC is taken; another one leaves the surface as it was.
  if (dc != FDC) return DDERR_INVALIDPARAMS;
  DropDC();
  Written();  // as after Unlock
  Present();
  return DD_OK;
}

// The context goes first, since a bitmap still selected into a context cannot be deleted. Calling
// this without a context does nothing, which the destructor relies on.
void TDirectDrawSurface::DropDC() {
  if (!FDC) return;
  ::DeleteDC(FDC);
  ::DeleteObject(FDCBitmap);
  FDC = nullptr;
  FDCBitmap = nullptr;
}

// ---------------------------------------------------------------------------
// Flipping chains.

HRESULT TDirectDrawSurface::FlipTo(TDirectDrawSurface* target, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::Flip")) return r;
  if (FBackBuffers.empty()) return DDERR_NOTFLIPPABLE;
  // Only the next buffer in turn can be named as target; one further back is refused.
  if (target && target != FBackBuffers.front()) return DDERR_INVALIDPARAMS;
  FOwner.NoteActivation();
  std::vector<TDirectDrawSurface*> chain = Chain();
  // The whole chain is checked before anything moves, so a lost or busy member leaves the order
  // untouched.
  for (TDirectDrawSurface* s : chain) {
    if (s->FPixels->Lost) return DDERR_SURFACELOST;
    if (!s->Idle()) return DDERR_SURFACEBUSY;
  }
  Rotate(chain);
  Present();
  return DD_OK;
}

// What the first back buffer held is shown; the old front goes to the end.
void TDirectDrawSurface::Rotate(const std::vector<TDirectDrawSurface*>& chain) {
  // Blocks move while the surface objects stay, so a caller's front pointer remains the front.
  // Blocks A, B, C become B, C, A.
  std::shared_ptr<TSurfacePixels> shown = std::move(chain.front()->FPixels);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->FPixels = std::move(chain[i + 1]->FPixels);
  chain.back()->FPixels = std::move(shown);
}

void TDirectDrawSurface::ShowGDISurface() {
  if (FBackBuffers.empty()) return;
  const std::vector<TDirectDrawSurface*> chain = Chain();
  // Turns the chain until the first block is in front again. After one flip of three the order is
  // B, C, A, and two turns restore A, B, C. The bound ends the loop should the block not be found.
  for (std::size_t i = 0; i < chain.size() && FPixels.get() != FGDIPixels; ++i) Rotate(chain);
  Present();
}

HRESULT TDirectDrawSurface::FindAttached(const DWORD* caps, TDirectDrawSurface*& found) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetAttachedSurface")) return r;
  if (!caps || !*caps) return DDERR_INVALIDPARAMS;
  // The front leads to the first back buffer, each back buffer to the next, the last back to the front.
  std::vector<TDirectDrawSurface*> candidates;
  // A front has back buffers and no FFront; a back buffer has it the other way round. A surface
  // outside a chain offers its attachments only.
  if (!FBackBuffers.empty()) {
    candidates.push_back(FBackBuffers.front());
  } else if (FFront) {
    const auto& backs = FFront->FBackBuffers;
    auto at = std::find(backs.begin(), backs.end(), this);
    candidates.push_back(at + 1 == backs.end() ? FFront : *(at + 1));
  }
  for (const TAttached& attached : FAttached) candidates.push_back(attached.Surface);
  for (TDirectDrawSurface* next : candidates) {
    // Every bit asked for must be present, and the first match wins, chain neighbours before
    // attachments. No reference is added here.
    if ((next->FShape.Caps & *caps) == *caps) {
      found = next;
      return DD_OK;
    }
  }
  return DDERR_NOTFOUND;
}

// A render target takes one z-buffer of its own size.
HRESULT TDirectDrawSurface::Attach(TDirectDrawSurface* attached) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::AddAttachedSurface")) return r;
  if (!attached) return DDERR_INVALIDPARAMS;
  const bool zbuffer = attached->FShape.Caps & DDSCAPS_ZBUFFER;
  if (attached == this || !zbuffer || (FShape.Caps & DDSCAPS_ZBUFFER)) return DDERR_CANNOTATTACHSURFACE;
  // Sizes must be equal; a larger z-buffer is refused as well.
  if (attached->FShape.Width != FShape.Width || attached->FShape.Height != FShape.Height) {
    return DDERR_CANNOTATTACHSURFACE;
  }
  // One z-buffer at a time: the old one has to be detached before another is attached.
  if (ZBuffer()) return DDERR_SURFACEALREADYATTACHED;
  // Detach or the destructor gives this reference back; the false below marks the entry as one
  // that Detach may remove.
  attached->AddRefObject();
  FAttached.push_back({attached, false});
  return DD_OK;
}

// `attached` nil and not named: every surface attached by AddAttachedSurface.
HRESULT TDirectDrawSurface::Detach(DWORD flags, TDirectDrawSurface* attached, bool named) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::DeleteAttachedSurface")) return r;
  if (flags) return DDERR_INVALIDPARAMS;
  if (named && !attached) return DDERR_INVALIDOBJECT;
  auto at = std::find_if(FAttached.begin(), FAttached.end(), [&](const TAttached& a) { return a.Surface == attached; });
  if (attached && at == FAttached.end()) return DDERR_SURFACENOTATTACHED;
  // Mipmap levels belong to their chain and cannot be taken off one by one.
  if (attached && at->Implicit) return DDERR_CANNOTDETACHSURFACE;
  // Collected first and released after the list is settled, because a release may destroy the
  // surface it is called on.
  std::vector<TDirectDrawSurface*> released;
  std::erase_if(FAttached, [&](const TAttached& a) {
    const bool goes = !a.Implicit && (!attached || a.Surface == attached);
    if (goes) released.push_back(a.Surface);
    return goes;
  });
  for (TDirectDrawSurface* s : released) s->ReleaseObject();
  return DD_OK;
}

// ---------------------------------------------------------------------------
// Blits, by the blitter over the pixel engine.

TBlitSurface TDirectDrawSurface::BlitView() { return {View(), FSourceKey, &FPixels->KeyRuns}; }

// Needs a clipper to be set. One of this implementation is asked directly; a foreign one goes
// through its interface, first for the size and then for the list.
HRESULT TDirectDrawSurface::ClipRects(std::vector<RECT>& rects) {
  if (auto* own = dynamic_cast<TDirectDrawClipper*>(FClipper)) return own->ClipRects(rects);
  DWORD size = 0;
  if (HRESULT r = FClipper->GetClipList(nullptr, nullptr, &size)) return r;
  // At least one whole header, so that nCount can be read even if the clipper reports a smaller
  // size.
  std::vector<std::byte> block(std::max<std::size_t>(size, sizeof(RGNDATA)));
  auto* list = reinterpret_cast<RGNDATA*>(block.data());
  if (HRESULT r = FClipper->GetClipList(nullptr, list, &size)) return r;
  rects.resize(list->rdh.nCount);
  if (!rects.empty()) std::memcpy(rects.data(), list->Buffer, rects.size() * sizeof(RECT));
  return DD_OK;
}

HRESULT TDirectDrawSurface::BltFrom(RECT* destRect, TDirectDrawSurface* source, RECT* sourceRect, DWORD flags,
                                    DDBLTFX* fx) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::Blt")) return r;
  FOwner.NoteActivation();
  if (IsFourCC() || (source && source->IsFourCC())) return DDERR_UNSUPPORTED;  // no DDCAPS_BLTFOURCC
  if (FPixels->Lost || (source && source->FPixels->Lost)) return DDERR_SURFACELOST;
  if (!Idle() || (source && !source->Idle())) return DDERR_SURFACEBUSY;
  // Absent means no clipper, so nothing is clipped. Present but empty means a clipper whose list
  // has no rectangles.
  std::optional<std::vector<RECT>> clips;
  if (FClipper) {
    clips.emplace();
    if (HRESULT r = ClipRects(*clips)) return r;
  }
  if (source && clips) {
    // An empty result means the window path did not take the blit and the ordinary one goes on;
    // otherwise its result is final, success or failure.
    if (std::optional<HRESULT> result = BltIntoWindow(destRect, *source, sourceRect, flags, *clips)) return *result;
  }
  TBlitSurface dest = BlitView();
  std::optional<TBlitSurface> from;
  // Without a source the blitter gets a null pointer, as for a colour fill.
  if (source) from = source->BlitView();
  HRESULT result = DDrawBlt(dest, destRect, from ? &*from : nullptr, sourceRect, flags, fx, clips ? &*clips : nullptr);
  // Noted whatever the result, whereas only a successful blit is presented.
  Written();
  if (result == DD_OK) Present();
  return result;
}

HRESULT TDirectDrawSurface::BltFastFrom(DWORD x, DWORD y, TDirectDrawSurface* source, RECT* sourceRect, DWORD trans) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::BltFast")) return r;
  if (!source) return DDERR_INVALIDPARAMS;
  FOwner.NoteActivation();
  if (IsFourCC() || source->IsFourCC()) return DDERR_UNSUPPORTED;
  if (FPixels->Lost || source->FPixels->Lost) return DDERR_SURFACELOST;
  if (!Idle() || !source->Idle()) return DDERR_SURFACEBUSY;
  // BltFast refuses a surface with a clipper instead of clipping; Blt is the one that clips.
  if (FClipper) return DDERR_BLTFASTCANTCLIP;
  TBlitSurface dest = BlitView();
  TBlitSurface from = source->BlitView();
  HRESULT result = DDrawBltFast(dest, x, y, from, sourceRect, trans);
  Written();
  if (result == DD_OK) Present();
  return result;
}

// ---------------------------------------------------------------------------
// Colour keys, palettes and clippers.

std::optional<DDCOLORKEY>* TDirectDrawSurface::KeyOf(DWORD flags) noexcept {
  // The range flag is masked off, so a key set as one colour or as a range lands in the same slot.
  // Two kinds at once match no case and give null.
  switch (flags & ~DDCKEY_COLORSPACE) {
    case DDCKEY_SRCBLT: return &FSourceKey;
    case DDCKEY_DESTBLT: return &FDestKey;
    case DDCKEY_DESTOVERLAY: return &FDestOverlayKey;
    default: return nullptr;
  }
}

HRESULT TDirectDrawSurface::SetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::SetColorKey")) return r;
  std::optional<DDCOLORKEY>* slot = KeyOf(flags);
  if (!slot) return DDERR_INVALIDPARAMS;
  // A null key removes the one that is set, and succeeds even if there is none.
  if (!key) {
    slot->reset();
    Written();
    return DD_OK;
  }
  DDCOLORKEY kept = *key;
  // Without the range flag the high value is ignored: low 5 and high 9 are kept as 5 to 5.
  if (!(flags & DDCKEY_COLORSPACE)) kept.dwColorSpaceHighValue = kept.dwColorSpaceLowValue;  // one colour
  *slot = kept;
  Written();
  return DD_OK;
}

HRESULT TDirectDrawSurface::GetColorKey(DWORD flags, DDCOLORKEY* key) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetColorKey")) return r;
  std::optional<DDCOLORKEY>* slot = KeyOf(flags);
  if (!slot || (flags & DDCKEY_COLORSPACE) || !key) return DDERR_INVALIDPARAMS;
  if (!*slot) return DDERR_NOCOLORKEY;
  *key = **slot;
  return DD_OK;
}

HRESULT TDirectDrawSurface::SetPalette(IDirectDrawPalette* palette) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::SetPalette")) return r;
  if (!Palettized()) return DDERR_NOTPALETTIZED;
  // The rest of the class reads the palette's entries directly, so a palette of another
  // implementation is refused.
  auto* ours = palette ? dynamic_cast<TDirectDrawPalette*>(palette) : nullptr;
  if (palette && !ours) return DDERR_INVALIDOBJECT;
  // The new palette is referenced before the old one is released: setting the same palette again
  // could otherwise destroy it in between.
  if (palette) palette->AddRef();
  if (FPalette) static_cast<IDirectDrawPalette*>(FPalette)->Release();
  FPalette = ours;
  return DD_OK;
}

HRESULT TDirectDrawSurface::GetPalette(IDirectDrawPalette** palette) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetPalette")) return r;
  if (!palette) return DDERR_INVALIDPARAMS;
  *palette = nullptr;
  if (!Palettized()) return DDERR_NOTPALETTIZED;
  if (!FPalette) return DDERR_NOPALETTEATTACHED;
  *palette = FPalette;
  FPalette->AddRef();
  return DD_OK;
}

HRESULT TDirectDrawSurface::SetClipper(IDirectDrawClipper* clipper) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::SetClipper")) return r;
  // The same order as in SetPalette, for the same reason. Unlike a palette, a foreign clipper is
  // accepted, which ClipRects allows for.
  if (clipper) clipper->AddRef();
  if (FClipper) FClipper->Release();
  FClipper = clipper;
  return DD_OK;
}

HRESULT TDirectDrawSurface::GetClipper(IDirectDrawClipper** clipper) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetClipper")) return r;
  if (!clipper) return DDERR_INVALIDPARAMS;
  *clipper = FClipper;
  // The caller's pointer is already null at this point, so only a clipper that exists gains a
  // reference.
  if (!FClipper) return DDERR_NOCLIPPERATTACHED;
  FClipper->AddRef();
  return DD_OK;
}

// ---------------------------------------------------------------------------
// Lost memory.

HRESULT TDirectDrawSurface::IsLost() {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::IsLost")) return r;
  FOwner.NoteActivation();
  return FPixels->Lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT TDirectDrawSurface::Restore() {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::Restore")) return r;
  FOwner.NoteActivation();
  // Back buffers and mipmap levels are restored together with the surface the call is made on.
  std::vector<TDirectDrawSurface*> chain = Family();
  // Returns before the forced failure is taken, so a call with nothing lost does not use one up.
  if (std::none_of(chain.begin(), chain.end(), [](TDirectDrawSurface* s) { return s->FPixels->Lost; })) return DD_OK;
  if (TakeFailingRestore()) return DDERR_WRONGMODE;
  for (TDirectDrawSurface* s : chain) {
    TSurfacePixels& pixels = *s->FPixels;
    if (!pixels.Lost) continue;
    // The window's copy is given up, not taken back, so that older pixels cannot replace the
    // pattern written below.
    if (s->FInWindow) {
      UnwatchWindowPicture(s);
      s->FInWindow.reset();
    }
    // The contents are undefined after a restore: a pattern shows who forgets to refill.
    std::fill(pixels.Bytes.begin(), pixels.Bytes.end(), kDDrawRestoredByte);
    pixels.Lost = false;
    // The key runs were kept for the contents just overwritten.
    pixels.KeyRuns.reset();
  }
  return DD_OK;
}

void LoseVideoMemorySurfaces() {
  std::lock_guard guard(Registry().Lock);
  for (TSurfacePixels* pixels : Registry().Live) {
    // Blocks in system memory have no video owner and stay as they are.
    if (pixels->VideoOwner) pixels->Lost = true;
  }
}

void FailNextRestores(int count) { gFailingRestores = std::max(count, 0); }

// ---------------------------------------------------------------------------
// Textures.

TDirectDrawSurface* TDirectDrawSurface::OfHandle(D3DTEXTUREHANDLE handle) noexcept {
  auto found = Textures().find(handle);
  return found == Textures().end() ? nullptr : found->second;
}

HRESULT TDirectDrawSurface::HandleInto(D3DTEXTUREHANDLE* handle) {
  if (HRESULT r = InjectedFailure("IDirect3DTexture::GetHandle")) return r;
  if (!handle) return DDERR_INVALIDPARAMS;
  // A handle is made at the first request and stays the same for later ones, until the destructor
  // removes it.
  if (!FHandle) {
    FHandle = ++gLastHandle;
    Textures()[FHandle] = this;
  }
  *handle = FHandle;
  return D3D_OK;
}

// Every device of the stand-in shares the handles, so the device given only has to be one.
HRESULT TDirectDrawSurface::GetHandle(IDirect3DDevice* device, D3DTEXTUREHANDLE* handle) {
  return device ? HandleInto(handle) : DDERR_INVALIDPARAMS;
}
HRESULT TDirectDrawSurface::GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* handle) {
  return device ? HandleInto(handle) : DDERR_INVALIDPARAMS;
}

// The source's levels of the same sizes, converted to this texture's format;
// between levels of one format (alpha bits included) and between palette
// textures of one bit count the bytes are copied as they are.
HRESULT TDirectDrawSurface::LoadFrom(TDirectDrawSurface* source) {
  if (HRESULT r = InjectedFailure("IDirect3DTexture::Load")) return r;
  if (!source) return DDERR_INVALIDPARAMS;
  std::vector<std::pair<TDirectDrawSurface*, TDirectDrawSurface*>> levels;
  // Both chains are walked together and the walk ends with the shorter. Every pair is checked
  // before the first copy, so a refusal leaves the texture's pixels unchanged.
  for (TDirectDrawSurface *to = this, *from = source; to && from; to = to->NextLevel(), from = from->NextLevel()) {
    if (to->FShape.Width != from->FShape.Width || to->FShape.Height != from->FShape.Height) {
      return D3DERR_TEXTURE_LOAD_FAILED;
    }
    if (to->Lost() || from->Lost()) return DDERR_SURFACELOST;
    if (!to->Idle() || !from->Idle()) return DDERR_SURFACEBUSY;
    levels.emplace_back(to, from);
  }
  for (auto [to, from] : levels) {
    // Loading a texture from itself leaves nothing to copy.
    if (to == from) continue;
    const DDPIXELFORMAT &a = to->FShape.Format, &b = from->FShape.Format;
    // Palette indexes are copied without regard to the two palettes. A 5-6-5 source for a 5-5-5
    // texture has the same bit count but other masks, so it is converted.
    const bool raw = a.dwRGBBitCount == b.dwRGBBitCount &&
                     (to->Palettized() || (a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
                                           a.dwBBitMask == b.dwBBitMask && a.dwRGBAlphaBitMask == b.dwRGBAlphaBitMask));
    const qk_pixel::TSurface dest = to->WriteView(), source = from->View();
    if (!raw) {
      const TRect rect{0, 0, LONG(to->FShape.Width), LONG(to->FShape.Height)};
      qk_pixel::Copy(dest, rect, source, rect);
      continue;
    }
    const std::size_t rowBytes = qk_bitmap::RowBytes(to->FShape.Width, a.dwRGBBitCount);
    // Copied row by row, each side finding its rows by its own view.
    for (std::int32_t y = 0; y < dest.Height; ++y) std::memcpy(dest.Row(y), source.Row(y), rowBytes);
  }
  return D3D_OK;
}
