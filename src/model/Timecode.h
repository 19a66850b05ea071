// Timecode: a frame number as hours, minutes, seconds and frames at a clip's rate, and back.
#pragma once

#include "model/Numbers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// How a rate counts its frames in a timecode: Base frames to a labelled second, and DropPerMinute
// labels skipped at the start of every minute but each tenth (2 at 29.97, 4 at 59.94, else 0), so
// that drop-frame timecode keeps to the clock at the 1001 rates.
struct TTimecodeCount {
  int64_t Base = 25;
  int64_t DropPerMinute = 0;
};

// The count of rate: the rate rounded to a whole number of frames (at least 1); drop-frame only at
// 30000/1001 and 60000/1001 and their multiples of 30000/1001.
TTimecodeCount TimecodeCountOf(TFrameRate rate);

// Frame frame (0 or more) as "HH:MM:SS:FF", or "HH:MM:SS;FF" in drop-frame; hours are not wrapped
// at 24.
std::string TimecodeText(int64_t frame, TFrameRate rate);

// The frame a timecode names: "HH:MM:SS:FF" or "HH:MM:SS;FF" (either separator before the frames,
// counted as the rate counts), hours of one to six digits, blanks around it; nothing where a field
// is out of range or names a label that drop-frame skips.
std::optional<int64_t> FrameOfTimecode(std::string_view text, TFrameRate rate);

} // namespace korvane
