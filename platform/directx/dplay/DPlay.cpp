// DPlayX.dll's entry points (to be written).
#include "platform/directx/dplay/DPlayProvider.h"
