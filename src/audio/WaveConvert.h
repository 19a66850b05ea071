// Conversion of PCM and floating-point sounds of any layout and rate to the engine format.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/Wave.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Numbers.h"

namespace korvane {

enum class TSampleKind { UInt8, Int16, Int24, Int32, Float32, Float64 };

// How the samples of a sound are stored, as its "fmt " chunk describes them.
struct TSampleLayout {
  TSampleKind Kind = TSampleKind::Int16;
  uint16_t Channels = 2;
  uint32_t SampleRate = EngineSampleRate;

  size_t BytesPerSample() const;
  size_t FrameSize() const { return Channels * BytesPerSample(); }
  bool operator==(const TSampleLayout&) const = default;
};

// Sample rates outside this range are refused: nothing audible is stored below it, and the lower
// bound keeps a small file from growing more than 176-fold when converted.
constexpr uint32_t MinSampleRate = 1000;
constexpr uint32_t MaxSampleRate = 1000000;
// More channels than this is taken for a damaged header.
constexpr uint16_t MaxChannels = 256;
// A converted sound may take at most this many bytes (about 3 h 20 min in the engine format).
constexpr uint64_t MaxConvertedBytes = uint64_t(1) << 31;

// The layout of a sound from its format record (the first 18 bytes of "fmt ", as loaded) and the
// whole "fmt " chunk, which holds the subformat of WAVE_FORMAT_EXTENSIBLE. Throws TUserError naming
// fileName for compressed or unknown formats, unsupported sample sizes, no or too many channels
// and unsupported sample rates.
TSampleLayout SampleLayoutOf(const TWaveFormatEx& format, const TMemoryStream& fmtChunk,
                             const std::string& fileName);

// 16-bit stereo 44100 Hz: such samples are used as they are stored.
bool IsEngineLayout(const TSampleLayout& layout);

// The format record of a converted sound: PCM, 2 channels, 44100 Hz, 176400 bytes a second,
// 4-byte frames, 16 bits, cbSize 0.
TWaveFormatEx EngineWaveFormat();

// Converts the whole frames of size bytes of samples to 16-bit stereo 44100 Hz (a partial last
// frame is dropped). Mono goes to both channels; of more channels the first two are kept; other
// rates are resampled with soxr at high quality, without dither. Throws TUserError naming
// fileName when the result would exceed MaxConvertedBytes.
std::vector<uint8_t> ConvertToEngineFormat(const uint8_t* data, size_t size, const TSampleLayout& layout,
                                           const std::string& fileName);

// A computed sample in 16-bit units as a 16-bit sample: saturated, ties to even, NaN as 0.
// Within the sample range, adding and taking away 1.5 * 2^52 rounds to nearest with ties to even
// in the default rounding mode: the same result as RoundTiesEven (a test checks every half and
// whole value), inline, where a call to nearbyint per sample would cost most of a render.
inline int16_t SaturateToSample(double value) {
  if (value > 32767.0) return 32767;
  if (value < -32768.0) return -32768;
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(RoundTiesEven(value));
}

} // namespace korvane
