#include "render/tests/QKRReference.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/QKRender.h"

using namespace qkref;

namespace {

TQKRColor Color(int r, int g, int b, int a) {
  return {std::uint16_t(r << 8), std::uint16_t(g << 8), std::uint16_t(b << 8), std::uint16_t(a << 8)};
}

int Byte(const TQKRColor& c, int k) { return c[k] >> 8; }

TEST(QKRReferenceBlend, TableAtAlphaZeroHalfAndFull) {
  struct {
    TQKR_Blend Op;
    TQKRForm Form;
    TQKRColor A, B;
    std::uint8_t Needs;
    int R, G, B2, Alpha;  // expected integer bytes; -1: not written (stays 0)
  } cases[] = {
      {QKR_BLEND_ONE1_ADD_ONE2, TQKRForm::Plain, Color(200, 10, 0, 0), Color(100, 20, 0, 0), 7, 255, 30, 0, 0},
      {QKR_BLEND_ONE1_ADD_ONE2, TQKRForm::MMX, Color(200, 10, 0, 0), Color(100, 20, 0, 0), 7, 255, 30, 0, 0},
      {QKR_BLEND_ONE1_SUB_ONE2, TQKRForm::Plain, Color(100, 50, 0, 0), Color(200, 20, 0, 0), 7, 0, 30, 0, 0},
      {QKR_BLEND_ONE1_SUB_ONE2, TQKRForm::MMX, Color(100, 50, 0, 0), Color(200, 20, 0, 0), 7, 0, 30, 0, 0},
      {QKR_BLEND_ONE2_SUB_ONE1, TQKRForm::Plain, Color(50, 0, 0, 0), Color(200, 0, 0, 0), 1, 150, 0, 0, 0},
      {QKR_BLEND_ONE1_MUL_ONE2, TQKRForm::Plain, Color(255, 128, 0, 0), Color(255, 128, 0, 0), 3, 254, 64, 0, 0},
      {QKR_BLEND_ONE1_MUL_ONE2, TQKRForm::MMX, Color(255, 128, 0, 0), Color(255, 128, 0, 0), 3, 254, 64, 0, 0},
      {QKR_BLEND_SRCALPHA1, TQKRForm::Plain, Color(200, 100, 50, 0), Color(9, 9, 9, 9), 15, 0, 0, 0, 0},
      {QKR_BLEND_SRCALPHA1, TQKRForm::Plain, Color(255, 0, 0, 255), TQKRColor{}, 1, 254, 0, 0, 0},
      {QKR_BLEND_SRCALPHA1, TQKRForm::Plain, Color(200, 100, 0, 128), TQKRColor{}, 15, 100, 50, 0, 64},
      {QKR_BLEND_SRCALPHA1_ADD_ONE2, TQKRForm::Plain, Color(200, 0, 0, 128), Color(200, 7, 0, 0), 3, 255, 7, 0, 0},
      {QKR_BLEND_ONE2_SUB_SRCALPHA1, TQKRForm::Plain, Color(200, 0, 0, 128), Color(50, 7, 0, 0), 3, 0, 7, 0, 0},
      // Red and green as a pair (whole words), blue alone (rounded toward minus infinity).
      {QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, TQKRForm::Plain, Color(0, 0, 0, 128), Color(255, 255, 255, 0), 7,
       126, 126, 127, 0},
      {QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, TQKRForm::Plain, Color(255, 255, 0, 255), Color(9, 9, 0, 0), 3, 254,
       254, 0, 0},
      {QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, TQKRForm::MMX, Color(0, 0, 0, 0), Color(200, 200, 0, 0), 3, 199, 199,
       0, 0},
      {QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2, TQKRForm::Plain, Color(200, 200, 0, 0), Color(0, 0, 0, 0), 3, 199,
       199, 0, 0},
      {QKR_BLEND_DECALALPHA, TQKRForm::Plain, Color(1, 2, 3, 4), Color(5, 6, 7, 8), 15, 1, 2, 3, 8},
      {QKR_BLEND_DECALALPHA, TQKRForm::Plain, Color(1, 2, 3, 4), Color(5, 6, 7, 8), 2, 0, 2, 0, 0},
      {QKR_BLEND_MODULATE, TQKRForm::Plain, Color(255, 128, 0, 77), Color(255, 128, 0, 99), 15, 254, 64, 0, 77},
      {QKR_BLEND_ADD, TQKRForm::Plain, Color(200, 1, 2, 77), Color(100, 1, 2, 99), 15, 255, 2, 4, 99},
      {QKR_BLEND_ADD, TQKRForm::MMX, Color(200, 1, 2, 77), Color(100, 1, 2, 99), 15, 255, 2, 4, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << int(c.Op) << (c.Form == TQKRForm::MMX ? " mmx" : " plain"));
    TQKRColor r{};
    Blend(c.Op, c.Form, c.A, c.B, c.Needs, r);
    EXPECT_EQ(Byte(r, 0), c.R);
    EXPECT_EQ(Byte(r, 1), c.G);
    EXPECT_EQ(Byte(r, 2), c.B2);
    EXPECT_EQ(Byte(r, 3), c.Alpha);
  }
}

}  // namespace
