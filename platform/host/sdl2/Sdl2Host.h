#pragma once
// The SDL2 host: real windows on the desktop.

#include <memory>

#include "platform/host/Host.h"

// Starts SDL's video (and events); raises Exception when there is no
// display to open, also when SDL finds only a driver that shows nothing
// (unless SDL_VIDEODRIVER asks for it). Without DISPLAY and WAYLAND_DISPLAY
// it does not start SDL at all, so that its message is the only one.
//
// On X the host installs an X error handler while it lives: a BadWindow for
// a window it destroyed (a request that crossed its destruction) is logged,
// every other error goes to the handler it replaced. Its wait for events
// watches the X connection and a wake-up of its own, so that Wake from any
// thread reaches the loop and never a window.
std::unique_ptr<THost> MakeSdl2Host();
