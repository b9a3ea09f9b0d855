/*
 * Unwinds the caller with an EAbort that carries the stock text.
 */
#include "platform/rtl/Exceptions.h"

EAbort::EAbort() : Exception(SysConst::SOperationAborted) {}

void Abort() { throw EAbort(); }
