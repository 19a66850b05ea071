// Number helpers shared by every part: rounding and the text-to-number conversions of the boxes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// The engine's one clock: sample frames a second. Hotspots, spans, sounds, playback and the export
// all count time in frames of this rate.
constexpr uint32_t EngineSampleRate = 44100;

// A frame rate as the exact fraction Num / Den frames a second (25/1, 30000/1001); both positive.
// Times are computed from it in integers, never from a rounded rate.
struct TFrameRate {
  int64_t Num = 25;
  int64_t Den = 1;
  bool operator==(const TFrameRate&) const = default;
};

// The rate of a playback box's number: whole numbers as they are, 23.976, 29.97 and 59.94 (and
// any other n x 1000/1001 to three decimals) as the 1001 rates, any other as thousandths of a
// frame. The value must be positive and finite.
TFrameRate FrameRateOf(double framesPerSecond);

// The clip frame-rate box's text as the exact rate it means: a positive decimal number (blanks
// around it and a leading '+' allowed, '.' as separator, no exponent). "23.976", "29.97" and
// "59.94" (however many zeros follow) mean the 1001 rates 24000/1001, 30000/1001 and 60000/1001;
// any other decimal is the rate as typed, reduced ("12.5" is 25/2), numerator and denominator
// each at most 2^31 - 1. Throws TUserError "Division by zero" for a rate of 0 and "'<text>' is
// not a valid frame rate" for anything else it refuses.
TFrameRate StrToFrameRate(std::string_view text);

// A rate as the clip frame-rate box shows it, so that StrToFrameRate reads the same rate back
// wherever a decimal can say it: "25", "12.5", "29.97" for 30000/1001 (and the other two 1001
// rates); a rate no decimal of nine places holds (120000/1001) to three, trailing zeros dropped.
std::string FrameRateToStr(TFrameRate rate);

// The sample frame, at samplesPerSecond, where video frame `frame` (0 or more) begins at `rate`:
// frame x samplesPerSecond x Den / Num rounded to nearest, ties to even, in exact integers. Below
// 2^52 for the product, a whole rate gives what the division in doubles always gave. INT64_MAX
// when the result would not fit.
int64_t SampleAtFrame(int64_t frame, int64_t samplesPerSecond, TFrameRate rate);

// Rounds to the nearest integer, an exact half going to the even neighbour. Every conversion
// from floating point to integer in the program goes through here. The argument must lie within
// the range of int64 (callers bound it first). Inline, since sample loops call it per sample.
inline int64_t RoundTiesEven(double value) {
  // Below 2^51, adding and taking away 1.5 * 2^52 leaves the value rounded in the current mode,
  // which the program never changes from round-to-nearest-even: the same result as nearbyint
  // without its call. This relies on plain IEEE double arithmetic: no -ffast-math, no x87.
  constexpr double Shift = 6755399441055744.0;
  if (std::fabs(value) < 2251799813685248.0) return static_cast<int64_t>((value + Shift) - Shift);
  return static_cast<int64_t>(std::nearbyint(value));
}

// Signed 32-bit decimal text to integer: optional leading blanks, an optional sign, digits.
// Throws TUserError "'<text>' is not a valid integer value" otherwise or on overflow.
int32_t StrToInt(std::string_view text);

// Decimal floating-point text (optional blanks around it, '.' as separator, optional exponent).
// Throws TUserError "'<text>' is not a valid floating point value" otherwise.
double StrToFloat(std::string_view text);
// The same, also taking decimalSeparator (the user's locale's, "," say) where '.' may stand; the
// message names the text as given.
double StrToFloat(std::string_view text, char decimalSeparator);

// A number as the boxes show it: up to 15 significant digits, trailing zeros dropped, '.' as
// separator; fixed-point from 0.00001 up to 15 digits before the point, otherwise with an
// exponent ("1.5E-7", "2E20"). StrToFloat reads every text it makes.
std::string FloatToStr(double value);

} // namespace korvane
