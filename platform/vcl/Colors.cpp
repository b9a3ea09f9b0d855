/*
 * Translates colours to names and back by linear search of one table, with hexadecimal text for
 * colours that have no name. The string functions are built on the two identifier functions, which
 * report failure by returning false and leave their output untouched.
 */
#include "platform/vcl/Colors.h"

#include "platform/rtl/Strings.h"

namespace {
struct TColorName {
  TColor Color;
  std::string_view Name;
};

// In the order names are looked up: a value with two names gets the first.
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};
}  // namespace

// clLtGray and clDkGray have no entries: their values equal clSilver and clGray and come out under
// those names.
bool ColorToIdent(std::int32_t color, std::string& ident) {
  for (const TColorName& entry : kColorNames) {
    if (entry.Color == color) {
      ident = entry.Name;
      return true;
    }
  }
  return false;
}

bool IdentToColor(std::string_view ident, std::int32_t& color) {
  for (const TColorName& entry : kColorNames) {
    if (SameText(entry.Name, ident)) {
      color = entry.Color;
      return true;
    }
  }
  return false;
}

std::string ColorToString(TColor color) {
  std::string ident;
  if (ColorToIdent(color, ident)) return ident;
  // Eight digits hold all 32 bits: 0x123456 gives "$00123456", which StringToColor hands to
  // StrToInt.
  return "$" + IntToHex(std::int32_t(color), 8);
}

TColor StringToColor(std::string_view s) {
  std::int32_t color;
  // Names are tried first; color is read only after a successful lookup has set it.
  if (IdentToColor(s, color)) return TColor(color);
  return TColor(StrToInt(s));
}
