/*
 * Tests TDirectDrawOverlay against a simulated driver whose overlay abilities each test sets
 * through TQkDDrawOverlayCaps. The fixture hands the overlay the display control's DirectDraw
 * object and primary surface, then compares what the driver recorded, read through State(), with
 * the rectangle, colour key and visibility asked for. The order matters: the caps must be set
 * before the display is initialised, and the overlay has no surface to place until its own
 * Initialize. The later tests cover flipping, refusals, an overlay that makes its own DirectDraw
 * object from a window, and a display finalised before its overlay.
 */
#include "display/DirectDrawOverlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/tests/QKDrawFixture.h"
#include "platform/vcl/Colors.h"

namespace {

// Describes a YUY2 overlay. With no back buffers it is a single surface; any other count adds the
// count flag and the FLIP and COMPLEX caps, which DirectDraw wants together for a flipping chain.
DDSURFACEDESC OverlayDesc(int width, int height, DWORD backBuffers = 0) {
  DDSURFACEDESC desc{};
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | (backBuffers ? DDSD_BACKBUFFERCOUNT : 0);
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  desc.dwBackBufferCount = backBuffers;
  desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | (backBuffers ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = FOURCC_YUY2;
  return desc;
}

// An overlay on the display control's DirectDraw object and primary (the
// 1024 x 768 desktop), the overlay unit as the hooks describe it.
class DirectDrawOverlayTest : public QKDrawFixture {
protected:
  void TearDown() override {
    // The overlay stands on the display's DirectDraw object, so it goes first. Tests that free it
    // themselves leave null here.
    FreeAndNil(Overlay);
    QKDrawFixture::TearDown();
  }

  void MakeOverlay(const TQkDDrawOverlayCaps& unit = {}) {
    // An overlay from an earlier call still uses the display that is about to be initialised
    // again, so it is freed before anything changes.
    FreeAndNil(Overlay);
    FHooks->SetOverlayCaps(unit);
    Draw->Initialize();  // the DirectDraw object reads the caps when made
    ASSERT_TRUE(Draw->Initialized());
    // The placement cases cut rectangles at the right and bottom of the target, so their numbers
    // hold for this size only.
    ASSERT_EQ(Draw->Primary()->GetWidth(), 1024);
    ASSERT_EQ(Draw->Primary()->GetHeight(), 768);
    Overlay = New<TDirectDrawOverlay>(Draw->DDraw(), Draw->Primary());
  }
  // A 32 x 16 overlay shown at `rect`.
  void ShowOverlay(const TQkDDrawOverlayCaps& unit, const TRect& rect) {
    // A failed ASSERT leaves only the function it is in, so each caller of these helpers needs
    // this wrapper to stop as well.
    ASSERT_NO_FATAL_FAILURE(MakeOverlay(unit));
    // Set before Initialize, which then places the overlay at once; the check below makes sure
    // that a test starts from a shown overlay.
    Overlay->SetOverlayRect(rect);
    Overlay->Initialize(OverlayDesc(32, 16));
    ASSERT_TRUE(State().Shown);
  }
  TQkDDrawOverlayState State() const {
    // Looks up the driver's record by the surface's interface, so the overlay must have a surface.
    // The result is a copy: call State() again after each change.
    return FHooks->OverlayState(TDirectDrawSurface::GetIDDSurface(Overlay->Surface()));
  }
  // The first byte of a surface's pixels, read or written through a lock.
  static BYTE FirstByte(TDirectDrawSurface* surface, std::optional<BYTE> write = {}) {
    DDSURFACEDESC desc{};
    // DirectDraw checks the size of the structure, so it must be filled in before Lock.
    desc.dwSize = sizeof desc;
    IDirectDrawSurface* face = TDirectDrawSurface::GetIDDSurface(surface);
    EXPECT_EQ(face->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    auto* bytes = static_cast<BYTE*>(desc.lpSurface);
    // Writing comes before reading under the same lock, so a call that writes returns the byte
    // just written. One byte is enough to tell two buffers apart.
    if (write) *bytes = *write;
    const BYTE value = *bytes;
    EXPECT_EQ(face->Unlock(desc.lpSurface), DD_OK);
    return value;
  }

  TDirectDrawOverlay* Overlay = nullptr;
};

TEST_F(DirectDrawOverlayTest, ANewOverlayIsShownAtOnceAtItsRectangle) {
  ASSERT_NO_FATAL_FAILURE(MakeOverlay());
  EXPECT_TRUE(Overlay->Visible());
  EXPECT_EQ(Overlay->OverlayColorKey(), clBlack);
  EXPECT_TRUE(IsRectEmpty(Overlay->OverlayRect()));
  Overlay->SetOverlayRect(Rect(10, 20, 74, 52));  // stored: there is no surface yet
  EXPECT_EQ(Overlay->Surface(), nullptr);
  Overlay->Initialize(OverlayDesc(32, 16));
  ASSERT_NE(Overlay->Surface(), nullptr);
  // without flipping, the back surface is the overlay surface again
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(Overlay->BackSurface()),
            TDirectDrawSurface::GetIDDSurface(Overlay->Surface()));
  const TQkDDrawOverlayState state = State();
  EXPECT_TRUE(state.Shown);
  // The whole 32 x 16 source goes to a rectangle of 64 x 32, a 2x stretch both ways.
  EXPECT_EQ(TRect(state.Source), Rect(0, 0, 32, 16));
  EXPECT_EQ(TRect(state.Dest), Rect(10, 20, 74, 52));
  EXPECT_TRUE(state.Keyed) << "the unit keys overlays";
  // Low and high are equal, so the key is a single colour, the default black, and not a range.
  EXPECT_EQ(state.Key.dwColorSpaceLowValue, 0u);
  EXPECT_EQ(state.Key.dwColorSpaceHighValue, 0u);
}

TEST_F(DirectDrawOverlayTest, HidingThenShowingPlacesItAgain) {
  ASSERT_NO_FATAL_FAILURE(MakeOverlay());
  // Made hidden, it is not shown at all.
  Overlay->SetVisible(false);
  Overlay->SetOverlayRect(Rect(0, 0, 32, 16));
  Overlay->Initialize(OverlayDesc(32, 16));
  EXPECT_FALSE(State().Shown);
  // The surface was made while hidden, so this call alone must place it, using the rectangle
  // stored before.
  Overlay->SetVisible(true);
  EXPECT_TRUE(State().Shown);
  EXPECT_EQ(TRect(State().Dest), Rect(0, 0, 32, 16));
  // Moved while hidden, it shows at the new place.
  Overlay->SetVisible(false);
  EXPECT_FALSE(State().Shown);
  // While hidden, the new rectangle is only stored: the driver keeps the old one until
  // SetVisible(true) places the overlay again.
  Overlay->SetOverlayRect(Rect(100, 50, 164, 82));
  EXPECT_FALSE(State().Shown);
  EXPECT_EQ(TRect(State().Dest), Rect(0, 0, 32, 16)) << "a hidden overlay is not placed";
  Overlay->SetVisible(true);
  EXPECT_TRUE(State().Shown);
  EXPECT_EQ(TRect(State().Dest), Rect(100, 50, 164, 82));
}

// The placement algorithm: what the driver is asked for a request.
TEST_F(DirectDrawOverlayTest, PlacementsFitTheStretchLimitsTheTargetAndTheAlignment) {
  // Builds caps that differ from the defaults in the one field a case is about.
  auto unit = [](auto set) {
    TQkDDrawOverlayCaps caps;
    set(caps);
    return caps;
  };
  const TQkDDrawOverlayCaps defaults;
  // Stretch limits count in thousandths, 1000 being life size. With a maximum of 2000, a source 32
  // wide asked to fill 128 gets 64. With a minimum of 1500, 30 x 10 becomes 45 x 15, and with 1333
  // a width of 10 needs 13.33 and gets 14.
  const struct {
    const char* Name;
    TQkDDrawOverlayCaps Unit;
    int Width, Height;
    // What is cut off the target is cut from the source in proportion. For 1000 to 1064 on a
    // target 1024 wide, 24 of 64 pixels remain, so 12 of the 32 source pixels are shown.
    TRect Request;
    TRect Source, Dest;  // both empty: not placed
  } cases[] = {
      {"as asked", defaults, 32, 16, Rect(10, 10, 74, 42), Rect(0, 0, 32, 16), Rect(10, 10, 74, 42)},
      {"a 2x stretch cut 20 left drops 10 source pixels", defaults, 32, 16, Rect(-20, 0, 44, 32), Rect(10, 0, 32, 16),
       Rect(0, 0, 44, 32)},
      {"cut at the top", defaults, 32, 16, Rect(0, -8, 64, 24), Rect(0, 4, 32, 16), Rect(0, 0, 64, 24)},
      {"cut at the right and bottom", defaults, 32, 16, Rect(1000, 760, 1064, 792), Rect(0, 0, 12, 4),
       Rect(1000, 760, 1024, 768)},
      {"brought down to the maximum", unit([](auto& c) { c.MaxStretch = 2000; }), 32, 16, Rect(0, 0, 128, 32),
       Rect(0, 0, 32, 16), Rect(0, 0, 64, 32)},
      {"brought up to the minimum", unit([](auto& c) { c.MinStretch = 1500; }), 30, 10, Rect(5, 5, 35, 15),
       Rect(0, 0, 30, 10), Rect(5, 5, 50, 20)},
      {"the minimum reached, rounded up", unit([](auto& c) { c.MinStretch = 1333; }), 10, 10, Rect(0, 0, 10, 10),
       Rect(0, 0, 10, 10), Rect(0, 0, 14, 14)},
      {"ALIGNSIZEDEST 8 makes 100 wide 96", unit([](auto& c) { c.AlignSizeDest = 8; }), 100, 10, Rect(0, 0, 100, 10),
       Rect(0, 0, 100, 10), Rect(0, 0, 96, 10)},
      {"ALIGNBOUNDARYSRC 4 makes a source left of 6 8", unit([](auto& c) { c.AlignBoundarySrc = 4; }), 40, 10,
       Rect(-6, 0, 34, 10), Rect(8, 0, 40, 10), Rect(0, 0, 34, 10)},
      {"ALIGNBOUNDARYDEST 8 rounds 5 to 8", unit([](auto& c) { c.AlignBoundaryDest = 8; }), 32, 16, Rect(5, 0, 37, 16),
       Rect(0, 0, 32, 16), Rect(8, 0, 37, 16)},
      {"ALIGNSIZESRC 8 rounds a source 12 wide to 16", unit([](auto& c) { c.AlignSizeSrc = 8; }), 32, 16,
       Rect(1000, 0, 1064, 32), Rect(0, 0, 16, 16), Rect(1000, 0, 1024, 32)},
      {"no width: not placed", defaults, 32, 16, Rect(10, 10, 10, 42), {}, {}},
      {"no height: not placed", defaults, 32, 16, Rect(10, 10, 74, 5), {}, {}},
      {"shrunk past a thousandth: not placed", unit([](auto& c) { c.MinStretch = 0; }), 2000, 2, Rect(0, 0, 1, 2), {},
       {}},
  };
  // The alignment cases round in different directions: the destination's width goes down (100 to
  // 96), while both left edges (6 to 8, 5 to 8) and the source's width (12 to 16) go up. Only the
  // left edge moves in the boundary cases, so the rectangle gets narrower.
  for (const auto& c : cases) {
    // Each case needs a display and overlay of its own, because the caps are read when the
    // DirectDraw object is made.
    ASSERT_NO_FATAL_FAILURE(MakeOverlay(c.Unit));
    Overlay->SetOverlayRect(c.Request);
    Overlay->Initialize(OverlayDesc(c.Width, c.Height));
    const TQkDDrawOverlayState state = State();
    if (IsRectEmpty(c.Dest)) {
      // Placed, not Shown, is checked: the driver must not have been given a rectangle at all. In
      // the last case 2000 pixels shrink to 1, half a thousandth, with no minimum to bring it up.
      EXPECT_FALSE(state.Placed) << c.Name;
      continue;
    }
    EXPECT_TRUE(state.Shown) << c.Name << ": refused with " << std::hex << Overlay->Surface()->QKResult();
    EXPECT_EQ(TRect(state.Source), c.Source) << c.Name;
    EXPECT_EQ(TRect(state.Dest), c.Dest) << c.Name;
  }
}

TEST_F(DirectDrawOverlayTest, TheColourKeyGoesWithTheDestinationKeyCapAlone) {
  ASSERT_NO_FATAL_FAILURE(ShowOverlay({}, Rect(0, 0, 32, 16)));
  // Takes effect on the shown overlay at once, with no further call to place it.
  Overlay->SetOverlayColorKey(clRed);
  EXPECT_EQ(Overlay->OverlayColorKey(), clRed);
  ASSERT_TRUE(State().Keyed);
  // The key is compared with the primary's pixels, so clRed, 0x0000FF as a TColor, has to arrive
  // in the primary's own format.
  EXPECT_EQ(State().Key.dwColorSpaceLowValue, 0xFF0000u) << "the primary's red";
  EXPECT_EQ(State().Key.dwColorSpaceHighValue, 0xFF0000u);

  TQkDDrawOverlayCaps noKey;
  noKey.DestKey = FALSE;
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(noKey, Rect(0, 0, 32, 16)));
  EXPECT_FALSE(State().Keyed);
  // Without the cap the setter must still leave the overlay shown, rather than have the driver
  // refuse a key it cannot use.
  Overlay->SetOverlayColorKey(clRed);
  EXPECT_TRUE(State().Shown);
  EXPECT_FALSE(State().Keyed) << "the key has no effect";
}

TEST_F(DirectDrawOverlayTest, FlipShowsTheBackBufferOfAFlippingOverlayAlone) {
  ASSERT_NO_FATAL_FAILURE(MakeOverlay());
  Overlay->Initialize(OverlayDesc(32, 16));
  FirstByte(Overlay->Surface(), BYTE(0x11));
  ASSERT_EQ(Overlay->Surface()->QKResult(), DD_OK);
  Overlay->Flip();
  EXPECT_EQ(Overlay->Surface()->QKResult(), DD_OK) << "an overlay made without DDSCAPS_FLIP is not flipped";
  EXPECT_EQ(FirstByte(Overlay->Surface()), 0x11);

  // Initialize is called again on the same object: it replaces the single surface with a flipping
  // pair, whose two interfaces must differ.
  Overlay->Initialize(OverlayDesc(32, 16, 1));
  ASSERT_NE(Overlay->BackSurface(), nullptr);
  ASSERT_NE(TDirectDrawSurface::GetIDDSurface(Overlay->BackSurface()),
            TDirectDrawSurface::GetIDDSurface(Overlay->Surface()));
  FirstByte(Overlay->Surface(), BYTE(0x11));
  FirstByte(Overlay->BackSurface(), BYTE(0x22));
  Overlay->Flip();
  // Flipping exchanges the memory behind the two surfaces, not the surface objects, so the same
  // pointers now read each other's byte.
  EXPECT_EQ(FirstByte(Overlay->Surface()), 0x22);
  EXPECT_EQ(FirstByte(Overlay->BackSurface()), 0x11);
}

TEST_F(DirectDrawOverlayTest, RefusalsRaiseOrLeaveTheOverlayWhereItWas) {
  // No overlay unit: the surface cannot be made, and nothing is left made.
  TQkDDrawOverlayCaps none;
  none.Unit = FALSE;
  ASSERT_NO_FATAL_FAILURE(MakeOverlay(none));
  // Counted before the attempt, so that a surface object left behind by the failed Initialize
  // would show.
  const std::int32_t surfaces = Draw->DDraw()->GetSurfaceCount();
  EXPECT_EQ(MessageOf<EDirectDrawOverlayError>([&] { Overlay->Initialize(OverlayDesc(32, 16)); }),
            "Not posible Overlay Surface cannot be initialized");
  EXPECT_EQ(Overlay->Surface(), nullptr);
  EXPECT_EQ(Overlay->BackSurface(), nullptr);
  EXPECT_EQ(Draw->DDraw()->GetSurfaceCount(), surfaces);

  // A placement the driver refuses leaves the overlay where it was.
  TQkDDrawOverlayCaps fixed;
  fixed.Stretch = FALSE;
  // The first rectangle is 32 x 16, the overlay's own size, so a unit that cannot stretch accepts
  // it.
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(fixed, Rect(8, 8, 40, 24)));
  Overlay->SetOverlayRect(Rect(8, 8, 72, 40));  // a 2x stretch
  EXPECT_EQ(Overlay->Surface()->QKResult(), DDERR_NOSTRETCHHW);
  EXPECT_EQ(TRect(State().Dest), Rect(8, 8, 40, 24));
  EXPECT_EQ(Overlay->OverlayRect(), Rect(8, 8, 72, 40)) << "the request is kept";

  // A source size rounded past the overlay's edge.
  TQkDDrawOverlayCaps sizes;
  sizes.AlignSizeSrc = 4;
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(sizes, Rect(0, 0, 32, 16)));
  // Starting at 6, a width of 28 would end at 34, beyond the 32 pixels there are. In the placement
  // table the rounded source still fits, which is why that case succeeds.
  Overlay->SetOverlayRect(Rect(-6, 0, 26, 16));  // source 6 to 32, 26 wide, rounded to 28
  EXPECT_EQ(Overlay->Surface()->QKResult(), DDERR_INVALIDRECT);
  EXPECT_EQ(TRect(State().Dest), Rect(0, 0, 32, 16));

  // Another FourCC.
  ASSERT_NO_FATAL_FAILURE(MakeOverlay());
  // Only the FourCC differs from the description that works elsewhere, so the refusal comes from
  // the format.
  DDSURFACEDESC other = OverlayDesc(32, 16);
  other.ddpfPixelFormat.dwFourCC = MakeFourCC('I', '4', '2', '0');
  EXPECT_EQ(MessageOf<EDirectDrawOverlayError>([&] { Overlay->Initialize(other); }),
            "Not posible Overlay Surface cannot be initialized");
}

TEST_F(DirectDrawOverlayTest, AWindowsOwnOverlayRaisesWhatItCannotMake) {
  // The two failures hit the constructor at different depths: before any surface exists, and while
  // one is being made. Nothing else in this test initialises the display, so the count of live
  // objects must return to zero.
  for (const char* fails : {"IDirectDraw::SetCooperativeLevel", "IDirectDraw::CreateSurface"}) {
    InjectFailure(fails, DDERR_GENERIC);
    // Free matters only if the constructor does not throw; the object is then released and the
    // missing message fails the test.
    EXPECT_EQ(MessageOf<EDirectDrawOverlayError>([&] { Free(New<TDirectDrawOverlay>(Form->Handle())); }),
              "Not posible Overlay Surface cannot be initialized")
        << fails;
    ClearInjectedFailures();
    EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 0) << fails << ": what was made is let go";
  }
  Overlay = New<TDirectDrawOverlay>(Form->Handle());
  ASSERT_NE(Overlay->DDraw(), nullptr);
  ASSERT_NE(Overlay->TargetSurface(), nullptr);
  EXPECT_TRUE(Overlay->TargetSurface()->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
  Overlay->SetOverlayRect(Rect(0, 0, 64, 32));
  Overlay->Initialize(OverlayDesc(32, 16));
  EXPECT_TRUE(State().Shown);
  FreeAndNil(Overlay);
  EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 0) << "its own DirectDraw object and primary go with it";
}

TEST_F(DirectDrawOverlayTest, TheDisplayFinalisedFirstLeavesTheOverlayNothingToFree) {
  // Without a back buffer both surfaces share one interface, with one they are separate; neither
  // arrangement may leave a pointer to something already freed.
  for (const DWORD backBuffers : {0u, 1u}) {
    ASSERT_NO_FATAL_FAILURE(MakeOverlay());
    Overlay->SetOverlayRect(Rect(0, 0, 32, 16));
    Overlay->Initialize(OverlayDesc(32, 16, backBuffers));
    ASSERT_NE(Overlay->BackSurface(), nullptr);
    // The overlay must learn of this and clear its pointers, borrowed ones included, as the checks
    // below require.
    Draw->Finalize();  // frees every surface made on its DirectDraw object, the overlay's too
    EXPECT_EQ(Overlay->Surface(), nullptr) << backBuffers;
    EXPECT_EQ(Overlay->BackSurface(), nullptr) << backBuffers;
    EXPECT_EQ(Overlay->DDraw(), nullptr) << backBuffers;
    EXPECT_EQ(Overlay->TargetSurface(), nullptr) << backBuffers;
    EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 0) << backBuffers;
    // the setters only store, Flip has nothing to flip, Initialize nothing to make on
    Overlay->SetVisible(false);
    Overlay->SetOverlayRect(Rect(1, 1, 2, 2));
    Overlay->SetOverlayColorKey(clRed);
    Overlay->Flip();
    EXPECT_EQ(MessageOf<EDirectDrawOverlayError>([&] { Overlay->Initialize(OverlayDesc(32, 16)); }),
              "Not posible Overlay Surface cannot be initialized");
    // The overlay outlived everything it used, so its destructor has to cope with null surfaces
    // and a null DirectDraw object. The next turn makes a new display and overlay.
    FreeAndNil(Overlay);  // frees nothing twice
  }
}

}  // namespace
