// Fixture sounds for the audio tests and benchmarks: a known signal through FFmpeg's encoders, and FFmpeg's own decode of a file.
#pragma once

#include "audio/WaveConvert.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::sounds {

struct TSoundPlan {
  std::string Codec = "flac";   // FFmpeg encoder name
  std::string SampleFormat;     // e.g. "s16", "s32", "fltp"; the encoder's first when empty
  int SampleRate = 44100;
  int Channels = 2;
  int64_t Frames = 4410;        // sample frames of the signal
  int BitsPerRawSample = 0;     // 24 makes FLAC and ALAC store 24 bits in their 32-bit samples
  int64_t BitRate = 0;          // lossy encoders: bits a second, 0 for the encoder's default
};

// The signal of channel c at frame i, from -1 to 1: a few tones and a little noise, different on
// every channel and not zero at frame 0, so that a sound shifted by one frame never matches.
double Signal(int c, int64_t i, int sampleRate);

// Encodes the signal into path, the container chosen by the extension. Returns "" or what failed.
std::string WriteSound(const std::string& path, const TSoundPlan& plan);

// A file as FFmpeg's own decoder gives it: the first two channels interleaved (mono as it is) in
// the layout named, little-endian.
struct TDecodedSound {
  TSampleLayout Layout;
  int SourceChannels = 0;
  std::vector<uint8_t> Samples;
  std::string Error;            // what failed, "" when decoding succeeded
  size_t Frames() const { return Samples.size() / Layout.FrameSize(); }
};

struct TDecodeOptions {
  std::string Decoder;          // FFmpeg decoder name; FFmpeg's first choice for the codec when empty
  bool BaselineRoutines = false;  // open the decoder with FFmpeg's routines up to SSE2 only
};

// Decodes the best sound stream of path from start to end, draining the decoder.
TDecodedSound DecodeWithFFmpeg(const std::string& path, const TDecodeOptions& options = {});

// What the engine format holds for a decoded sound of 44100 Hz, worked out from the stored values
// with integer arithmetic (floating-point values scaled by 32768): rounded to nearest, ties to
// even, saturated; mono on both channels.
std::vector<int16_t> ExpectedEngineSamples(const TDecodedSound& sound);

} // namespace korvane::sounds
