// Rounding and text-to-number conversions.
#include "model/Numbers.h"

#include "model/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

} // namespace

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
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '+') throw fail();
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value)) throw fail();
  return value;
}

double StrToFloat(std::string_view text, char decimalSeparator) {
  if (decimalSeparator == '.' || text.find(decimalSeparator) == std::string_view::npos) return StrToFloat(text);
  std::string dotted(text);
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
  const int exponent = std::atoi(text + e + 1);
  std::string out = negative ? "-" : "";
  if (exponent < -5 || exponent >= 15) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  const size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

TFrameRate FrameRateOf(double framesPerSecond) {
  const int64_t whole = RoundTiesEven(framesPerSecond);
  if (static_cast<double>(whole) == framesPerSecond) return {whole, 1};
  // The NTSC family: n x 1000/1001, as typed to three decimals (29.97, 23.976, 59.94).
  const int64_t nominal = RoundTiesEven(framesPerSecond * 1.001);
  if (nominal > 0 && std::fabs(framesPerSecond - static_cast<double>(nominal) * 1000 / 1001) < 0.0051)
    return {nominal * 1000, 1001};
  return {std::max<int64_t>(1, RoundTiesEven(framesPerSecond * 1000)), 1000};
}

} // namespace korvane
