/*
 * Raises the EAccessViolation for a TMethod called while its FCode is null.
 */
#include "platform/rtl/Methods.h"

#include "platform/rtl/Exceptions.h"

void RaiseNilMethod() { throw EAccessViolation(RTLConsts::SNilMethod); }
