#pragma once
// The SDL2 host's force feedback: the host's effect descriptions in SDL's
// terms.

#include <SDL.h>

#include "platform/host/Host.h"

// The effect as SDL plays it: levels from ten-thousandths to SDL's ranges
// with the effect's gain applied to every force level, directions
// cartesian, times cut to what SDL's fields hold. SDL 2 has no square
// wave: a square plays as a sine.
SDL_HapticEffect Sdl2HapticEffect(const THostHapticEffect& effect);
