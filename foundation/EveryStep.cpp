/*
 * Raises the kept exception once, emptying the holder before the throw.
 */
#include "foundation/EveryStep.h"

#include <utility>

void TEveryStep::Rethrow() {
  if (FFirst) std::rethrow_exception(std::exchange(FFirst, nullptr));
}
