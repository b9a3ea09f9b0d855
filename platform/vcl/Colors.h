#pragma once
// Colours: a TColor is 0x00BBGGRR, a system colour 0x80000000 | its index,
// or one of the two special values clNone and clDefault. Colour properties
// are stored in form files by these names where a colour has one.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/TypInfo.h"

enum TColor : std::int32_t {
  clBlack = 0x000000,
  clMaroon = 0x000080,
  clGreen = 0x008000,
  clOlive = 0x008080,
  clNavy = 0x800000,
  clPurple = 0x800080,
  clTeal = 0x808000,
  clGray = 0x808080,
  clSilver = 0xC0C0C0,
  clRed = 0x0000FF,
  clLime = 0x00FF00,
  clYellow = 0x00FFFF,
  clBlue = 0xFF0000,
  clFuchsia = 0xFF00FF,
  clAqua = 0xFFFF00,
  clLtGray = 0xC0C0C0,
  clDkGray = 0x808080,
  clWhite = 0xFFFFFF,
  clScrollBar = std::int32_t(0x80000000),
  clBackground = std::int32_t(0x80000001),
  clActiveCaption = std::int32_t(0x80000002),
  clInactiveCaption = std::int32_t(0x80000003),
  clMenu = std::int32_t(0x80000004),
  clWindow = std::int32_t(0x80000005),
  clWindowFrame = std::int32_t(0x80000006),
  clMenuText = std::int32_t(0x80000007),
  clWindowText = std::int32_t(0x80000008),
  clCaptionText = std::int32_t(0x80000009),
  clActiveBorder = std::int32_t(0x8000000A),
  clInactiveBorder = std::int32_t(0x8000000B),
  clAppWorkSpace = std::int32_t(0x8000000C),
  clHighlight = std::int32_t(0x8000000D),
  clHighlightText = std::int32_t(0x8000000E),
  clBtnFace = std::int32_t(0x8000000F),
  clBtnShadow = std::int32_t(0x80000010),
  clGrayText = std::int32_t(0x80000011),
  clBtnText = std::int32_t(0x80000012),
  clInactiveCaptionText = std::int32_t(0x80000013),
  clBtnHighlight = std::int32_t(0x80000014),
  cl3DDkShadow = std::int32_t(0x80000015),
  cl3DLight = std::int32_t(0x80000016),
  clInfoText = std::int32_t(0x80000017),
  clInfoBk = std::int32_t(0x80000018),
  clNone = 0x1FFFFFFF,
  clDefault = 0x20000000,
};

// The name of a colour ("clRed"); false for a colour without one.
bool ColorToIdent(std::int32_t color, std::string& ident);
// The colour of a name, without regard to case; false for an unknown name.
bool IdentToColor(std::string_view ident, std::int32_t& color);
// The name, or "$" and eight hexadecimal digits; and back (a name, or a number).
std::string ColorToString(TColor color);
TColor StringToColor(std::string_view s);

QK_INTEGER_TYPE(TColor, &IdentToColor, &ColorToIdent)
