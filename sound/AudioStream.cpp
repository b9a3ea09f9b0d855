#include "sound/AudioStream.h"
