// The graphics interface's fast blit paths against its generic pixel path.
#include <gtest/gtest.h>

#include "platform/win32/WinGDI.h"
