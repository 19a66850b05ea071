// Frames as the user types them: a frame number or a timecode.
#pragma once

#include "model/Numbers.h"

#include <cstdint>
#include <string_view>

namespace korvane {

// The frame that text names: a frame number (digits, blanks around them) or a timecode at rate
// ("HH:MM:SS:FF", ";" before the frames in drop-frame), on a timeline of frames 0 to lastFrame.
// TUserError saying what is wrong otherwise: empty, neither a number nor a timecode, or past the
// last frame.
int32_t FrameOfTypedPosition(std::string_view text, TFrameRate rate, int32_t lastFrame);

} // namespace korvane
