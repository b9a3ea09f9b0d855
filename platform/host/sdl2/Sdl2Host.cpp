#include "platform/host/sdl2/Sdl2Host.h"
