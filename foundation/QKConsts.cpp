/*
 * Expands QKCONSTS_TEXTS into one constant table of names and texts, which QKTexts hands out as a
 * view.
 */
#include "foundation/QKConsts.h"

#include <iterator>

namespace {
#define QKCONSTS_ENTRY(Name, Text) TQKText{#Name, Name},
constexpr TQKText kTexts[] = {QKCONSTS_TEXTS(QKCONSTS_ENTRY)};
#undef QKCONSTS_ENTRY
}  // namespace

std::span<const TQKText> QKTexts() noexcept { return kTexts; }

constinit const TUnit QKConstsUnit{"QKConsts"};
