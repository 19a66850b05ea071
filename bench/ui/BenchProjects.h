// Projects the editor's benchmarks share.
#pragma once

#include "WavBytes.h"
#include "model/Project.h"

namespace korvane::bench {

// A two-hour timeline (180,000 frames at 25 fps) with 2,000 placements of 20 hotkeys of 1 to 3
// seconds, spread over every layer; the hotkeys' files do not exist. Replaces project's hotkeys
// and frames.
void FillTwoHourTimeline(TProject& project);

// A decaying tone of `seconds` at `pitch` Hz as a 16-bit stereo WAV file's bytes, so that the bars
// show a shape and not a block.
test::TBytes DecayingTone(double seconds, double pitch);

} // namespace korvane::bench
