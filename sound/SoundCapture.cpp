#include "sound/SoundCapture.h"
