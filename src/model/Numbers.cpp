// Rounding and text-to-number conversions.
#include "model/Numbers.h"

#include "model/Errors.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>

namespace korvane {

namespace {

// Turns typed text into integers, doubles and exact frame rates, formats doubles and rates back
// into text, and maps video frames to sample frames. The parsers first strip the blanks and plus
// sign they tolerate, then insist that what remains is consumed to its last character, so trailing
// junk is refused rather than ignored. Rates stay integer fractions from parsing to sample
// arithmetic, so no rounding error builds up along a clip. NtscRates links the two directions for
// rates: StrToFrameRate replaces a typed decimal by its 1001 fraction, and FrameRateToStr looks up
// the same row to show that decimal again.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

} // namespace

// Only leading blanks are dropped; a trailing one leaves from_chars short of the end and is
// refused.
int32_t StrToInt(std::string_view text) {
  auto fail = [&] { return TUserError("'" + std::string(text) + "' is not a valid integer value"); };
  std::string_view rest = TrimLeft(text);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // Unsigned, so that from_chars takes digits only: no second sign, no blank.
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
  // The bound is 2^31, one past INT32_MAX, so that "-2147483648" still passes; it also keeps the
  // cast and negation below within int64. "2147483648" without a sign gets through here and is
  // stopped by the INT32_MAX test.
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || magnitude > 2147483648ULL)
    throw fail();
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value > INT32_MAX) throw fail();
  return static_cast<int32_t>(value);
}

double StrToFloat(std::string_view text) {
  auto fail = [&] { return TUserError("'" + std::string(text) + "' is not a valid floating point value"); };
  std::string_view rest = TrimLeft(text);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  // from_chars accepts a leading '-' but no '+', so the plus has to go first.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '+') throw fail();
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  // from_chars also reads "inf" and "nan" as numbers, hence the finite test; a value out of
  // double's range, such as "1e999", comes back as an error.
  if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value)) throw fail();
  return value;
}

double StrToFloat(std::string_view text, char decimalSeparator) {
  if (decimalSeparator == '.' || text.find(decimalSeparator) == std::string_view::npos) return StrToFloat(text);
  std::string dotted(text);
  // Every separator is replaced, so with ',' the text "1.234,5" becomes "1.234.5" and is refused:
  // grouping marks are not understood.
  std::replace(dotted.begin(), dotted.end(), decimalSeparator, '.');
  try {
    return StrToFloat(dotted);
  } catch (const TUserError&) {
    return StrToFloat(text);  // fails again, naming the text as typed
  }
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero compares equal to 0 too, so it is shown without a sign.
  if (value == 0) return "0";
  // Rounded to 15 significant digits first: "-d.ddddddddddddddde-XX".
  char text[32];
  std::snprintf(text, sizeof text, "%.14e", value);
  const std::string_view all(text);
  const size_t e = all.find('e');
  const bool negative = all.front() == '-';
  std::string digits;
  for (char c : all.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Taken from the rounded text, not from value, so a carry is counted: 999999999999999.9 rounds
  // to 1.00000000000000e+15 and comes out as "1E15".
  const int exponent = std::atoi(text + e + 1);
  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent >= 15) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  // 0.00012 has digits "12" and exponent -4: three zeros go after the point, then the digits.
  if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  // Digits before the point: 1234.5 has digits "12345" and exponent 3, so four go before it and
  // "5" after. A shorter digit string is padded with zeros instead, as for 1200 with digits "12".
  const size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

TFrameRate FrameRateOf(double framesPerSecond) {
  const int64_t whole = RoundTiesEven(framesPerSecond);
  if (static_cast<double>(whole) == framesPerSecond) return {whole, 1};
  // The NTSC family: n x 1000/1001, as typed to three decimals (29.97, 23.976, 59.94).
  const int64_t nominal = RoundTiesEven(framesPerSecond * 1.001);
  // For 29.97, nominal is 30, and 30000/1001 lies about 0.00003 away, so it matches. For 12.5,
  // nominal is 13, whose 1001 rate is nearly 0.5 away, so it falls through to thousandths.
  if (nominal > 0 && std::fabs(framesPerSecond - static_cast<double>(nominal) * 1000 / 1001) < 0.0051)
    return {nominal * 1000, 1001};
  // The fraction is not reduced: 12.5 gives 12500/1000, which does not compare equal to the 25/2
  // of StrToFrameRate. The minimum of 1 keeps the numerator positive for tiny rates.
  return {std::max<int64_t>(1, RoundTiesEven(framesPerSecond * 1000)), 1000};
}

namespace {

using TWide = unsigned __int128;

// The three NTSC rates as typed, reduced: 23.976 = 2997/125, 29.97 = 2997/100, 59.94 = 2997/50.
struct TNtscRate {
  // Typed must be in lowest terms, because it is compared field by field with a reduced fraction.
  TFrameRate Typed, Exact;
  const char* Text;
};
constexpr TNtscRate NtscRates[] = {{{2997, 125}, {24000, 1001}, "23.976"},
                                   {{2997, 100}, {30000, 1001}, "29.97"},
                                   {{2997, 50}, {60000, 1001}, "59.94"}};

} // namespace

TFrameRate StrToFrameRate(std::string_view text) {
  auto fail = [&] { return TUserError("'" + std::string(text) + "' is not a valid frame rate"); };
  std::string_view rest = TrimLeft(text);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  const size_t point = rest.find('.');
  std::string_view whole = rest.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  const auto isDigits = [](std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // One side of the point may be empty, so "25." and ".5" are read, but "." alone is not. A minus
  // sign, an exponent or a second point fails the digit test.
  if ((whole.empty() && fraction.empty()) || !isDigits(whole) || !isDigits(fraction)) throw fail();
  // Zeros that change nothing are dropped first, so that "0025.500" is read like "25.5".
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Past 18 digits the number would not fit 64 bits as it is read; no rate a clip has needs them.
  if (whole.size() + fraction.size() > 18) throw fail();
  int64_t num = 0, den = 1;
  for (char c : whole) num = num * 10 + (c - '0');
  for (char c : fraction) {
    num = num * 10 + (c - '0');
    den *= 10;
  }
  if (num == 0) throw TUserError("Division by zero");
  // "23.976" arrives as 23976/1000; dividing by 8 gives 2997/125, which the table turns into
  // 24000/1001.
  const int64_t common = std::gcd(num, den);
  const TFrameRate rate{num / common, den / common};
  for (const TNtscRate& ntsc : NtscRates)
    if (rate == ntsc.Typed) return ntsc.Exact;
  // Checked after reduction, so a long decimal passes if its lowest terms fit.
  if (rate.Num > INT32_MAX || rate.Den > INT32_MAX) throw fail();
  return rate;
}

std::string FrameRateToStr(TFrameRate rate) {
  if (rate.Den == 1) return std::to_string(rate.Num);
  for (const TNtscRate& ntsc : NtscRates)
    if (rate == ntsc.Exact) return ntsc.Text;
  // A denominator of twos and fives only ends as a decimal of at most 31 places; past 9 places
  // (and for any other denominator) three rounded ones say it.
  int places = 0;
  int64_t power = 1;
  // Finds the fewest places that write the rate exactly: for 25/2, 10 is the first power that 2
  // divides, so one place.
  while (places <= 9 && power % rate.Den != 0) {
    power *= 10;
    ++places;
  }
  if (places > 9) {
    places = 3;
    power = 1000;
  }
  // Adding half the divisor rounds to nearest, with halves going up. 25/2 at one place gives (500
  // + 2) / 4 = 125, later split into "12.5".
  const TWide scaled = (TWide(rate.Num) * TWide(power) * 2 + TWide(rate.Den)) / (TWide(rate.Den) * 2);
  std::string digits = std::to_string(static_cast<uint64_t>(scaled));
  // Leaves at least one digit before the point: 1/20 at two places gives "5", padded to "005" and
  // split into "0.05".
  if (digits.size() <= static_cast<size_t>(places)) digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
  std::string words = digits.substr(0, digits.size() - static_cast<size_t>(places)) + "." +
                      digits.substr(digits.size() - static_cast<size_t>(places));
  while (words.back() == '0') words.pop_back();
  if (words.back() == '.') words.pop_back();
  return words;
}

int64_t SampleAtFrame(int64_t frame, int64_t samplesPerSecond, TFrameRate rate) {
  assert(frame >= 0 && samplesPerSecond >= 0 && rate.Num > 0 && rate.Den > 0);
  // Three factors below 2^63 each may pass 128 bits: the last one is checked before it is taken.
  const TWide num = TWide(static_cast<uint64_t>(rate.Num));
  const TWide product = TWide(static_cast<uint64_t>(frame)) * TWide(static_cast<uint64_t>(samplesPerSecond));
  const TWide limit = std::numeric_limits<TWide>::max() / TWide(static_cast<uint64_t>(rate.Den));
  // Here the full product would pass 2^128, and dividing that by a Num below 2^63 still exceeds
  // INT64_MAX, so the early return agrees with the final clamp.
  if (product > limit) return INT64_MAX;
  const TWide n = product * TWide(static_cast<uint64_t>(rate.Den));
  TWide quotient = n / num;
  const TWide twice = (n % num) * 2;
  // At 44100 samples and 8 frames a second, frame 1 falls on 5512.5 and stays at the even 5512,
  // while frame 3 falls on 16537.5 and goes up to 16538.
  if (twice > num || (twice == num && quotient % 2 == 1)) ++quotient;
  return quotient > TWide(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(quotient);
}

} // namespace korvane
