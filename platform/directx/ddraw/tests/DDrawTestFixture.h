#pragma once
// What every DirectDraw test starts from: the headless host, DDraw.dll
// loaded as the library loads it, its test hooks at their settings and a
// window class for cooperative windows; and, at the end, no object alive.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/WinUser.h"

class TDDrawTest : public ::testing::Test {
protected:
  static constexpr const char* kWindowClass = "DDrawTestWindow";

  static void SetUpTestSuite() { Library = LoadLibraryA("DDraw.dll"); }

  // Derived fixtures call these first (SetUp) and last (TearDown).
  void SetUp() override {
    UseHost("headless");
    ASSERT_NE(Library, nullptr) << "DDraw.dll not found";
    Hooks.emplace(Library);
    ASSERT_TRUE(Hooks->Found());
    Hooks->Reset();
    WNDCLASSA windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);  // once; later calls find it made
  }
  void TearDown() override {
    HeadlessHost().SetScreenSize({1024, 768});
    if (Hooks) Hooks->Reset();
    EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{})) << "objects left alive";
  }

  static inline HMODULE Library = nullptr;
  std::optional<TDDrawTestHooks> Hooks;
};
