#include "sound/WaveList.h"
