// What the two decoders of this folder share of FFmpeg: its log kept quiet and its sample formats named.
#pragma once

#include "decode/SoundDecoder.h"

namespace korvane {

// FFmpeg's log would otherwise reach stderr for every odd file; once per process.
void SilenceFfmpegLog();

// The kind of an FFmpeg sample format (an AVSampleFormat, planar or packed); false for one
// the decoders do not read.
bool DecodedKindOf(int sampleFormat, TDecodedKind& kind);

} // namespace korvane
