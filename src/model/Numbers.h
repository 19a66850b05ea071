// Number helpers shared by every part: rounding and the text-to-number conversions of the boxes.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvane {

// Rounds to the nearest integer, an exact half going to the even neighbour. Every conversion
// from floating point to integer in the program goes through here. The argument must lie within
// the range of int64 (callers bound it first).
int64_t RoundTiesEven(double value);

// Signed 32-bit decimal text to integer: optional leading blanks, an optional sign, digits.
// Throws TUserError "'<text>' is not a valid integer value" otherwise or on overflow.
int32_t StrToInt(std::string_view text);

// Decimal floating-point text (optional blanks around it, '.' as separator, optional exponent).
// Throws TUserError "'<text>' is not a valid floating point value" otherwise.
double StrToFloat(std::string_view text);

} // namespace korvane
