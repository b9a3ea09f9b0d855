/*
 * Gives a test class an IDirectDraw7 to work with and shortcuts that make surfaces through it.
 * CreateDDraw has to run before them and ReleaseDDraw after the last use.
 */
#pragma once
// A test's DirectDraw object and what it makes, released in reverse order
// at the end, the display mode restored first.

#include <gtest/gtest.h>

#include <vector>

#include "platform/directx/ddraw/DDraw.h"

class TDDrawTestObjects {
protected:
  void CreateDDraw(HMODULE library) {
    auto create = reinterpret_cast<TDirectDrawCreateEx>(GetProcAddress(library, "DirectDrawCreateEx"));
    ASSERT_TRUE(create);
    ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(&DDraw7), IID_IDirectDraw7, nullptr), DD_OK);
  }
  void ReleaseDDraw() {
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it) (*it)->Release();
    FHeld.clear();
    // Restoring the mode needs the object alive, so it comes between the held objects and the
    // final release, which must find no other reference.
    if (DDraw7) {
      DDraw7->RestoreDisplayMode();
      EXPECT_EQ(DDraw7->Release(), 0u);
    }
    DDraw7 = nullptr;
  }
  template <class I>
  I* Held(I* object) {
    // Takes over the caller's reference, so the test must not release the object itself; a nil
    // from a failed creation is passed on but not stored.
    if (object) FHeld.push_back(object);
    return object;
  }
  IDirectDrawSurface7* Make(DDSURFACEDESC2 desc) {
    IDirectDrawSurface7* surface = nullptr;
    EXPECT_EQ(DDraw7->CreateSurface(&desc, &surface, nullptr), DD_OK);
    return Held(surface);
  }
  IDirectDrawSurface7* MakePrimary() {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return Make(desc);
  }
  IDirectDrawSurface7* MakePlain(DWORD width, DWORD height, DWORD caps = 0) {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = width, desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | caps;
    return Make(desc);
  }

  IDirectDraw7* DDraw7 = nullptr;

private:
  std::vector<IUnknown*> FHeld;
};
