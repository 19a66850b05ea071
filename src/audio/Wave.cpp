// Loading WAV files into engine-format sample buffers, their length in frames, and saturating mixing.
#include "audio/Wave.h"

#include "audio/RiffRW.h"
#include "audio/SampleIO.h"
#include "audio/WaveConvert.h"
#include "model/Errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvane {

std::array<uint8_t, WaveFormatExSize> FormatBytes(const TWaveFormatEx& f) {
  return {uint8_t(f.wFormatTag), uint8_t(f.wFormatTag >> 8),
          uint8_t(f.nChannels), uint8_t(f.nChannels >> 8),
          uint8_t(f.nSamplesPerSec), uint8_t(f.nSamplesPerSec >> 8), uint8_t(f.nSamplesPerSec >> 16), uint8_t(f.nSamplesPerSec >> 24),
          uint8_t(f.nAvgBytesPerSec), uint8_t(f.nAvgBytesPerSec >> 8), uint8_t(f.nAvgBytesPerSec >> 16), uint8_t(f.nAvgBytesPerSec >> 24),
          uint8_t(f.nBlockAlign), uint8_t(f.nBlockAlign >> 8),
          uint8_t(f.wBitsPerSample), uint8_t(f.wBitsPerSample >> 8),
          uint8_t(f.cbSize), uint8_t(f.cbSize >> 8)};
}

namespace {

TWaveFormatEx FormatFromBytes(const std::array<uint8_t, WaveFormatExSize>& b) {
  auto u16 = [&b](size_t i) { return uint16_t(b[i] | b[i + 1] << 8); };
  auto u32 = [&b](size_t i) { return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24; };
  TWaveFormatEx f;
  f.wFormatTag = u16(0);
  f.nChannels = u16(2);
  f.nSamplesPerSec = u32(4);
  f.nAvgBytesPerSec = u32(8);
  f.nBlockAlign = u16(12);
  f.wBitsPerSample = u16(14);
  f.cbSize = u16(16);
  return f;
}

// The bytes of a "fmt " chunk laid over the record: a shorter chunk leaves the rest as it was.
TWaveFormatEx OverlayFormat(const TWaveFormatEx& format, const TMemoryStream& fmtChunk) {
  std::array<uint8_t, WaveFormatExSize> bytes = FormatBytes(format);
  std::memcpy(bytes.data(), fmtChunk.Bytes.data(), std::min(fmtChunk.Size(), WaveFormatExSize));
  return FormatFromBytes(bytes);
}

// The saturated sum of the samples at a and b.
int16_t MixedSample(const uint8_t* a, const uint8_t* b) {
  return static_cast<int16_t>(std::clamp(ReadSample16(a) + ReadSample16(b), -32768, 32767));
}

// Adds count samples of source into destination, saturating; the buffers never overlap. The
// saturating add of 16-bit lanes is one SSE2 instruction, which every x86-64 processor has.
void MixSamples(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count) {
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 8 <= count; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + 2 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * k), _mm_adds_epi16(a, b));
  }
#endif
  for (; k < count; ++k)
    WriteSample16(destination + 2 * k, MixedSample(source + 2 * k, destination + 2 * k));
}

} // namespace

void LoadWave(const std::string& fileName, TMemoryStream& buffer, TWaveFormatEx& format) {
  // A folder holds no sound, just as a name that does not exist.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(fileName, error);
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;

  TRiffRW riff;
  const TMemoryStream* fmtChunk = nullptr;
  TMemoryStream* data = nullptr;
  int32_t dataIndex = -1;
  try {
    riff.LoadFromFile(fileName);
    fmtChunk = &riff.GetChunkData(riff.IndexOfChunk(MakeChunkType("fmt ")));
    format = OverlayFormat(format, *fmtChunk);
    dataIndex = riff.IndexOfChunk(MakeChunkType("data"));
    data = &riff.GetChunkData(dataIndex);
  } catch (const TRiffError& e) {
    // With many hotkeys the user must learn which sound is at fault.
    throw TUserError("Cannot load \"" + fileName + "\": " + e.what());
  }
  const TSampleLayout layout = SampleLayoutOf(format, *fmtChunk, fileName);
  // A data size that ran past the end gave the bytes there were; a sample frame cut in two by
  // the end of the file is not sound.
  if (riff.IsCutShort(dataIndex)) data->SetSize(data->Size() - data->Size() % layout.FrameSize());
  if (IsEngineLayout(layout)) {
    // The chunk list is dropped on return, so its bytes can be taken rather than copied.
    buffer.Bytes = std::move(data->Bytes);
    // An extensible header says no more than the plain one, and a plain record is what every
    // caller can pass on.
    if (format.wFormatTag != 1) format = EngineWaveFormat();
  } else {
    buffer.Bytes = ConvertToEngineFormat(data->Bytes.data(), data->Size(), layout, fileName);
    format = EngineWaveFormat();
  }
  buffer.Position = 0;
}

int32_t SampleFrameCount(const TMemoryStream& buffer, const TWaveFormatEx& format) {
  const int64_t frameSize = int64_t(format.nChannels) * format.wBitsPerSample / 8;
  // A missing file leaves the record empty: it counts no frames.
  if (frameSize == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(buffer.Size()) / frameSize);
}

int32_t WaveSampleCount(const std::string& fileName) {
  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(fileName, buffer, format);
  return SampleFrameCount(buffer, format);
}

void MixWaveInto(TMemoryStream& destination, TMemoryStream& source, const TWaveFormatEx& format,
                 int32_t offset) {
  const int64_t frameSize = int64_t(format.nChannels) * format.wBitsPerSample / 8;
  if (frameSize == 0) throw TUserError("Cannot mix a sound whose format has no sample frames");
  const int64_t byteOffset = int64_t(offset) * frameSize;
  if (byteOffset < 0) return;
  const size_t n = source.Size() / 2;
  const uint64_t end = std::max<uint64_t>(uint64_t(byteOffset) + 2 * uint64_t(n), destination.Size());
  // The data chunk's size field is 32 bits: a longer track could never be written.
  if (end > std::numeric_limits<uint32_t>::max())
    throw TUserError("The mixed sound would be larger than a WAV file can hold");

  const size_t start = static_cast<size_t>(byteOffset);
  const size_t oldSize = destination.Size();
  // Samples that find two destination bytes are added; beyond them the destination counts as silence.
  const size_t overlap = start < oldSize ? std::min(n, (oldSize - start) / 2) : 0;
  destination.Bytes.resize(static_cast<size_t>(end));
  uint8_t* d = destination.Bytes.data() + start;
  const uint8_t* s = source.Bytes.data();
  if (&source == &destination) {
    // Mixing a buffer into itself: each sample is read before the write that could reach it.
    for (size_t k = 0; k < overlap; ++k) WriteSample16(d + 2 * k, MixedSample(s + 2 * k, d + 2 * k));
  } else {
    MixSamples(d, s, overlap);
  }
  if (n > overlap) std::memmove(d + 2 * overlap, s + 2 * overlap, 2 * (n - overlap));
  source.Position = 2 * n;
}

} // namespace korvane
