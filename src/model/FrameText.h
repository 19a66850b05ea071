// Frames as the user reads and types them: the clip rate that timecode counts in, and a typed frame
// number or timecode.
#pragma once

#include "model/Numbers.h"

#include <cstdint>
#include <string_view>

namespace korvane {

// The rate of the clip frame-rate box's text, for timecode and seconds. TUserError naming the
// text when it is not a number above 0.
TFrameRate TimecodeRateOf(std::string_view clipFpsText);

// The frame that text names: a frame number (digits, blanks around them) or a timecode at rate
// ("HH:MM:SS:FF", ";" before the frames in drop-frame), on a timeline of frames 0 to lastFrame.
// TUserError saying what is wrong otherwise: empty, neither a number nor a timecode, or past the
// last frame.
int32_t FrameOfTypedPosition(std::string_view text, TFrameRate rate, int32_t lastFrame);

} // namespace korvane
