#pragma once
// The SDL2 host: real windows on the desktop.

#include <memory>

#include "platform/host/Host.h"

// Starts SDL's video (and events); raises Exception when there is no
// display to open, also when SDL finds only a driver that shows nothing
// (unless SDL_VIDEODRIVER asks for it).
std::unique_ptr<THost> MakeSdl2Host();
