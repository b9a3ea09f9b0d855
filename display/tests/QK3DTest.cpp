// The 3D component: following a display control, its options in effect, its
// render surface and Direct3D objects, rendering and form files.

#include "display/QK3D.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display/tests/Direct3DFixture.h"
#include "foundation/QKConsts.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"

namespace {

using TLog = std::vector<std::string>;

// Logs the component's two events with the surface size at OnInitialize.
class TViewEvents : public TObject {
  QK_CLASS(TViewEvents, TObject)
public:
  // The log is kept by reference, so it has to outlive this object. The fixture passes its shared
  // Log, which puts the component's entries in one sequence with the display's.
  explicit TViewEvents(TLog& log) : FLog(log) {}
  // Both handlers are bound to this object, which therefore has to exist for as long as the view
  // can still fire its events.
  void Attach(TCustomQK3D* view) {
    view->OnInitialize = Method<&TViewEvents::Initialize>(this);
    view->OnFinalize = Method<&TViewEvents::Finalize>(this);
  }

protected:
  ~TViewEvents() override = default;

private:
  void Initialize(TObject* sender) {
    // The cast is unchecked and relies on Attach being given nothing but a TCustomQK3D, which its
    // parameter type ensures.
    auto* view = static_cast<TCustomQK3D*>(sender);
    // The size is read while the event runs, so the entry shows what the objects were built with.
    // A rebuild thus appears as OnFinalize followed by OnInitialize with the new size.
    FLog.push_back("3D:OnInitialize " + std::to_string(view->SurfaceWidth()) + "x" +
                   std::to_string(view->SurfaceHeight()));
  }
  void Finalize(TObject*) { FLog.push_back("3D:OnFinalize"); }
  TLog& FLog;
};

// Describes a device for the Direct3D hooks. Both kinds offer the same render and z-buffer depths,
// so a choice between them can rest only on the GUID, the hardware flag and the rasterization
// capability.
TQkD3DTestDevice Device(bool hardware) {
  TQkD3DTestDevice device;
  device.Guid = hardware ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice;
  device.Hardware = hardware;
  device.RenderBitDepths = DDBD_8 | DDBD_16 | DDBD_24 | DDBD_32;
  device.ZBufferBitDepths = DDBD_16;
  device.DevCaps = hardware ? D3DDEVCAPS_HWRASTERIZATION : 0;
  return device;
}

class QK3DTest : public Direct3DFixture {
protected:
  void SetUp() override {
    Direct3DFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check the
    // lines below would go on with a form that may not have been made.
    if (HasFatalFailure()) return;
    // The form becomes the owner, so View is a plain pointer here. A test that frees the component
    // early uses FreeAndNil, so that no stale pointer is left.
    View = New<TQK3D>(Form);
    ViewEvents = NewOwned<TViewEvents>(Log);
    ViewEvents->Attach(View);
  }
  // The log of the component's events only.
  TLog TakeViewLog() {
    // Taking the entries empties the whole log, so the display's entries dropped here are gone as
    // well. A test that needs both kinds has to call TakeLog instead.
    TLog view;
    for (const std::string& entry : TakeLog()) {
      if (entry.starts_with("3D:")) view.push_back(entry);
    }
    return view;
  }
  // Everything of the component is gone.
  void ExpectFinalized() {
    // View itself must still exist. The checks are non-fatal, so one failure still shows the state
    // of the remaining objects.
    EXPECT_FALSE(View->Initialized());
    EXPECT_EQ(View->Surface(), nullptr);
    EXPECT_EQ(View->ZBuffer(), nullptr);
    EXPECT_EQ(View->D3D(), nullptr);
    EXPECT_EQ(View->D3DDevice(), nullptr);
    EXPECT_EQ(View->D3DDevice7(), nullptr);
    EXPECT_EQ(View->D3DRM(), nullptr);
    EXPECT_EQ(View->Viewport(), nullptr);
    EXPECT_FALSE(View->CanDraw());
  }

  TQK3D* View = nullptr;
  TOwned<TViewEvents> ViewEvents;
};

// ---------------------------------------------------------------------------
// Making the component and its options.

TEST_F(QK3DTest, StartsAt640x480AndBuildsNothingWithoutADisplay) {
  // Option sets are compared as bit masks. The extra parentheses are needed because the
  // preprocessor would otherwise split the macro argument at the commas inside the braces.
  EXPECT_EQ(View->Options().ToBits(), (TQK3DOptions{toRetainedMode, toHardware, toSelectDriver}.ToBits()));
  EXPECT_EQ(View->NowOptions().ToBits(), View->Options().ToBits());
  EXPECT_EQ(View->SurfaceWidth(), 640);
  EXPECT_EQ(View->SurfaceHeight(), 480);
  EXPECT_FALSE(View->AutoSize());
  EXPECT_EQ(View->QKDraw(), nullptr);
  // With no display set, Render has to return quietly and the two setters below may only store
  // their values.
  View->Render();
  View->SetSize(100, 50);
  View->SetAutoSize(true);
  // Automatic sizing has no display to take a size from, so the 100 set just before stays.
  EXPECT_EQ(View->SurfaceWidth(), 100);
  ExpectFinalized();
  EXPECT_TRUE(TakeViewLog().empty());
}

TEST_F(QK3DTest, OptionsInEffect) {
  // Set is what a caller asks for and Now is what NowOptions reports. In the last case the set-up
  // obtained retained mode and hardware; asking then for z-buffer and system memory drops retained
  // mode, leaves hardware as it was built and does not take up the two new options, which gives
  // only toHardware.
  struct TCase {
    const char* Name;
    TQKDrawOptions Display;
    bool Initialized;
    TQK3DOptions Set, Now;
  } cases[] = {
      {"as set", {}, false, {toRetainedMode, toZBuffer}, {toRetainedMode, toZBuffer}},
      {"a DirectX 7 display has no retained mode", {do3D, doDirectX7Mode}, false, {toRetainedMode, toHardware},
       {toHardware}},
      {"DirectX 7 not in effect without 3D", {doDirectX7Mode}, false, {toRetainedMode}, {toRetainedMode}},
      // Initialised on a windowed display: retained mode and hardware obtained.
      {"while initialised only retained mode changes", {}, true, {toZBuffer, toSystemMemory},
       {toHardware}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Draw->SetOptions(c.Display);
    View->SetQKDraw(Draw);
    if (c.Initialized) {
      Draw->Initialize();
      ASSERT_TRUE(View->Initialized());
    }
    View->SetOptions(c.Set);
    EXPECT_EQ(View->Options().ToBits(), c.Set.ToBits());
    EXPECT_EQ(View->NowOptions().ToBits(), c.Now.ToBits());
    if (c.Initialized) {
      Draw->Finalize();
      // Once nothing is built the report follows the request again, so the z-buffer and system
      // memory that were held back now show.
      EXPECT_EQ(View->NowOptions().ToBits(), c.Set.ToBits()) << "recomputed on finalising";
    }
    View->SetQKDraw(nullptr);
    // Puts the defaults back after detaching, so nothing is rebuilt. The last case depends on
    // them, because retained mode and hardware have to be requested before its display is
    // initialised.
    View->SetOptions({toRetainedMode, toHardware, toSelectDriver});
  }
}

// What the set-up obtained is what is in effect, and the objects say so.
TEST_F(QK3DTest, InitialisingObtainsTheOptionsTheSetUpGives) {
  // Obtained lists what survives the set-up: toSelectDriver is a request and not a property of the
  // built objects, so it is gone in the first case, and system memory removes hardware in the
  // third.
  struct TCase {
    const char* Name;
    TQKDrawOptions Display;
    TQK3DOptions Set, Obtained;
    DWORD Memory;
  } cases[] = {
      {"DirectX 6 with retained mode", {}, {toRetainedMode, toHardware, toSelectDriver}, {toRetainedMode, toHardware},
       DDSCAPS_VIDEOMEMORY},
      {"a z-buffer", {}, {toZBuffer}, {toZBuffer}, DDSCAPS_VIDEOMEMORY},
      {"system memory has no hardware", {}, {toSystemMemory, toHardware, toRetainedMode},
       {toSystemMemory, toRetainedMode}, DDSCAPS_SYSTEMMEMORY},
      {"DirectX 7", {do3D, doDirectX7Mode}, {toRetainedMode, toHardware, toZBuffer}, {toHardware, toZBuffer},
       DDSCAPS_VIDEOMEMORY},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Draw->SetOptions(c.Display);
    View->SetOptions(c.Set);
    // The display is not initialised yet, so options and size are only stored and the objects are
    // built once, inside Draw->Initialize.
    View->SetQKDraw(Draw);
    View->SetSize(64, 48);
    Draw->Initialize();
    ASSERT_TRUE(View->Initialized());
    EXPECT_EQ(View->NowOptions().ToBits(), c.Obtained.ToBits());
    ASSERT_NE(View->Surface(), nullptr);
    // Masking both memory bits also proves that the other one is clear. For a video memory case
    // the result must be DDSCAPS_VIDEOMEMORY alone.
    EXPECT_EQ(View->Surface()->SurfaceDesc().ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY), c.Memory);
    EXPECT_TRUE(View->Surface()->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_3DDEVICE);
    EXPECT_EQ(View->Surface()->DDraw(), Draw->DDraw());
    // The component holds either the DirectX 7 device or the older one, so the two checks below
    // are exact opposites. The mode alone decides here because the case that sets it also sets
    // do3D.
    const bool dx7 = c.Display.Contains(doDirectX7Mode);
    EXPECT_EQ(View->D3DDevice7() != nullptr, dx7);
    EXPECT_EQ(View->D3DDevice() != nullptr, !dx7);
    EXPECT_EQ(View->ZBuffer() != nullptr, c.Obtained.Contains(toZBuffer));
    EXPECT_EQ(View->Viewport() != nullptr, c.Obtained.Contains(toRetainedMode));
    EXPECT_EQ(View->D3DRM() != nullptr, c.Obtained.Contains(toRetainedMode));
    EXPECT_TRUE(View->CanDraw());
    Draw->Finalize();
    ExpectFinalized();
    View->SetQKDraw(nullptr);
    // With the display finalised too, a COM object still alive would be a reference the component
    // failed to release.
    EXPECT_TRUE(ComLiveObjects().empty());
  }
}

// ---------------------------------------------------------------------------
// Following the display control.

TEST_F(QK3DTest, SettingAnInitialisedDisplayBuildsAtOnceSizedFirstWithAutoSize) {
  struct TCase {
    bool AutoSize;
    const char* Built;
  } cases[] = {{false, "3D:OnInitialize 640x480"}, {true, "3D:OnInitialize 320x240"}};
  // The display is initialised once, ahead of the loop, so each SetQKDraw below has to build by
  // itself without waiting for a notification.
  Draw->Initialize();
  ASSERT_EQ(Draw->SurfaceWidth(), 320);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.AutoSize);
    // An automatic size would have replaced the stored one, so every round starts again from
    // 640x480 while no display is set.
    View->SetSize(640, 480);
    View->SetAutoSize(c.AutoSize);
    TakeLog();
    View->SetQKDraw(Draw);
    EXPECT_TRUE(View->Initialized());
    // One entry is expected even with automatic sizing. Building at 640x480 and then resizing
    // would log an OnInitialize, an OnFinalize and a second OnInitialize; taking 320x240 first
    // logs only one.
    EXPECT_EQ(TakeViewLog(), (TLog{c.Built}));
    View->SetQKDraw(nullptr);
    View->SetAutoSize(false);
  }
}

// Each way the component loses its display finalises it once.
TEST_F(QK3DTest, EveryWayOfLosingTheDisplayFiresOnFinalizeOnce) {
  // DisplayFreed has to stay the last case, because it sets Draw to null and the other ways need
  // the display.
  enum TWay { DisplayFinalizes, Cleared, OtherDisplay, DisplayFreed };
  struct TCase {
    const char* Name;
    TWay Way;
  } cases[] = {{"the display finalises", DisplayFinalizes},
               {"QKDraw is cleared", Cleared},
               {"another display is set", OtherDisplay},
               {"the display is freed", DisplayFreed}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    View->SetQKDraw(Draw);
    Draw->Initialize();
    ASSERT_TRUE(View->Initialized());
    TakeLog();
    TQKDraw* other = nullptr;
    // The display the component should still refer to afterwards. A display that merely finalises
    // stays set, so that its next Initialize can build again, while clearing or freeing leaves
    // null.
    TCustomQKDraw* following = nullptr;
    switch (c.Way) {
      case DisplayFinalizes:
        Draw->Finalize();
        following = Draw;
        break;
      case Cleared: View->SetQKDraw(nullptr); break;
      case OtherDisplay:
        // The second display is never initialised, so switching to it finalises the old objects
        // and builds no new ones.
        other = New<TQKDraw>(Form);
        View->SetQKDraw(other);
        following = other;
        break;
      case DisplayFreed: FreeAndNil(Draw); break;
    }
    EXPECT_EQ(TakeViewLog(), (TLog{"3D:OnFinalize"}));
    ExpectFinalized();
    EXPECT_EQ(View->QKDraw(), following);
    // Detaches first, so the component no longer refers to the second display when that is freed.
    View->SetQKDraw(nullptr);
    Free(other);
    // Draw is null after the case that frees it. Where the component was only moved away, the
    // display is still initialised and would otherwise enter the next round that way.
    if (Draw) Draw->Finalize();
  }
}

TEST_F(QK3DTest, FreeingTheComponentFinalisesItAndLeavesTheDisplay) {
  View->SetQKDraw(Draw);
  Draw->Initialize();
  Listen("after");
  TakeLog();
  FreeAndNil(View);
  // The whole log is compared, not only the component's part, to show that freeing the component
  // makes the display fire nothing.
  EXPECT_EQ(TakeLog(), (TLog{"3D:OnFinalize"}));
  Draw->Finalize();
  // No entry beginning with "3D:" may appear, since the freed component must no longer be among
  // those the display notifies. The listener still gets its notifications.
  EXPECT_EQ(TakeLog(), (TLog{"OnFinalizeSurface", "after:qkntFinalizeSurface", "OnFinalize", "after:qkntFinalize"}));
}

TEST_F(QK3DTest, TheDisplaysNewSurfaceSizeResizesWithAutoSizeOnly) {
  struct TCase {
    bool AutoSize;
    std::int32_t Width, Height;
    TLog Events;
  } cases[] = {
      {true, 200, 100, {"3D:OnFinalize", "3D:OnInitialize 200x100"}},
      {false, 320, 240, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.AutoSize);
    View->SetAutoSize(c.AutoSize);
    // Matches the display's own 320x240, so the SetSize on the display further down is the only
    // size change of the round.
    View->SetSize(320, 240);
    View->SetQKDraw(Draw);
    Draw->Initialize();
    TakeLog();
    Draw->SetSize(200, 100);
    // With automatic sizing the change costs exactly one rebuild, at 200x100. Without it the
    // objects stay untouched, although the display itself was resized.
    EXPECT_EQ(TakeViewLog(), c.Events);
    EXPECT_EQ(View->SurfaceWidth(), c.Width);
    EXPECT_EQ(View->SurfaceHeight(), c.Height);
    Draw->Finalize();
    // The size goes back after finalising, because the next case expects a display that starts at
    // 320x240.
    Draw->SetSize(320, 240);
    View->SetQKDraw(nullptr);
  }
}

TEST_F(QK3DTest, SetSizeRebuildsWhileInitialisedAndStoresOtherwise) {
  View->SetQKDraw(Draw);
  // Nothing is built yet, so the size is stored without an event and first used by the Initialize
  // below.
  View->SetSize(100, 50);
  EXPECT_TRUE(TakeViewLog().empty());
  Draw->Initialize();
  EXPECT_EQ(TakeViewLog(), (TLog{"3D:OnInitialize 100x50"}));
  View->SetSize(100, 50);
  EXPECT_TRUE(TakeViewLog().empty()) << "the same size";
  // Setting one side keeps the other: 100x50 becomes 120x50 here, and then 120x60.
  View->SetSurfaceWidth(120);
  EXPECT_EQ(TakeViewLog(), (TLog{"3D:OnFinalize", "3D:OnInitialize 120x50"}));
  View->SetSurfaceHeight(60);
  EXPECT_EQ(TakeViewLog(), (TLog{"3D:OnFinalize", "3D:OnInitialize 120x60"}));
  // Reads the surface itself, because the component's own width and height would be right even if
  // the rebuild had used old values.
  EXPECT_EQ(View->Surface()->GetWidth(), 120);
  EXPECT_EQ(View->Surface()->GetHeight(), 60);
  // The component is still initialised, and a surface needs at least one pixel each way, so 0 is
  // raised to 1 before it is stored.
  View->SetSize(0, 0);
  EXPECT_EQ(View->SurfaceWidth(), 1) << "at least one pixel a side";
}

// A full-screen display without Direct3D of its own is opened on the driver
// this component selects; a windowed one never.
TEST_F(QK3DTest, OnlyAFullScreenDisplayWithout3DGetsTheDriverSelection) {
  FHooks->SetSecondaryDriver(true);
  // The secondary driver has index 1 in the driver list. Its GUID is copied, so the comparison
  // below is by value and does not depend on the list.
  const GUID secondary = *TDirectDraw::Drivers()->GetDriver(1)->GUID();
  for (DWORD driver : {kQkD3DPrimaryDriver, kQkD3DSecondaryDriver}) {
    // Each driver gets the same software and hardware device, so the cases differ only in their
    // options.
    const TQkD3DTestDevice devices[] = {Device(false), Device(true)};
    D3DHooks->SetDevices(driver, devices, 2);
  }
  // Selection needs four things together: a full-screen display, no do3D on it, toSelectDriver on
  // the component and no toSystemMemory. Each case after the first breaks one of them.
  struct TCase {
    const char* Name;
    TQKDrawOptions Display;
    TQK3DOptions View;
    bool Selected;
  } cases[] = {
      {"full screen", {doFullScreen, doHardware, doSelectDriver}, {toSelectDriver}, true},
      {"windowed", {doHardware, doSelectDriver}, {toSelectDriver}, false},
      {"the display's own 3D", {doFullScreen, do3D, doHardware}, {toSelectDriver}, false},
      {"no selection asked", {doFullScreen, doHardware, doSelectDriver}, {}, false},
      {"system memory", {doFullScreen, doHardware, doSelectDriver}, {toSelectDriver, toSystemMemory}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts with no driver chosen, so a driver found after Initialize can only have been selected
    // in this round.
    Draw->SetDriver(nullptr);
    Draw->SetOptions(c.Display);
    View->SetOptions(c.View);
    View->SetQKDraw(Draw);
    Draw->Initialize();
    ASSERT_TRUE(View->Initialized());
    if (c.Selected) {
      ASSERT_NE(Draw->Driver(), nullptr);
      EXPECT_EQ(*Draw->Driver(), secondary);
    } else {
      EXPECT_EQ(Draw->Driver(), nullptr);
    }
    Draw->Finalize();
    View->SetQKDraw(nullptr);
  }
}

TEST_F(QK3DTest, RestoringTheDisplayRestoresTheRenderSurface) {
  View->SetQKDraw(Draw);
  View->SetOptions({toZBuffer, toHardware});
  Draw->Initialize();
  ASSERT_TRUE(View->CanDraw());
  ASSERT_NE(View->ZBuffer(), nullptr);
  FHooks->LoseSurfaces();
  // The component still has its objects at this point. CanDraw also looks at whether the surface
  // is lost, so Initialized alone does not tell that drawing is possible.
  EXPECT_FALSE(View->CanDraw());
  EXPECT_EQ(View->ZBuffer()->GetISurface()->IsLost(), DDERR_SURFACELOST);
  Draw->Restore();
  EXPECT_TRUE(View->CanDraw());
  // The z-buffer is checked on its own, because a restored render surface does not by itself show
  // that the depth surface came back.
  EXPECT_EQ(View->ZBuffer()->GetISurface()->IsLost(), DD_OK);
}

// ---------------------------------------------------------------------------
// Rendering.

constexpr std::uint32_t kRed = 0xFF0000;

// A user visual that draws a red triangle over the upper left half of the
// viewport given as its argument (width, height).
int DrawTriangle(IDirect3DRMUserVisual*, void* argument, D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device,
                 IDirect3DRMViewport*) {
  // Direct3D Retained Mode first asks whether the visual can be seen. Answering TRUE makes it call
  // again to have the visual drawn.
  if (reason == D3DRMUSERVISUAL_CANSEE) return TRUE;
  const auto* size = static_cast<const float*>(argument);
  TComPtr<IDirect3DRMDevice2> device2;
  TComPtr<IDirect3DDevice2> d3dDevice;
  // Drawing needs the immediate mode device, which is reached through the newer retained mode
  // device interface. If either step fails, FALSE reports that nothing was drawn.
  if (TComPtr<IDirect3DRMDevice>(device).Query(IID_IDirect3DRMDevice2, device2) != D3DRM_OK ||
      device2->GetDirect3DDevice2(d3dDevice.Put()) != D3DRM_OK) {
    return FALSE;
  }
  D3DTLVERTEX corners[3];
  // The corners are already in screen coordinates, so camera and scene transforms do not apply.
  // For 32x16 they are (0,0), (32,0) and (0,16): pixel (1,1) gives 1/32 + 1/16, below 1 and
  // inside, while (30,14) gives 30/32 + 14/16, above 1 and outside.
  const float points[3][2] = {{0, 0}, {size[0], 0}, {0, size[1]}};
  for (int i = 0; i < 3; ++i) {
    corners[i].sx = points[i][0], corners[i].sy = points[i][1];
    corners[i].rhw = 1, corners[i].color = 0xFF000000 | kRed;
  }
  return d3dDevice->DrawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, corners, 3, 0) == D3D_OK;
}

TEST_F(QK3DTest, RenderDrawsTheRetainedModeSceneIntoTheSurface) {
  // The visual keeps only a pointer to this array, so it has to live until the last Render. The
  // values match the SetSize below.
  const float size[2] = {32, 16};
  View->SetSize(32, 16);
  View->SetQKDraw(Draw);
  Draw->Initialize();
  ASSERT_NE(View->Scene(), nullptr);
  IDirect3DRMUserVisual* visual = nullptr;
  ASSERT_EQ(View->D3DRM()->CreateUserVisual(DrawTriangle, const_cast<float*>(size), &visual), D3DRM_OK);
  ASSERT_EQ(View->Scene()->AddVisual(visual), D3DRM_OK);
  // The scene holds its own reference after AddVisual, so the one from creation is given up here.
  visual->Release();
  // The fill value and the pixel comparisons below assume 32-bit pixels with the colour in the low
  // 24 bits; the mask ignores the top byte.
  ASSERT_EQ(View->Surface()->GetBitCount(), 32);
  View->Surface()->Fill(0x123456);

  View->SetOptions({});  // retained mode off: nothing is drawn
  View->Render();
  // The fill is still there, so Render did not clear the surface either.
  EXPECT_EQ(View->Surface()->GetPixel(1, 1) & 0xFFFFFF, 0x123456u);
  // Scene and viewport were built during the set-up and survive the option being off, so rendering
  // resumes without a rebuild.
  View->SetOptions({toRetainedMode});
  View->Render();
  EXPECT_EQ(View->Surface()->GetPixel(1, 1) & 0xFFFFFF, kRed);
  EXPECT_EQ(View->Surface()->GetPixel(30, 14) & 0xFFFFFF, 0u) << "cleared, not drawn";
}

TEST_F(QK3DTest, RetainedModeAskedForWhileInitialisedWithoutItRendersNothing) {
  Draw->SetOptions({do3D, doDirectX7Mode});
  View->SetQKDraw(Draw);
  Draw->Initialize();
  ASSERT_EQ(View->Viewport(), nullptr);
  View->SetOptions({toRetainedMode});
  // The option counts as in effect although no retained mode objects exist. Render therefore
  // cannot go by the option alone and has to cope with a missing scene.
  EXPECT_TRUE(View->NowOptions().Contains(toRetainedMode));
  View->Render();  // no scene to render
  EXPECT_TRUE(View->CanDraw());
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(QK3DTest, AFailingSetUpFinalisesTheComponentAndLeavesNothing) {
  // Times is how many calls of Method fail in a row. One refused surface is made up for by a
  // second try in system memory; two refusals use up both tries. The 100 is simply more than the
  // number of device attempts.
  struct TCase {
    const char* Name;
    const char* Method;
    int Times;
    const char* Message;  // "" for none
    DWORD Memory;
  } cases[] = {
      {"video memory refused", "IDirectDraw::CreateSurface", 1, "", DDSCAPS_SYSTEMMEMORY},
      {"no memory at all", "IDirectDraw::CreateSurface", 2, "Surface cannot be made", 0},
      {"no device", "IDirect3D::CreateDevice", 100, "IDirect3DDevice3 cannot be made", 0},
      {"no retained mode", "Direct3DRMCreate", 1, "Direct3D RetainedMode cannot be initialized", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The display is initialised before the failure is injected, so only the component's own calls
    // are hit.
    Draw->Initialize();
    TakeLog();
    InjectFailure(c.Method, DDERR_OUTOFMEMORY, c.Times);
    // Stays empty when nothing is thrown, which is what the case that recovers expects.
    std::string message;
    try {
      View->SetQKDraw(Draw);
    } catch (const EQK3DError& e) {
      message = e.Message;
    } catch (const EQKDrawError& e) {
      message = e.Message;
    }
    // Failures not used up, such as the rest of the 100, would otherwise strike during the checks
    // or in the next round.
    ClearInjectedFailures();
    EXPECT_EQ(message, c.Message);
    if (*c.Message) {
      ExpectFinalized();
      // OnFinalize is missing as well: a set-up that never reached OnInitialize is taken down
      // without either event.
      EXPECT_TRUE(TakeViewLog().empty()) << "OnInitialize never fired";
    } else {
      ASSERT_TRUE(View->Initialized());
      EXPECT_EQ(View->Surface()->SurfaceDesc().ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY),
                c.Memory);
    }
    View->SetQKDraw(nullptr);
    Draw->Finalize();
    EXPECT_TRUE(ComLiveObjects().empty());
  }
}

// The display's own initialising fails with the component's error and
// finalises everything.
TEST_F(QK3DTest, AComponentThatCannotBuildFailsTheDisplaysInitialize) {
  View->SetQKDraw(Draw);
  View->SetOptions({toHardware});
  // A complete round without failures shows that these options can be built, so the exception
  // below comes from the injected failure.
  Draw->Initialize();
  Draw->Finalize();
  // The display makes its primary and back surfaces, then the component
  // is refused both of its tries.
  InjectFailure("IDirect3D::CreateDevice", DDERR_OUTOFMEMORY, 100);
  EXPECT_THROW(Draw->Initialize(), EQKDrawError);
  ClearInjectedFailures();
  EXPECT_FALSE(Draw->Initialized());
  ExpectFinalized();
  EXPECT_TRUE(ComLiveObjects().empty());
  // The component stayed attached through the failure, so the next Initialize builds it again
  // without another SetQKDraw.
  Draw->Initialize();
  EXPECT_TRUE(View->Initialized());
}

// ---------------------------------------------------------------------------
// Form files.

std::string TextOf(TComponent* component) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(component);
  // Writing leaves the position at the end, and the conversion reads from the current position.
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(binary.get(), text.get());
  return text->DataString();
}

// The written form goes back to binary and is read into a new form.
TForm* ReadForm(const std::string& text) {
  // Runs the steps of TextOf backwards. The application owns the new form, but the caller should
  // free it, or one form would pile up for each case.
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  // CreateNew makes an empty form without loading a form resource, so everything found in it came
  // from the text.
  TForm* form = New<TForm>(Application, CreateNew);
  binary->ReadComponent(form);
  return form;
}

TEST_F(QK3DTest, AFormFileKeepsEverySizeTheDisplayAndTheOptions) {
  // Each side is written only when it differs from its default of 640 or 480, independently of the
  // other: 640x200 writes the height alone.
  struct TCase {
    std::int32_t Width, Height;
    bool WidthWritten, HeightWritten;
  } cases[] = {{640, 480, false, false}, {320, 240, true, true}, {640, 200, false, true}, {1024, 768, true, true}};
  Form->SetName("F");
  Draw->SetName("Display");
  View->SetName("View");
  View->SetQKDraw(Draw);
  View->SetOptions({toSystemMemory, toZBuffer});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    View->SetSize(c.Width, c.Height);
    std::string text = TextOf(Form);
    // Cut off at the component's own entry, so properties of the form or of components before it
    // cannot satisfy the searches.
    const std::string view = text.substr(text.find("object View: TQK3D"));
    EXPECT_EQ(view.find("SurfaceWidth") != std::string::npos, c.WidthWritten) << view;
    EXPECT_EQ(view.find("SurfaceHeight") != std::string::npos, c.HeightWritten) << view;
    EXPECT_NE(view.find("Options = [toSystemMemory, toZBuffer]"), std::string::npos) << view;
    EXPECT_NE(view.find("QKDraw = Display"), std::string::npos) << view;

    // The original form still exists, so the copy is given another name. The replacement
    // overwrites the first nine characters and relies on the text beginning with "object F:".
    TForm* form = ReadForm(text.replace(0, std::string_view("object F:").size(), "object Copy:"));
    auto* read = As<TQK3D>(form->FindComponent("View"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->SurfaceWidth(), c.Width);
    EXPECT_EQ(read->SurfaceHeight(), c.Height);
    // The reference has to lead to the display inside the copy, not to the one on the original
    // form.
    EXPECT_EQ(read->QKDraw(), form->FindComponent("Display"));
    EXPECT_EQ(read->Options().ToBits(), (TQK3DOptions{toSystemMemory, toZBuffer}.ToBits()));
    EXPECT_FALSE(read->AutoSize());
    Free(form);
  }
}

}  // namespace
