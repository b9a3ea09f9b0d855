#include "platform/host/headless/HeadlessHost.h"
