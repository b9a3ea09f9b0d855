/*
 * Looks an identifier up linearly; its index is the enumeration value.
 */
#include "platform/rtl/Sets.h"

#include "platform/rtl/Strings.h"

int TEnumInfo::ValueOf(std::string_view name) const noexcept {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(Names[i], name)) return i;
  }
  return -1;
}
