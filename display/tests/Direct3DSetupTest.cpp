// Choosing the 3D driver and setting up Direct3D on a render surface.

#include "display/Direct3DSetup.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/tests/DisplayTest.h"
#include "platform/directx/ddraw/D3DTestHooks.h"

namespace {

// A hardware device of the given render and z-buffer depths.
TQkD3DTestDevice Hardware(DWORD renderDepths, DWORD zbufferDepths = DDBD_16, const GUID& guid = IID_IDirect3DHALDevice) {
  TQkD3DTestDevice device;
  device.Guid = guid;
  device.Hardware = TRUE;
  device.RenderBitDepths = renderDepths;
  // Depths are sets of DDBD_ bits, not bit counts: DDBD_16 | DDBD_32 offers both, and 0 offers
  // none.
  device.ZBufferBitDepths = zbufferDepths;
  device.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  return device;
}

// Starts from Hardware() and then overwrites the two fields that mark a hardware device, so the
// overrides have to follow the call. The GUID defaults to the RGB rasteriser; a caller passes
// another one to describe, for instance, the reference rasteriser.
TQkD3DTestDevice Software(DWORD renderDepths, DWORD zbufferDepths = DDBD_16, const GUID& guid = IID_IDirect3DRGBDevice) {
  TQkD3DTestDevice device = Hardware(renderDepths, zbufferDepths, guid);
  device.Hardware = FALSE;
  device.DevCaps = 0;
  return device;
}

// Holds what a render surface's owner would hold: the set-up functions under test fill ZBuffer,
// Objects, D3D7 and Device7 by reference, and DropAll releases them in dependency order. The
// Direct3D hooks sit on top of the base fixture's, so they are set up after it and put back before
// it is torn down.
class Direct3DTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    D3DHooks.emplace(LoadLibraryA("DDraw.dll"));
    ASSERT_TRUE(D3DHooks->Found());
    // Clears drivers and devices described by an earlier test; a test that makes no Devices call
    // runs on these defaults.
    D3DHooks->Reset();
  }
  void TearDown() override {
    // Runs first, so the Direct3D objects are gone before the hooks return to their defaults and
    // the base class tears down.
    DropAll();
    D3DHooks->Reset();
    DisplayTest::TearDown();
  }
  // What a display's finalising frees: the z-buffer, the Direct3D objects,
  // the surface with its DirectDraw object.
  void DropAll() {
    // Needs the render surface alive, so it comes before Draw goes. It also runs with both
    // pointers null, after a test that made no surface or one that has already called DropAll.
    FreeZBuffer(Surface, ZBuffer);
    Objects = {};
    D3D7.Reset();
    Device7.Reset();
    Draw.reset();
    // The surface belongs to Draw and went with it; clearing the pointer lets DropAll run a second
    // time.
    Surface = nullptr;
  }

  // Replaces the driver's device list. An empty vector is allowed and leaves the driver without
  // devices. The order matters to tests that check the choice does not depend on it.
  void Devices(DWORD driver, std::vector<TQkD3DTestDevice> devices) {
    D3DHooks->SetDevices(driver, devices.data(), DWORD(devices.size()));
  }
  // A render surface of the bit count, in video or system memory.
  void MakeSurface(bool directX7, int bitCount = 16, DWORD memory = DDSCAPS_VIDEOMEMORY) {
    // Overwrites Draw and Surface, so a test that loops calls DropAll between rounds. With
    // directX7 false the surface suits Init3DDirectX6; Init3DDirectX7 refuses it.
    Draw = NewOwned<TDirectDraw>(nullptr, directX7);
    Surface = New<TDirectDrawSurface>(Draw.get());
    // 16 bits gives a 5-6-5 surface, any other count gets 8-8-8 masks. A palettised 8-bit surface
    // therefore cannot come from here, and the test that needs one builds its own description.
    DDSURFACEDESC desc = bitCount == 16 ? OffscreenDesc(8, 6, DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F)
                                        : OffscreenDesc(8, 6, DDPF_RGB, DWORD(bitCount), 0xFF0000, 0xFF00, 0xFF);
    // DirectDraw accepts a surface as a Direct3D render target when it was created with
    // DDSCAPS_3DDEVICE. The memory flag decides whether a hardware device can be used on it.
    desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE | memory;
    ASSERT_TRUE(Surface->CreateSurface(desc));
  }
  // Gives 0 when there is no z-buffer, so a table of cases can state "none" as a depth.
  DWORD ZBufferDepth() const {
    return ZBuffer ? ZBuffer->SurfaceDesc().ddpfPixelFormat.dwZBufferBitDepth : 0;
  }
  // The z-buffer attached to the render surface, or nil.
  IDirectDrawSurface* AttachedZBuffer() const {
    // Asks DirectDraw itself instead of looking at ZBuffer, so a z-buffer that was forgotten but
    // left attached still shows up. The result is meant for comparing, as it carries no reference.
    DDSCAPS caps{DDSCAPS_ZBUFFER};
    IDirectDrawSurface* attached = nullptr;
    if (Surface->GetISurface()->GetAttachedSurface(&caps, &attached) != DD_OK) return nullptr;
    attached->Release();  // the render surface still holds it
    return attached;
  }

  // Optional because the hooks need the loaded DDraw.dll, which SetUp looks up once the base
  // fixture is ready.
  std::optional<TD3DTestHooks> D3DHooks;
  TOwned<TDirectDraw> Draw;
  // A plain pointer: Draw, passed as its owner, frees it.
  TDirectDrawSurface* Surface = nullptr;
  // Written by the set-up functions and set back to null by FreeZBuffer.
  TDirectDrawSurface* ZBuffer = nullptr;
  // The DirectX 6 set-up's interfaces, immediate and retained mode; D3D7 and Device7 below are the
  // DirectX 7 counterparts.
  TDirect3DObjects Objects;
  TComPtr<IDirect3D7> D3D7;
  TComPtr<IDirect3DDevice7> Device7;
};

// A depth without a flag of its own, such as 15, gives 0, as do zero and negative counts; 0 is
// then an empty set of depths.
TEST(Direct3DSetup, BitCountToDDBDNamesEachDepth) {
  const std::pair<std::int32_t, DWORD> cases[] = {{1, DDBD_1},   {2, DDBD_2},   {4, DDBD_4}, {8, DDBD_8}, {16, DDBD_16},
                                                  {24, DDBD_24}, {32, DDBD_32}, {15, 0},     {0, 0},     {-8, 0}};
  for (const auto& [bits, flag] : cases) EXPECT_EQ(BitCountToDDBD(bits), flag) << bits;
}

// ---------------------------------------------------------------------------
// Choosing the driver

struct TSelectCase {
  const char* Name;
  // Both drivers are described afresh in each case, so no case depends on the one before.
  TQkD3DTestDriver Primary, Secondary;
  std::vector<TQkD3DTestDevice> PrimaryDevices, SecondaryDevices;
  TDirect3DFlags Flags;
  std::int32_t BitCount;
  // Unchanged and PrimaryDriver both end in a null GUID pointer, because each case starts from the
  // primary; they differ in what they tell the reader, and BitCountAfter shows whether a depth was
  // picked.
  enum { Unchanged, PrimaryDriver, SecondaryDriver } Chosen;
  std::int32_t BitCountAfter;
};

// DDSCAPS_3DDEVICE is added whatever caps are passed. A driver given just DDSCAPS_TEXTURE thus
// differs from the default by lacking z-buffers and mipmaps, not by lacking 3D surfaces.
TQkD3DTestDriver Driver(DWORD videoMemory, DWORD surfaceCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP,
                        BOOL has3D = TRUE) {
  TQkD3DTestDriver driver;
  driver.Has3D = has3D;
  driver.VideoMemory = videoMemory;
  driver.SurfaceCaps = surfaceCaps | DDSCAPS_3DDEVICE;
  return driver;
}

// Takes the device by value, so the depths and GUID of the one passed in are kept and two cap
// masks are replaced. The values are small bit patterns for comparing: 0x3 has one bit more than
// 0x1.
TQkD3DTestDevice WithCaps(TQkD3DTestDevice device, DWORD rasterCaps, DWORD textureCaps) {
  device.RasterCaps = rasterCaps;
  device.TextureCaps = textureCaps;
  return device;
}

constexpr DWORD kMiB = 1 << 20;
// The bit count is a fixed demand here; with the second set the function may also change it.
const TDirect3DFlags kSelect{d3dSelectDriver};
const TDirect3DFlags kSelectAnyBits{d3dSelectDriver, d3dBitCountMayChange};

TEST_F(Direct3DTest, SelectDriver3DPicksTheBestHardwareDevice) {
  // Each row is primary then secondary. In "more caps on balance wins" the secondary leads in
  // raster caps, 0x3 against 0x1, and trails in texture caps, 0x1 against 0x3, yet is chosen. In
  // "8 bits become 16" the secondary's 8-bit device is passed over for the primary's 16 bits, and
  // in "nothing acceptable leaves both" an 8-bit hardware device and a 16-bit software one both
  // fail to qualify, so 8 stays.
  const TSelectCase cases[] = {
      {"a tie goes to the later driver", Driver(32 * kMiB), Driver(32 * kMiB), {Hardware(DDBD_16)},
       {Hardware(DDBD_16)}, kSelect, 16, TSelectCase::SecondaryDriver, 16},
      {"more video memory stays the best", Driver(64 * kMiB), Driver(32 * kMiB), {Hardware(DDBD_16)},
       {Hardware(DDBD_16)}, kSelect, 16, TSelectCase::PrimaryDriver, 16},
      {"more memory but fewer caps loses", Driver(32 * kMiB), Driver(64 * kMiB),
       {WithCaps(Hardware(DDBD_16), 0x3, 0x1)}, {WithCaps(Hardware(DDBD_16), 0x1, 0x1)}, kSelect, 16,
       TSelectCase::PrimaryDriver, 16},
      {"more caps on balance wins", Driver(32 * kMiB), Driver(32 * kMiB), {WithCaps(Hardware(DDBD_16), 0x1, 0x3)},
       {WithCaps(Hardware(DDBD_16), 0x3, 0x1)}, kSelect, 16, TSelectCase::SecondaryDriver, 16},
      {"fewer surface caps lose", Driver(32 * kMiB), Driver(32 * kMiB, DDSCAPS_TEXTURE), {Hardware(DDBD_16)},
       {Hardware(DDBD_16)}, kSelect, 16, TSelectCase::PrimaryDriver, 16},
      {"a driver without 3D is skipped", Driver(32 * kMiB), Driver(64 * kMiB, DDSCAPS_TEXTURE, FALSE),
       {Hardware(DDBD_16)}, {Hardware(DDBD_16)}, kSelect, 16, TSelectCase::PrimaryDriver, 16},
      {"a driver without textures is skipped", Driver(32 * kMiB), Driver(64 * kMiB, DDSCAPS_ZBUFFER),
       {Hardware(DDBD_16)}, {Hardware(DDBD_16)}, kSelect, 16, TSelectCase::PrimaryDriver, 16},
      {"only hardware devices count", Driver(32 * kMiB), Driver(32 * kMiB), {Hardware(DDBD_16)},
       {Software(DDBD_16)}, kSelect, 16, TSelectCase::PrimaryDriver, 16},
      {"the device must render at the bit count", Driver(32 * kMiB), Driver(32 * kMiB), {Hardware(DDBD_8)},
       {Hardware(DDBD_16 | DDBD_32)}, kSelect, 8, TSelectCase::PrimaryDriver, 8},
      {"8 bits become 16", Driver(32 * kMiB), Driver(16 * kMiB), {Hardware(DDBD_16 | DDBD_32)}, {Hardware(DDBD_8)},
       kSelectAnyBits, 8, TSelectCase::PrimaryDriver, 16},
      {"24 bits when 16 are lacking", Driver(32 * kMiB), Driver(16 * kMiB), {Hardware(DDBD_24 | DDBD_32)}, {},
       kSelectAnyBits, 16, TSelectCase::PrimaryDriver, 24},
      {"a bit count the device renders stays", Driver(32 * kMiB), Driver(16 * kMiB), {Hardware(DDBD_16 | DDBD_32)},
       {}, kSelectAnyBits, 32, TSelectCase::PrimaryDriver, 32},
      {"nothing acceptable leaves both", Driver(32 * kMiB), Driver(32 * kMiB), {Software(DDBD_16)},
       {Hardware(DDBD_8)}, kSelectAnyBits, 8, TSelectCase::Unchanged, 8},
      {"without selection the caller's driver alone", Driver(32 * kMiB), Driver(64 * kMiB), {Hardware(DDBD_32)},
       {Hardware(DDBD_16)}, TDirect3DFlags{d3dBitCountMayChange}, 16, TSelectCase::Unchanged, 32},
  };
  // Has to precede the call to Drivers(), whose list is expected to hold two entries.
  FHooks->SetSecondaryDriver(true);
  TDirectXDrivers* drivers = TDirectDraw::Drivers();
  ASSERT_EQ(drivers->Count(), 2);
  // The primary display driver is listed without a GUID; the second entry must have one, as it is
  // dereferenced below.
  ASSERT_EQ(drivers->GetDriver(0)->GUID(), nullptr);
  ASSERT_NE(drivers->GetDriver(1)->GUID(), nullptr);
  const GUID secondary = *drivers->GetDriver(1)->GUID();
  for (const TSelectCase& c : cases) {
    SCOPED_TRACE(c.Name);
    D3DHooks->SetDriver(kQkD3DPrimaryDriver, c.Primary);
    D3DHooks->SetDriver(kQkD3DSecondaryDriver, c.Secondary);
    Devices(kQkD3DPrimaryDriver, c.PrimaryDevices);
    Devices(kQkD3DSecondaryDriver, c.SecondaryDevices);
    GUID storage{};
    const GUID* driver = nullptr;  // the primary display driver
    // A copy, because SelectDriver3D changes the bit count in place and the cases are const.
    std::int32_t bitCount = c.BitCount;
    SelectDriver3D(c.Flags, bitCount, driver, storage);
    EXPECT_EQ(bitCount, c.BitCountAfter);
    switch (c.Chosen) {
      case TSelectCase::Unchanged:
      case TSelectCase::PrimaryDriver: EXPECT_EQ(driver, nullptr); break;
      case TSelectCase::SecondaryDriver:
        EXPECT_EQ(driver, &storage);  // the caller's own copy
        EXPECT_EQ(storage, secondary);
        break;
    }
    // Looking through the drivers creates DirectDraw objects; none may outlive the call.
    EXPECT_EQ(FHooks->LiveObjects(), 0);
  }
}

TEST_F(Direct3DTest, SelectDriver3DWithoutSelectionKeepsTheCallersGUID) {
  FHooks->SetSecondaryDriver(true);
  const GUID secondary = *TDirectDraw::Drivers()->GetDriver(1)->GUID();
  // Different depths tell the drivers apart: 32 would mean the primary's devices were asked, 24
  // the secondary's.
  Devices(kQkD3DPrimaryDriver, {Hardware(DDBD_32)});
  Devices(kQkD3DSecondaryDriver, {Hardware(DDBD_24)});
  GUID storage{};
  const GUID* driver = &secondary;
  std::int32_t bitCount = 16;
  SelectDriver3D(TDirect3DFlags{d3dBitCountMayChange}, bitCount, driver, storage);
  // The very same pointer, not an equal GUID copied to storage.
  EXPECT_EQ(driver, &secondary);
  EXPECT_EQ(bitCount, 24);  // the secondary driver's device
}

// ---------------------------------------------------------------------------
// The DirectX 6 set-up

TEST_F(Direct3DTest, DirectX6SetUpMakesAHardwareDeviceWithAZBuffer) {
  MakeSurface(false);
  // The flags go in as what is wanted and come out as what was obtained.
  TDirect3DFlags flags{d3dHardware, d3dZBuffer};
  Init3DDirectX6(Surface, ZBuffer, Objects, flags);
  EXPECT_EQ(flags, (TDirect3DFlags{d3dHardware, d3dZBuffer}));
  EXPECT_TRUE(Objects.D3D && Objects.D3D2 && Objects.D3D3);
  // Fatal, unlike the checks around it, since D3DDevice3 is dereferenced below.
  ASSERT_TRUE(Objects.D3DDevice && Objects.D3DDevice2 && Objects.D3DDevice3);
  EXPECT_FALSE(Objects.D3DRM || Objects.D3DRMDevice || Objects.Viewport || Objects.Scene);
  ASSERT_NE(ZBuffer, nullptr);
  // Compares the interface DirectDraw reports with the one the wrapper holds, so the z-buffer is
  // both made and attached.
  EXPECT_EQ(AttachedZBuffer(), TDirectDrawSurface::GetIDDSurface(ZBuffer));
  EXPECT_EQ(ZBufferDepth(), 16u);
  EXPECT_TRUE(ZBuffer->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
  // Starts at the opposite of the expected 1, so a query that left it untouched would not pass.
  DWORD value = 0;
  EXPECT_EQ(Objects.D3DDevice3->GetRenderState(D3DRENDERSTATE_ZENABLE, &value), D3D_OK);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(Objects.D3DDevice3->GetRenderState(D3DRENDERSTATE_ZWRITEENABLE, &value), D3D_OK);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(Objects.D3DDevice3->GetRenderState(D3DRENDERSTATE_DITHERENABLE, &value), D3D_OK);
  EXPECT_EQ(value, 1u);

  // Has to detach the z-buffer from the render surface as well as clear the pointer.
  FreeZBuffer(Surface, ZBuffer);
  EXPECT_EQ(ZBuffer, nullptr);
  EXPECT_EQ(AttachedZBuffer(), nullptr);
}

TEST_F(Direct3DTest, DirectX6SetUpWithoutZBufferTurnsTheDepthTestOff) {
  MakeSurface(false);
  TDirect3DFlags flags{d3dHardware};
  Init3DDirectX6(Surface, ZBuffer, Objects, flags);
  EXPECT_EQ(flags, TDirect3DFlags{d3dHardware});
  EXPECT_EQ(ZBuffer, nullptr);
  // Starts at 1 for the same reason, as 0 is expected here.
  DWORD value = 1;
  EXPECT_EQ(Objects.D3DDevice3->GetRenderState(D3DRENDERSTATE_ZENABLE, &value), D3D_OK);
  EXPECT_EQ(value, 0u);
}

TEST_F(Direct3DTest, TheDeviceAndZBufferFollowWhatTheDevicesOffer) {
  // Every case asks for hardware and a z-buffer; Obtained is what is left of that. For "system
  // memory never gets hardware" the 16-bit hardware device is passed over, the software device
  // brings its 32-bit z-buffer, and d3dHardware is dropped from the flags.
  struct TCase {
    const char* Name;
    std::vector<TQkD3DTestDevice> Devices;
    int BitCount;
    DWORD Memory;
    TDirect3DFlags Obtained;
    DWORD ZBufferDepth;
  } cases[] = {
      {"24-bit z-buffers only", {Hardware(DDBD_16, DDBD_24)}, 16, DDSCAPS_VIDEOMEMORY, {d3dHardware, d3dZBuffer}, 24},
      {"16 before 32", {Hardware(DDBD_16, DDBD_32 | DDBD_16)}, 16, DDSCAPS_VIDEOMEMORY, {d3dHardware, d3dZBuffer},
       16},
      {"no z-buffer depth", {Hardware(DDBD_16, 0)}, 16, DDSCAPS_VIDEOMEMORY, {d3dHardware}, 0},
      {"system memory never gets hardware", {Hardware(DDBD_16), Software(DDBD_16, DDBD_32)}, 16,
       DDSCAPS_SYSTEMMEMORY, {d3dZBuffer}, 32},
      {"hardware wins over a later software device", {Hardware(DDBD_16, DDBD_24), Software(DDBD_16, DDBD_32)}, 16,
       DDSCAPS_VIDEOMEMORY, {d3dHardware, d3dZBuffer}, 24},
      {"the hardware device lacks the bit count", {Hardware(DDBD_16), Software(DDBD_32, DDBD_32)}, 32,
       DDSCAPS_VIDEOMEMORY, {d3dZBuffer}, 32},
      {"the reference rasteriser is never taken",
       {Software(DDBD_16, DDBD_24), Software(DDBD_16, DDBD_32, IID_IDirect3DRefDevice)}, 16, DDSCAPS_VIDEOMEMORY,
       {d3dZBuffer}, 24},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Devices(kQkD3DPrimaryDriver, c.Devices);
    MakeSurface(false, c.BitCount, c.Memory);
    TDirect3DFlags flags{d3dHardware, d3dZBuffer};
    Init3DDirectX6(Surface, ZBuffer, Objects, flags);
    EXPECT_EQ(flags, c.Obtained);
    EXPECT_EQ(ZBufferDepth(), c.ZBufferDepth);
    if (ZBuffer) {
      // The z-buffer's memory follows the device, not the render surface: a software device on a
      // video memory surface still gets a z-buffer in system memory.
      EXPECT_EQ(ZBuffer->SurfaceDesc().ddsCaps.dwCaps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY),
                flags.Contains(d3dHardware) ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    }
    DropAll();
    EXPECT_EQ(FHooks->LiveObjects(), 0);
  }
}

TEST_F(Direct3DTest, AFailedHardwareDeviceFallsBackToSoftwareAndSaysSo) {
  // The two z-buffer depths reveal which device the z-buffer was made for: 16 for hardware, 32 for
  // software.
  Devices(kQkD3DPrimaryDriver, {Software(DDBD_16, DDBD_32), Hardware(DDBD_16, DDBD_16)});
  MakeSurface(false);
  // Fails one call, which is the hardware attempt although the software device is listed first;
  // the software attempt then succeeds.
  InjectFailure("IDirect3D::CreateDevice", DDERR_OUTOFVIDEOMEMORY);
  TDirect3DFlags flags{d3dHardware, d3dZBuffer};
  Init3DDirectX6(Surface, ZBuffer, Objects, flags);
  EXPECT_EQ(flags, TDirect3DFlags{d3dZBuffer});  // hardware not obtained
  EXPECT_TRUE(Objects.D3DDevice3);
  EXPECT_EQ(ZBufferDepth(), 32u);  // remade for the software device
  EXPECT_TRUE(ZBuffer->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(AttachedZBuffer(), TDirectDrawSurface::GetIDDSurface(ZBuffer));
}

TEST_F(Direct3DTest, EveryFailingSetUpReleasesAllItMade) {
  struct TCase {
    const char* Name;
    // Null injects nothing: the first case fails by itself, as its devices render at 32 bits and
    // the surface has 16.
    const char* Failing;  // the call made to fail, always
    std::vector<TQkD3DTestDevice> Devices;
    TDirect3DFlags Wanted;
    std::string Message;
  } cases[] = {
      {"no device", nullptr, {Hardware(DDBD_32), Software(DDBD_32)}, {d3dHardware, d3dZBuffer},
       "3D device not found"},
      {"no device made", "IDirect3D::CreateDevice", {Hardware(DDBD_16), Software(DDBD_16)},
       {d3dHardware, d3dZBuffer}, "IDirect3DDevice3 cannot be made"},
      {"no IDirect3D3", "IDirectDraw::QueryInterface", {Hardware(DDBD_16)}, {d3dZBuffer},
       "IDirect3D3 cannot be made"},
      {"no retained-mode device", "IDirect3DRM::CreateDeviceFromD3D", {Hardware(DDBD_16)},
       {d3dHardware, d3dZBuffer, d3dRetainedMode}, "IDirect3DRMDevice2 cannot be made"},
      {"no retained mode", "Direct3DRMCreate", {Hardware(DDBD_16)}, {d3dHardware, d3dZBuffer, d3dRetainedMode},
       "Direct3D RetainedMode cannot be initialized"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Devices(kQkD3DPrimaryDriver, c.Devices);
    MakeSurface(false);
    // A count of 1000 outlasts the fallback, so the software device fails as well as the hardware
    // one.
    if (c.Failing) InjectFailure(c.Failing, E_FAIL, 1000);
    TDirect3DFlags flags = c.Wanted;
    EXPECT_EQ(MessageOf<EQKDrawError>([&] { Init3DDirectX6(Surface, ZBuffer, Objects, flags); }), c.Message);
    // Drops what remains of the 1000 failures before the checks and the next case make calls of
    // their own.
    ClearInjectedFailures();
    // A failed set-up reports nothing obtained, whatever was asked for.
    EXPECT_TRUE(flags.Empty());
    EXPECT_EQ(ZBuffer, nullptr);
    EXPECT_EQ(AttachedZBuffer(), nullptr);
    EXPECT_FALSE(Objects.D3D || Objects.D3D2 || Objects.D3D3 || Objects.D3DDevice || Objects.D3DDevice2 ||
                 Objects.D3DDevice3 || Objects.D3DRMDevice || Objects.D3DRMDevice2 || Objects.D3DRMDevice3 ||
                 Objects.Viewport);
    DropAll();  // the caller's finalising: the retained-mode object, if any
    // Comparing whole maps makes a failure print the interface names and counts of what was left
    // alive.
    EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{}));
  }
}

TEST_F(Direct3DTest, RetainedModeGetsADeviceSceneCameraAndViewportKeptAcrossSetUps) {
  MakeSurface(false);
  TDirect3DFlags flags{d3dHardware, d3dRetainedMode};
  Init3DDirectX6(Surface, ZBuffer, Objects, flags);
  EXPECT_EQ(flags, (TDirect3DFlags{d3dHardware, d3dRetainedMode}));
  ASSERT_TRUE(Objects.D3DRM && Objects.D3DRM2 && Objects.D3DRM3);
  ASSERT_TRUE(Objects.D3DRMDevice && Objects.D3DRMDevice2 && Objects.D3DRMDevice3);
  ASSERT_TRUE(Objects.Scene && Objects.Camera && Objects.Viewport);
  EXPECT_EQ(Objects.D3DRMDevice->GetBufferCount(), 2u);
  EXPECT_EQ(Objects.D3DRMDevice->GetQuality(), D3DRMRENDER_GOURAUD);
  EXPECT_EQ(Objects.D3DRMDevice->GetTextureQuality(), D3DRMTEXTURE_NEAREST);
  EXPECT_TRUE(Objects.D3DRMDevice->GetDither());
  EXPECT_EQ(Objects.Viewport->GetBack(), 5000.0f);
  // The viewport covers the render surface, which MakeSurface makes 8 by 6.
  EXPECT_EQ(Objects.Viewport->GetWidth(), 8u);
  EXPECT_EQ(Objects.Viewport->GetHeight(), 6u);
  // GetParent hands out a reference of its own, released after the comparison.
  IDirect3DRMFrame* parent = nullptr;
  ASSERT_EQ(Objects.Camera->GetParent(&parent), D3DRM_OK);
  EXPECT_EQ(parent, Objects.Scene.Get());
  parent->Release();

  // A second set-up on a remade surface keeps the object, the scene and the camera.
  IDirect3DRM* rm = Objects.D3DRM.Get();
  // Plain pointers are enough for comparing addresses, since Objects holds its references
  // throughout.
  IDirect3DRMFrame* scene = Objects.Scene.Get();
  IDirect3DRMFrame* camera = Objects.Camera.Get();
  // Lets the old DirectDraw surface go while the wrapper stays, as when a display's surface is
  // remade.
  Surface->SetIDDSurface(nullptr);
  DDSURFACEDESC desc = OffscreenDesc(8, 6, DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F);
  desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
  ASSERT_TRUE(Surface->CreateSurface(desc));
  // Hardware is not asked for this time, so it must not appear among the flags obtained.
  flags = {d3dRetainedMode};
  Init3DDirectX6(Surface, ZBuffer, Objects, flags);
  EXPECT_EQ(flags, TDirect3DFlags{d3dRetainedMode});
  EXPECT_EQ(Objects.D3DRM.Get(), rm);
  EXPECT_EQ(Objects.Scene.Get(), scene);
  EXPECT_EQ(Objects.Camera.Get(), camera);
  // Checked for presence alone: unlike the scene and the camera, the viewport need not be the same
  // object.
  EXPECT_TRUE(Objects.Viewport);
}

TEST_F(Direct3DTest, RetainedModeAt8BitsUsesEightShades) {
  Devices(kQkD3DPrimaryDriver, {Hardware(DDBD_8)});
  Draw = NewOwned<TDirectDraw>(nullptr, false);
  Surface = New<TDirectDrawSurface>(Draw.get());
  // Built by hand because the surface must be palettised.
  DDSURFACEDESC desc = OffscreenDesc(8, 6, DDPF_RGB | DDPF_PALETTEINDEXED8, 8);
  desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
  ASSERT_TRUE(Surface->CreateSurface(desc));
  TDirect3DFlags flags{d3dHardware, d3dRetainedMode};
  Init3DDirectX6(Surface, ZBuffer, Objects, flags);
  EXPECT_EQ(Objects.D3DRMDevice->GetShades(), 8u);
}

// ---------------------------------------------------------------------------
// The DirectX 7 set-up

TEST_F(Direct3DTest, DirectX7SetUpMakesItsDeviceWithoutRetainedMode) {
  // Software comes first and offers 32 bits, so the depth of 24 below shows that hardware was
  // preferred over list order.
  Devices(kQkD3DPrimaryDriver, {Software(DDBD_16, DDBD_32), Hardware(DDBD_16, DDBD_24)});
  MakeSurface(true);
  // Retained mode is asked for on purpose: the DirectX 7 set-up has to strike it from the flags
  // without failing.
  TDirect3DFlags flags{d3dHardware, d3dZBuffer, d3dRetainedMode};
  Init3DDirectX7(Surface, ZBuffer, D3D7, flags, Device7);
  EXPECT_EQ(flags, (TDirect3DFlags{d3dHardware, d3dZBuffer}));
  EXPECT_TRUE(D3D7 && Device7);
  EXPECT_EQ(ZBufferDepth(), 24u);
  EXPECT_EQ(AttachedZBuffer(), TDirectDrawSurface::GetIDDSurface(ZBuffer));

  // Again, asking for no z-buffer.
  flags = {d3dHardware};
  // The z-buffer is freed before setting up again, while D3D7 and Device7 go in still holding the
  // first set-up's objects.
  FreeZBuffer(Surface, ZBuffer);
  Init3DDirectX7(Surface, ZBuffer, D3D7, flags, Device7);
  EXPECT_EQ(flags, TDirect3DFlags{d3dHardware});
  EXPECT_EQ(ZBuffer, nullptr);
  EXPECT_EQ(AttachedZBuffer(), nullptr);
  EXPECT_TRUE(Device7);
}

TEST_F(Direct3DTest, DirectX7SetUpFallsBackAndFailsCleanly) {
  Devices(kQkD3DPrimaryDriver, {Software(DDBD_16, DDBD_32), Hardware(DDBD_16, DDBD_24)});
  MakeSurface(true);
  // One failure uses up the hardware attempt, leaving the software device with its 32-bit
  // z-buffer.
  InjectFailure("IDirect3D::CreateDevice", E_FAIL);
  TDirect3DFlags flags{d3dHardware, d3dZBuffer};
  Init3DDirectX7(Surface, ZBuffer, D3D7, flags, Device7);
  EXPECT_EQ(flags, TDirect3DFlags{d3dZBuffer});
  EXPECT_EQ(ZBufferDepth(), 32u);

  // Two failures use up both the hardware and the software attempt. This set-up begins with the
  // previous one's objects and z-buffer in place, so the checks below also show that those are
  // released.
  InjectFailure("IDirect3D::CreateDevice", E_FAIL, 2);
  flags = {d3dHardware, d3dZBuffer};
  EXPECT_EQ(MessageOf<EQKDrawError>([&] { Init3DDirectX7(Surface, ZBuffer, D3D7, flags, Device7); }),
            "IDirect3DDevice7 cannot be made");
  EXPECT_TRUE(flags.Empty());
  EXPECT_FALSE(D3D7 || Device7);
  EXPECT_EQ(ZBuffer, nullptr);
  EXPECT_EQ(AttachedZBuffer(), nullptr);
}

TEST_F(Direct3DTest, DirectX7SetUpNeedsADirectX7Object) {
  // A DirectDraw object made without DirectX 7 gives no IDirect3D7, so the set-up ends before a
  // device is tried.
  MakeSurface(false);
  TDirect3DFlags flags{d3dHardware};
  EXPECT_EQ(MessageOf<EQKDrawError>([&] { Init3DDirectX7(Surface, ZBuffer, D3D7, flags, Device7); }),
            "IDirect3D7 cannot be made");
  EXPECT_FALSE(D3D7 || Device7);
}

}  // namespace
