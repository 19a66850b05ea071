// Rounding and the box-text conversions.
#include "TestFiles.h"
#include "model/Errors.h"
#include "model/Numbers.h"

#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::ErrorOf;

// Adding 0.5 and rounding down would fail several rows. 0.49999999999999994 + 0.5 becomes 1.0 in a
// double, and 4503599627370497 is already whole but has no room for a half, so the sum would move
// to the next even number.
TEST(Numbers, RoundTiesEven) {
  struct Case { double in; int64_t out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {12.5, 12}, {23.976, 24},
      {29.97002997, 30}, {5512.5, 5512}, {0.49999999999999994, 0}, {-2.6, -3}, {-0.0, 0},
      {2251799813685247.5, 2251799813685248}, {-2251799813685246.5, -2251799813685246},
      {4503599627370497.0, 4503599627370497}, {1e17, 100000000000000000}};
  for (auto c : cases) EXPECT_EQ(RoundTiesEven(c.in), c.out) << c.in;
}

// Leading blanks, a plus sign and leading zeros are allowed, and both ends of the 32-bit range are
// reachable.
TEST(Numbers, StrToIntAcceptsSignedDecimal) {
  struct Case { const char* in; int32_t out; } cases[] = {
      {"25", 25}, {"-3", -3}, {"+7", 7}, {"  30", 30}, {"0", 0}, {"007", 7},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (auto c : cases) EXPECT_EQ(StrToInt(c.in), c.out) << c.in;
}

// Trailing blanks are refused although leading ones are accepted. A number one past either end of
// the range gets the same message as text that is no number, and so does one too long for 64 bits.
// The message quotes the input unchanged.
TEST(Numbers, StrToIntRejectsWithTheBoxText) {
  for (const char* bad : {"", "abc", "25 ", "2.5", "-", "+", "2147483648", "-2147483649", "0x10", "1e3",
                          "99999999999999999999"}) {
    EXPECT_EQ(ErrorOf([&] { StrToInt(bad); }), "'" + std::string(bad) + "' is not a valid integer value");
  }
}

// Unlike StrToInt, this takes blanks on both sides. The words nan and inf are refused, although
// the C library's own parser would read them.
TEST(Numbers, StrToFloat) {
  EXPECT_EQ(StrToFloat("25"), 25.0);
  EXPECT_EQ(StrToFloat(" 29.97 "), 29.97);
  EXPECT_EQ(StrToFloat("-1.5e1"), -15.0);
  EXPECT_EQ(StrToFloat("+2"), 2.0);
  for (const char* bad : {"", "abc", "1,5", "nan", "inf", "1.5x", "++1"}) {
    EXPECT_EQ(ErrorOf([&] { StrToFloat(bad); }), "'" + std::string(bad) + "' is not a valid floating point value");
  }
}

// The given separator is accepted beside the point, but a number may hold just one of the two:
// "1.5,5" fails as "1,5,5" does. The message must show the text as typed, with its comma, even if
// the comma is replaced for parsing.
TEST(Numbers, StrToFloatTakesTheLocalesSeparatorAndThePoint) {
  EXPECT_EQ(StrToFloat("25,5", ','), 25.5);
  EXPECT_EQ(StrToFloat("25.5", ','), 25.5);
  EXPECT_EQ(StrToFloat(" -1,5e1 ", ','), -15.0);
  EXPECT_EQ(StrToFloat("25.5", '.'), 25.5);
  // The first element spells out its type so that the list's element type can be deduced; the bare
  // braces after it adopt that type.
  for (const auto& [bad, separator] : {std::pair{"1,5", '.'}, {"1,5,5", ','}, {"1.5,5", ','}, {",", ','}}) {
    EXPECT_EQ(ErrorOf([&] { StrToFloat(bad, separator); }), "'" + std::string(bad) + "' is not a valid floating point value");
  }
}

// Plain notation runs from 0.00001 to below 1E15, with an exponent outside that. The choice is
// made after rounding to 15 digits: 999999999999999.9 rounds up to 1E15 and is written so.
// Negative zero loses its sign.
TEST(Numbers, FloatToStrWritesUpTo15SignificantDigits) {
  struct Case { double in; const char* out; } cases[] = {
      {0, "0"}, {-0.0, "0"}, {1, "1"}, {0.5, "0.5"}, {-2.25, "-2.25"}, {100, "100"}, {123.456, "123.456"},
      {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"}, {267.0 / 538, "0.496282527881041"},
      {0.00001, "0.00001"}, {0.000015, "0.000015"}, {0.0000099, "9.9E-6"}, {1.5e-7, "1.5E-7"},
      {123456789012345, "123456789012345"}, {1e15, "1E15"}, {-2.5e20, "-2.5E20"},
      {999999999999999.9, "1E15"}, {0.1 + 0.2, "0.3"}};
  for (auto c : cases) {
    EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
    // Fifteen digits do not always identify a double, so reading back is held to a relative
    // tolerance. For zero that tolerance is 0 and the match must be exact.
    EXPECT_NEAR(StrToFloat(FloatToStr(c.in)), c.in, std::abs(c.in) * 1e-14) << c.in;
  }
}

// Decimals become reduced fractions: 29.976 is 29976/1000 = 3747/125. Three values stand for the
// 1001 rates instead, recognised by value and not by spelling, so 29.970 and 029.97 work too.
// 119.88 is not among them and stays 2997/25.
TEST(Numbers, StrToFrameRateReadsTheClipBoxExactly) {
  struct Case { const char* in; int64_t num, den; } cases[] = {
      {"25", 25, 1}, {" 30 ", 30, 1}, {"+24", 24, 1}, {"007", 7, 1}, {"25.000", 25, 1}, {"7.", 7, 1},
      {"29.97", 30000, 1001}, {"23.976", 24000, 1001}, {"59.94", 60000, 1001},
      {"29.970", 30000, 1001}, {"029.97", 30000, 1001}, {"\t59.940\t", 60000, 1001},
      {"12.5", 25, 2}, {".5", 1, 2}, {"29.976", 3747, 125}, {"119.88", 2997, 25}, {"47.952", 5994, 125},
      {"2147483647", 2147483647, 1}, {"0.000000001", 1, 1000000000}};
  for (auto c : cases) EXPECT_EQ(StrToFrameRate(c.in), (TFrameRate{c.num, c.den})) << c.in;
}

// The limits are 2147483647 for the whole part and nine decimal places for the smallest rate. "-0"
// is refused for its sign, before its being zero matters.
TEST(Numbers, StrToFrameRateRefusesWithTheBoxText) {
  for (const char* bad : {"", " ", "abc", "-25", "- 25", "-0", "25fps", "2,5", "1e3", "2.5.1", "+", ".", "+-1",
                          "0x1E", "2147483648", "4294967296.5", "0.0000000001", "1234567890123456789"}) {
    EXPECT_EQ(ErrorOf([&] { StrToFrameRate(bad); }), "'" + std::string(bad) + "' is not a valid frame rate");
  }
  // A well-formed zero gets a message of its own, distinct from that for unreadable text.
  for (const char* zero : {"0", "0.0", "000", ".0"}) EXPECT_EQ(ErrorOf([&] { StrToFrameRate(zero); }), "Division by zero");
}

// The text is exact where a decimal allows it, yet 2997/100 does not read back: it shows as 29.97,
// which the box takes for 30000/1001. 120000/1001 is 119.88012 and shows as 119.88, which reads
// back as 2997/25.
TEST(Numbers, FrameRateToStrShowsWhatTheBoxReadsBack) {
  struct Case { TFrameRate in; const char* out; bool readsBack; } cases[] = {
      {{25, 1}, "25", true}, {{25, 2}, "12.5", true}, {{30000, 1001}, "29.97", true},
      {{24000, 1001}, "23.976", true}, {{60000, 1001}, "59.94", true}, {{3747, 125}, "29.976", true},
      {{1, 1000000000}, "0.000000001", true}, {{2997, 100}, "29.97", false},
      // No decimal says these: three places, rounded.
      {{120000, 1001}, "119.88", false}, {{48000, 1001}, "47.952", false}, {{2, 3}, "0.667", false},
      {{1, 1024}, "0.001", false} /* 0.0009765625 needs ten places */};
  for (auto c : cases) {
    EXPECT_EQ(FrameRateToStr(c.in), c.out) << c.in.Num << "/" << c.in.Den;
    EXPECT_EQ(StrToFrameRate(FrameRateToStr(c.in)) == c.in, c.readsBack) << c.in.Num << "/" << c.in.Den;
  }
}

// The sample is frame x samplesPerSecond x Den / Num, rounded once at the end. Frame 100 at
// 60000/1001 gives 4414410000 / 60000 = 73573.5, hence 73574. In the last two rows the true result
// exceeds 64 bits and is held at INT64_MAX instead of wrapping.
TEST(Numbers, SampleAtFrameRoundsTheExactTimeTiesToEven) {
  struct Case { int64_t frame, samplesPerSecond; TFrameRate rate; int64_t sample; } cases[] = {
      {0, 44100, {30000, 1001}, 0},
      {1, 44100, {30000, 1001}, 1471},         // 1471.47
      {2, 44100, {30000, 1001}, 2943},         // 2942.94
      {30000, 44100, {30000, 1001}, 44144100}, // 1001 s exactly
      {1, 44100, {24000, 1001}, 1839},         // 1839.3375
      {8, 44100, {24000, 1001}, 14715},        // 14714.7
      {1, 44100, {60000, 1001}, 736},          // 735.735
      {100, 44100, {60000, 1001}, 73574},      // 73573.5, to the even one above
      {300, 44100, {60000, 1001}, 220720},     // 220720.5, to the even one below
      {1, 44100, {8, 1}, 5512},                // 5512.5
      {3, 44100, {8, 1}, 16538},               // 16537.5
      {3, 22050, {25, 1}, 2646},
      {1, 44100, {25, 2}, 3528},
      // Past 2^64 on the way: 2^31 frames at 2^32 samples a second and a ten-digit denominator.
      {INT32_MAX, UINT32_MAX, {2147483647, 1000000000}, 4294967295000000000},
      {INT64_MAX, INT64_MAX, {1, INT64_MAX}, INT64_MAX},
      {INT64_MAX, 2, {1, 1}, INT64_MAX}};
  for (auto c : cases)
    EXPECT_EQ(SampleAtFrame(c.frame, c.samplesPerSecond, c.rate), c.sample)
        << c.frame << " at " << c.rate.Num << "/" << c.rate.Den;
}
