// Typed positions read as frames.
#include "model/FrameText.h"

#include "model/Errors.h"
#include "model/Timecode.h"

#include <algorithm>
#include <optional>
#include <string>

namespace korvane {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The number digits spell, or nothing when they are not all digits; numbers past 18 digits are
// kept as "too many", which is past every timeline's end.
std::optional<int64_t> FrameNumberOf(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Held below the point where the next digit could overflow.
    n = n < INT64_MAX / 100 ? n * 10 + (c - '0') : INT64_MAX / 10;
  }
  return n;
}

} // namespace

int32_t FrameOfTypedPosition(std::string_view text, TFrameRate rate, int32_t lastFrame) {
  const std::string_view typed = Trimmed(text);
  const TTimecodeCount count = TimecodeCountOf(rate);
  const std::string form = count.DropPerMinute > 0 ? "HH:MM:SS;FF" : "HH:MM:SS:FF";
  if (typed.empty()) throw TUserError("Type a frame number or a timecode (" + form + ").");
  std::optional<int64_t> frame = FrameNumberOf(typed);
  if (!frame) frame = FrameOfTimecode(typed, rate);
  if (!frame)
    throw TUserError("'" + std::string(typed) + "' is neither a frame number nor a timecode at " + FrameRateToStr(rate) +
                     " fps (" + form + ", frames 00 to " + std::to_string(count.Base - 1) + ").");
  if (*frame > lastFrame)
    throw TUserError("'" + std::string(typed) + "' is past the end of the clip: its last frame is " +
                     std::to_string(lastFrame) + " (" + TimecodeText(lastFrame, rate) + ").");
  return static_cast<int32_t>(*frame);
}

} // namespace korvane
