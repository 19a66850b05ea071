// Decoding a clip's own sound stream into blocks placed on the time line of the clip's pictures.
#pragma once

#include "decode/SoundDecoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

// Receives the clip's sound in order. frames frames at format's rate, which begin `at` frames (of
// that rate) after the clip's frame 0 is shown; at may be negative (sound before the first
// picture) and jumps where the stream leaves a gap or overlaps itself. format.Seconds is the
// stream's stated length, for telling progress. What the sink throws ends the decoding.
using TPlacedBlockSink =
    std::function<void(const TDecodedFormat& format, const uint8_t* samples, size_t frames, int64_t at)>;

// Decodes the best sound stream of the clip at clipPath. Frame 0 of the clip is its first video
// stream's start, as the clip source numbers frames: in AVI the file's time zero (its chunks count
// from there), elsewhere the stream's first timestamp. Returns false, and calls nothing, when the
// clip holds no sound stream. Throws TDecodeError when the clip or its sound cannot be read.
// Any thread.
bool DecodeClipSound(const std::string& clipPath, const TPlacedBlockSink& sink);

// Whether the clip's container names a sound stream, from its header alone (quick enough for the
// user-interface thread); false when it cannot be read.
bool ClipHasSoundStream(const std::string& clipPath);

} // namespace korvane
