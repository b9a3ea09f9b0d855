#pragma once
// Starting the SDL2 host and a connection of a test's own on an X server.
// The server may turn a connection away for a moment when it is busy
// (EAGAIN), so both are tried a few times before the test gives up.
// Include it after the project's headers: the X headers define macros such
// as None and Bool.

#include "platform/host/Host.h"
#include "platform/rtl/Exceptions.h"

#include <X11/Xlib.h>

inline constexpr int kConnectTries = 5;

inline Display* ConnectToXServer() {
  Display* display = nullptr;
  for (int i = 0; i < kConnectTries && !display; ++i) display = XOpenDisplay(nullptr);
  return display;
}

inline void StartSdl2Host() {
  for (int i = 1; i < kConnectTries; ++i) {
    try {
      UseHost("sdl2");
      return;
    } catch (const Exception&) {
    }
  }
  UseHost("sdl2");  // the last try lets the error through
}
