#include "platform/vcl/ScrollBars.h"
