// Conversion of sounds of any sample layout and rate to the engine format, whole or block by block.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/SampleIO.h"
#include "audio/Wave.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Numbers.h"

namespace korvane {

// How one sample is stored. The integer kinds are signed but for UInt8, which is centred on 128,
// and named by their container's bits (Int40 to Int56 are 5 to 7 bytes); a container wider than
// the valid bits holds them in its high bits, so reading the whole container gives the value.
// MuLaw and ALaw are the 8-bit companded kinds of telephony. The kinds added last come last, so
// that the fuzz corpus keeps its meaning.
enum class TSampleKind { UInt8, Int16, Int24, Int32, Int64, Float32, Float64, MuLaw, ALaw, Int40, Int48, Int56 };
constexpr int SampleKindCount = 12;

// How the samples of a sound are stored, as its "fmt " chunk describes them.
struct TSampleLayout {
  TSampleKind Kind = TSampleKind::Int16;
  TByteOrder Order = TByteOrder::Little;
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

// The format tag the samples are stored in: wFormatTag, or for WAVE_FORMAT_EXTENSIBLE the tag its
// subformat GUID carries (read in order, the byte order of the file). Throws TUserError naming
// fileName when an extensible chunk names no known subformat.
uint32_t StorageTag(const TWaveFormatEx& format, const TMemoryStream& fmtChunk, TByteOrder order,
                    const std::string& fileName);

// True for the tags whose samples are read here: PCM, floating point, A-law and µ-law. Sounds of
// other tags are compressed and need a decoder.
bool IsSampleTag(uint32_t tag);

// The layout of a sound from its format record (the first 18 bytes of "fmt ", as loaded) and the
// whole "fmt " chunk, which holds the subformat of WAVE_FORMAT_EXTENSIBLE. PCM whose bits are not
// a whole number of bytes (12 bits, 20 bits, 36 bits) is stored in the container the block
// alignment gives, else in the next whole number of bytes (1 to 8). Throws TUserError naming fileName for
// compressed or unknown formats, unsupported sample sizes, no or too many channels and
// unsupported sample rates.
TSampleLayout SampleLayoutOf(const TWaveFormatEx& format, const TMemoryStream& fmtChunk, const std::string& fileName,
                             TByteOrder order = TByteOrder::Little);

// 16-bit little-endian stereo 44100 Hz: such samples are used as they are stored.
bool IsEngineLayout(const TSampleLayout& layout);

// The format record of a converted sound: PCM, 2 channels, 44100 Hz, 176400 bytes a second,
// 4-byte frames, 16 bits, cbSize 0.
TWaveFormatEx EngineWaveFormat();

// Converts a sound of one layout to 16-bit stereo 44100 Hz as its samples arrive, appending to
// out. Mono goes to both channels; of more channels the first two are kept; other rates are
// resampled with soxr at high quality, without dither, so that a sound converts alike whether it
// comes whole or in blocks of any size. Throws TUserError naming fileName when out would grow past
// MaxConvertedBytes (or limitBytes, for a reader that empties out as it goes). Used by one thread
// at a time.
class TEngineConverter {
public:
  TEngineConverter(const TSampleLayout& layout, const std::string& fileName, std::vector<uint8_t>& out,
                   uint64_t limitBytes = MaxConvertedBytes);
  ~TEngineConverter();
  TEngineConverter(const TEngineConverter&) = delete;
  TEngineConverter& operator=(const TEngineConverter&) = delete;

  // Makes room in out for a sound of about frames frames (up to a bound: a header may lie), so
  // that out is not moved as it grows: room for a few seconds at once, the rest when the sound
  // grows past them.
  void Reserve(uint64_t frames);
  // Converts frames whole frames stored at data.
  void Append(const uint8_t* data, size_t frames);
  // The end of the sound: the resampler gives out what it still holds. Nothing may follow.
  void Finish();

private:
  class TResampler;
  void CheckRoom(size_t frames);
  void Grow(uint64_t bytes);

  TSampleLayout Layout;
  std::string FileName;
  std::vector<uint8_t>& Out;
  uint64_t StartBytes;  // what out held before: the parts of a chained stream share the limit
  uint64_t LimitBytes;
  uint64_t InputFrames = 0;
  uint64_t StatedBytes = 0;  // the room Reserve was asked for, in bytes of out
  std::unique_ptr<TResampler> Resampler;
};

// Converts the whole frames of size bytes of samples to 16-bit stereo 44100 Hz (a partial last
// frame is dropped), as TEngineConverter does. Throws TUserError naming fileName when the result
// would exceed MaxConvertedBytes.
std::vector<uint8_t> ConvertToEngineFormat(const uint8_t* data, size_t size, const TSampleLayout& layout,
                                           const std::string& fileName);

// Decodes a sound file of a format FFmpeg reads (any file, or a WAV of compressed samples) and
// converts it to 16-bit stereo 44100 Hz. Throws TDecodeError (a TUserError) with FFmpeg's reason,
// without the file's name, when it cannot be decoded, and TUserError naming fileName when the
// sound is too long or of an unsupported rate.
std::vector<uint8_t> DecodeToEngineFormat(const std::string& fileName);

// A computed sample in 16-bit units as a 16-bit sample: saturated, rounded through RoundTiesEven
// (inline, without a library call, since it runs per sample), NaN as 0.
inline int16_t SaturateToSample(double value) {
  if (value > 32767.0) return 32767;
  if (value < -32768.0) return -32768;
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(RoundTiesEven(value));
}

// SaturateToSample over count floats, stored as little-endian 16-bit samples at out.
void SaturateToSamples(const float* in, size_t count, uint8_t* out);

} // namespace korvane
