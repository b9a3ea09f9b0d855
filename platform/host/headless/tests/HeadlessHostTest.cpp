#include "platform/host/headless/HeadlessHost.h"

#include <gtest/gtest.h>
