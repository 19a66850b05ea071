// Rounding and text-to-number conversions.
#include "model/Numbers.h"

#include "model/Errors.h"

#include <charconv>
#include <cmath>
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
  if (rest.empty()) throw fail();
  int64_t magnitude = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') throw fail();
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483648LL) throw fail();
  }
  int64_t value = negative ? -magnitude : magnitude;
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

} // namespace korvane
