// Rounding and the box-text conversions.
#include "TestFiles.h"
#include "model/Errors.h"
#include "model/Numbers.h"

#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::ErrorOf;

TEST(Numbers, RoundTiesEven) {
  struct Case { double in; int64_t out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {12.5, 12}, {23.976, 24},
      {29.97002997, 30}, {5512.5, 5512}, {0.49999999999999994, 0}, {-2.6, -3}, {-0.0, 0},
      {2251799813685247.5, 2251799813685248}, {-2251799813685246.5, -2251799813685246},
      {4503599627370497.0, 4503599627370497}, {1e17, 100000000000000000}};
  for (auto c : cases) EXPECT_EQ(RoundTiesEven(c.in), c.out) << c.in;
}

TEST(Numbers, StrToIntAcceptsSignedDecimal) {
  struct Case { const char* in; int32_t out; } cases[] = {
      {"25", 25}, {"-3", -3}, {"+7", 7}, {"  30", 30}, {"0", 0}, {"007", 7},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (auto c : cases) EXPECT_EQ(StrToInt(c.in), c.out) << c.in;
}

TEST(Numbers, StrToIntRejectsWithTheBoxText) {
  for (const char* bad : {"", "abc", "25 ", "2.5", "-", "+", "2147483648", "-2147483649", "0x10", "1e3",
                          "99999999999999999999"}) {
    EXPECT_EQ(ErrorOf([&] { StrToInt(bad); }), "'" + std::string(bad) + "' is not a valid integer value");
  }
}

TEST(Numbers, StrToFloat) {
  EXPECT_EQ(StrToFloat("25"), 25.0);
  EXPECT_EQ(StrToFloat(" 29.97 "), 29.97);
  EXPECT_EQ(StrToFloat("-1.5e1"), -15.0);
  EXPECT_EQ(StrToFloat("+2"), 2.0);
  for (const char* bad : {"", "abc", "1,5", "nan", "inf", "1.5x", "++1"}) {
    EXPECT_EQ(ErrorOf([&] { StrToFloat(bad); }), "'" + std::string(bad) + "' is not a valid floating point value");
  }
}

TEST(Numbers, StrToFloatTakesTheLocalesSeparatorAndThePoint) {
  EXPECT_EQ(StrToFloat("25,5", ','), 25.5);
  EXPECT_EQ(StrToFloat("25.5", ','), 25.5);
  EXPECT_EQ(StrToFloat(" -1,5e1 ", ','), -15.0);
  EXPECT_EQ(StrToFloat("25.5", '.'), 25.5);
  for (const auto& [bad, separator] : {std::pair{"1,5", '.'}, {"1,5,5", ','}, {"1.5,5", ','}, {",", ','}}) {
    EXPECT_EQ(ErrorOf([&] { StrToFloat(bad, separator); }), "'" + std::string(bad) + "' is not a valid floating point value");
  }
}

TEST(Numbers, FloatToStrWritesUpTo15SignificantDigits) {
  struct Case { double in; const char* out; } cases[] = {
      {0, "0"}, {-0.0, "0"}, {1, "1"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {100, "100"}, {123.456, "123.456"},
      {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"}, {267.0 / 538, "0.496282527881041"},
      {0.00001, "0.00001"}, {0.000015, "0.000015"}, {0.0000099, "9.9E-6"}, {1.5e-7, "1.5E-7"},
      {123456789012345, "123456789012345"}, {1e15, "1E15"}, {-2.5e20, "-2.5E20"},
      {999999999999999.9, "1E15"}, {0.1 + 0.2, "0.3"}};
  for (auto c : cases) {
    EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
    EXPECT_NEAR(StrToFloat(FloatToStr(c.in)), c.in, std::abs(c.in) * 1e-14) << c.in;
  }
}
