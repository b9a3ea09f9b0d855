#pragma once
// The runtime in one include.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Methods.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Units.h"
